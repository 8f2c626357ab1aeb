#pragma once
// Points one of this program's imports at a function of the test's: code
// linked into the program (the client's objects are) then calls it instead
// of the system's, with no hook in that code. Shows what the code asks of
// the system where the system's answer alone would not tell.
#include <windows.h>

namespace test_support {

// Routes the program's import of `function` from `dll` (compared without
// regard to case) to `replacement`; the address it called before, or null
// when the program does not import it by name.
void* RouteImport(const char* dll, const char* function, void* replacement);

}  // namespace test_support
