#pragma once
// The configuration as brindlewave-direct reads it at every Open (section
// "Halyard"), with where each value came from.
#include "doctor_report.h"

namespace doctor {

void FindConfiguration(halyard::ConfigPlatform& platform, ConfigFindings* findings);

// How the merged value of a key reads in the report.
std::string ConfigValueText(const halyard::ConnectionConfig& config, halyard::ConfigKey key);

}  // namespace doctor
