#pragma once
// The problems a report shows, each with one line saying what to try. Looks
// only at the report, so every rule can be shown with a made-up report.
#include <vector>

#include "doctor_report.h"

namespace doctor {

std::vector<Problem> FindProblems(const DoctorReport& report);

}  // namespace doctor
