#pragma once
// The hub's lines on standard error, one JSON object each: where it listens,
// each client come and gone, and why it cannot start. Whole lines from any
// thread; nothing when the process has no standard error (a windowless twin
// started without one).
#include <string>

void WriteHubLog(const std::string& json_line);
