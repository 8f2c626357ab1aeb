#pragma once
// brindlewave-doctor [--json] [--no-probe]
#include <string>

namespace doctor {

struct Options {
  bool json = false;      // the report as one JSON object instead of text
  bool probe = true;      // ask a reached simulator whether it runs
};

// False with a message for anything else on the command line.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace doctor
