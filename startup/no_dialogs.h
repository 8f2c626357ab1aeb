#pragma once
// Every program calls this first thing: nothing it does may show a dialog,
// for an unattended caller (a panel starting the windowless twins, a script)
// would wait on one nobody sees. Windows' own boxes are turned off through the
// error mode (a crash, a missing disk); the C runtime's error reports, which
// a GUI-subsystem program would show as message boxes, go to standard error;
// and abort() or an uncaught C++ exception (out of memory in a string, for
// example) ends the process with kExitInternalError after one line on
// standard error, and nothing else: the program's abort() is the one linked
// from here, not the runtime's, which writes a message of its own first.

// The exit code of a program that ended on an internal error. No command,
// SimRunning's state aside, gives it.
constexpr unsigned kExitInternalError = 255;

// `program` names the program in the line on standard error.
void NoDialogs(const char* program);
