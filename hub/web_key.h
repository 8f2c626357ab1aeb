#pragma once
// The access key of a hub that serves the network (--web-listen): made at
// each start from the system's random source, given only in the ready URL
// on standard error, and compared in constant time.
#include <string>

// 32 hexadecimal digits (128 bits); empty when the system gave no random bytes.
std::string MakeAccessKey();
// Constant time in the given text's content (not in its length, which is public).
bool SameKey(const std::string& given, const std::string& key);
// The value of `name` in a target's query ("/?key=abc" -> "abc"); empty if none.
std::string QueryValue(const std::string& target, const std::string& name);
// The value of cookie `name` in a Cookie header; empty if none.
std::string CookieValue(const std::string& header, const std::string& name);
