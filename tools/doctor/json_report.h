#pragma once
// The report as one JSON object (the fields of --json).
#include <string>

#include "doctor_report.h"

namespace doctor {

std::string ReportJson(const DoctorReport& report);

}  // namespace doctor
