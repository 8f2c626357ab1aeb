#pragma once
// What a program does as a session starts, beside the front end's own work:
// a session's standard output carries its answers, one line each, so
// brindlewave-direct sends its client's own lines to standard error.
// brindlewave-dll has nothing to move (the platform library prints what it
// prints). Each program links one definition.

void PrepareClientForSession();
