#pragma once
// "Watch NAME" and "WaitFor NAME [MS]": hearing the simulator's system
// events. The rules for their arguments, one place for the one-command run,
// the session and the fuzzer. NAME follows Event's rule.
//
// Portable (no windows.h).
#include <stdint.h>

#include <string>
#include <vector>

constexpr const char* kWatchWord = "Watch";
constexpr const char* kWaitForWord = "WaitFor";
// WaitFor's MS: from 1 ms to one day; 60 s when left out.
constexpr uint32_t kWaitForDefaultMs = 60000;
constexpr uint32_t kWaitForMaxMs = 86400000;

bool IsListenWord(const std::string& word);

struct ListenArguments {
  std::string name;
  uint32_t ms = kWaitForDefaultMs;  // WaitFor only
};

// words[0] is Watch or WaitFor. False when refused, with the reason in `why`
// (a text that begins "event name", "watch" or "wait time").
bool ParseListenArguments(const std::vector<std::string>& words, ListenArguments* out,
                          std::string* why);
