#pragma once
// Where brindlewave-dll would load Halyard.dll from: the side-by-side assembly
// that its manifest names (Stratowind.Halyard, installed, or private beside the
// program), looked up through an activation context made from that manifest.
// The library is at most mapped as a data file to be found; none of its code
// runs.
#include <string>

#include "doctor_report.h"

namespace doctor {

// `program` is the path of brindlewave-dll.exe.
LibraryFindings FindHalyardLibrary(const std::string& program);

// brindlewave-dll.exe in the doctor's own folder, where the release puts it.
std::string ProgramBesideDoctor(const char* file_name);

}  // namespace doctor
