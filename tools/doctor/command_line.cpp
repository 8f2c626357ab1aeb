/*
 * Turns the arguments into an Options record and holds the usage text. ParseOptions goes through
 * the arguments once, from left to right, and stops at the first one it does not know.
 */
#include "command_line.h"

#include <string.h>

namespace doctor {

// The exit codes named here are set in ExitCodeFor (0 to 2) and RunDoctor (3), so keep them in
// step.
const char kUsage[] =
    "Usage: brindlewave-doctor [--json] [--no-probe]\n"
    "       brindlewave-doctor --help | --version\n"
    "Shows why brindlewave-direct can or cannot reach the simulator: the\n"
    "configuration, the registered ports, every connection attempt, the\n"
    "simulator's answer, and where brindlewave-dll finds Halyard.dll.\n"
    "  --json      the report as one JSON object\n"
    "  --no-probe  connect, but do not ask the simulator whether it runs\n"
    "  --help      this text (also -h and /?)\n"
    "  --version   the version of the doctor\n"
    "Exit codes: 0 the simulation runs; 1 connected, but stopped, no answer or\n"
    "not asked; 2 no connection; 3 bad command line. Started by a double-click,\n"
    "it waits for a key before its window closes.\n";

bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
  *options = Options();
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0) {
      options->json = true;
    } else if (strcmp(argv[i], "--no-probe") == 0) {
      options->probe = false;
    } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "/?") == 0) {
      // Takes effect only while the action is still Report, so the first of the two wins:
      // --version --help gives Version.
      if (options->action == Action::Report) options->action = Action::Help;
    } else if (strcmp(argv[i], "--version") == 0) {
      if (options->action == Action::Report) options->action = Action::Version;
    } else {
      *error = std::string("unknown argument \"") + argv[i] + "\"";
      // Options read before the unknown argument stay set, so the result must be checked before
      // *options is used.
      return false;
    }
  }
  return true;
}

}  // namespace doctor
