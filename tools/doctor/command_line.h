#pragma once
// brindlewave-doctor [--json] [--no-probe] | --help | --version
#include <string>

namespace doctor {

// What the command line asks for.
enum class Action { Report, Help, Version };

struct Options {
  Action action = Action::Report;
  bool json = false;  // the report as one JSON object instead of text
  bool probe = true;  // ask a reached simulator whether it runs
};

// False with a message for anything else on the command line. --help (also
// -h and /?) and --version win over the report's options wherever they stand.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace doctor
