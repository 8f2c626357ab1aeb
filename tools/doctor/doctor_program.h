#pragma once
// The doctor's whole run after the startup: the command line, the
// examination, the report on standard output and the exit code. A program of
// the tests runs it too, with the system made to fail underneath.
namespace doctor {

// `version` is the product version the report and --version name. The exit
// code: 0 to 2 from the report (ExitCodeFor), 3 for a refused command line.
int RunDoctor(int argc, char** argv, const char* version);

}  // namespace doctor
