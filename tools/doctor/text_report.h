#pragma once
// The report as text for a person at a console.
#include <string>

#include "doctor_report.h"

namespace doctor {

std::string ReportText(const DoctorReport& report);

}  // namespace doctor
