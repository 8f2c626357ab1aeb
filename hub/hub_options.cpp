/*
 * Fills HubOptions in one pass from argv[2] on: each flag writes into the caller's options as it
 * is met, so a repeated flag's last value holds, and the first refusal ends the pass with earlier
 * changes left in place. What depends on several flags together is checked after the loop.
 */
#include "hub/hub_options.h"

#include <string.h>

namespace {

bool ParsePort(const char* text, uint16_t* port) {
  // Five digits keep value at 99999 or less, so it cannot overflow; 70000 gets through the loop
  // and fails the range check after it.
  if (text == nullptr || *text == '\0' || strlen(text) > 5) return false;
  unsigned value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<unsigned>(*c - '0');
  }
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool ParseHubOptions(int argc, const char* const* argv, HubOptions* options, std::string* error) {
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (flag == "--port") {
      if (!ParsePort(value, &options->port)) {
        *error = "--port needs a number from 0 to 65535 (0: a free port)";
        return false;
      }
      // Steps over the value, which the loop would otherwise take for a flag.
      ++i;
    } else if (flag == "--pipe") {
      if (value == nullptr || *value == '\0' || strlen(value) > kMaxHubPipeName) {
        *error = "--pipe needs a name of 1 to " + std::to_string(kMaxHubPipeName) + " characters";
        return false;
      }
      options->pipe_name = value;
      ++i;
    } else if (flag == "--no-pipe") {
      options->pipe = false;
    } else if (flag == "--no-tcp") {
      options->tcp = false;
    } else if (IsWebOption(flag)) {
      if (!ParseWebOption(argc, argv, &i, &options->web, error)) return false;
    } else {
      *error = "unknown option \"" + flag + "\" (options: --port N, --pipe NAME, --no-pipe, --no-tcp, " +
               std::string(kWebOptionsText) + ")";
      return false;
    }
  }
  if (!options->tcp && !options->pipe) {
    *error = "--no-pipe and --no-tcp leave nothing to listen on";
    return false;
  }
  return CheckWebOptions(options->web, error);
}
