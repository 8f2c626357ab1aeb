#pragma once
// Lines that only a web client sends. A page in the user's browser can make
// the browser send a request to any loopback port (a form, a fetch); its
// body could hold command lines. A request line or a Host header never is a
// command, so a client that sends one is closed before anything it sent is
// carried out. Portable.
#include <string>

// "METHOD /..." for the methods browsers send, "TOKEN target HTTP/x" for any
// upper-case method and target, or a "Host:" header (any case).
bool LooksLikeHttp(const std::string& line);
