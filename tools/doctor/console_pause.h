#pragma once
// A doctor started by a double-click has a console window of its own, which
// Windows closes as soon as the program ends: the report would flash and go.

namespace doctor {

// True when this process is the only one attached to its console and both
// standard input and output are that console (not redirected): nobody else
// keeps the window open.
bool AloneInOwnConsole();

// Asks for a key on the console and waits until one is pressed (or the
// console input ends).
void WaitForKey();

}  // namespace doctor
