#pragma once
// The hub's command line: `--serve [--port N] [--pipe NAME] [--no-pipe]
// [--no-tcp]`, and the web listener's (web_options.h). Portable.
#include <stdint.h>

#include <string>

#include "hub/web_options.h"

constexpr const char* kServeWord = "--serve";
// The hub's TCP port unless --port says otherwise: below the ephemeral
// ranges of Windows (49152 up) and Linux (32768 up), so that no outgoing
// connection of the machine holds it by chance.
constexpr uint16_t kDefaultHubPort = 21830;
constexpr const char* kDefaultHubPipe = "Brindlewave";
// Longest pipe name after \\.\pipe\ (the whole path stays under 260).
constexpr size_t kMaxHubPipeName = 200;

struct HubOptions {
  bool tcp = true;
  uint16_t port = kDefaultHubPort;  // 0: a free one
  bool pipe = true;
  std::string pipe_name = kDefaultHubPipe;
  WebOptions web;
};

// argv[1] is --serve. False with *error set for a command line it refuses.
bool ParseHubOptions(int argc, const char* const* argv, HubOptions* options, std::string* error);
