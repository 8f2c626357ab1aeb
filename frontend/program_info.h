#pragma once
// What the programs print and exit on without opening anything: the usage for
// --help, -h or /? and the version for --version, each only as the one
// argument (anywhere else they are command words and values as before).
// Portable.
#include <string>

enum class InfoRequest { None, Help, Version };

InfoRequest FindInfoRequest(int argc, const char* const* argv);

// `program`: the file's name without .exe ("brindlewave-direct").
std::string UsageText(const char* program);
// "brindlewave-direct 1.0.0 (abcdef123456)\n", as the doctor prints its own.
std::string VersionText(const char* program, const char* version);
