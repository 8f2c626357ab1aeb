#pragma once
// The command line that the C runtime's argument parser (msvcrt.dll's, which
// the shipped programs use) splits back into exactly the given arguments.
#include <string>
#include <vector>

namespace test_support {

// One argument as it must stand on a command line: as it is when it has no
// blank and no quote; otherwise in quotes, where a run of n backslashes
// before a quote becomes 2n+1 backslashes and the quote, and a run before
// the closing quote 2n. Other backslashes stay as they are. The empty
// argument is "".
std::string QuoteArgument(const std::string& arg);

// The program and its arguments, each quoted, separated by single spaces.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace test_support
