#pragma once
// A strict reader of one JSON text (RFC 8259), to check the lines a program
// writes: objects, arrays, strings with their escapes, numbers, true, false,
// null, and nothing else. Written apart from the writer on purpose.
#include <map>
#include <string>

namespace fuzz_json {

// True when `text` is exactly one JSON object. Its top-level members go to
// `members` (strings decoded, other values as written); a key given twice
// makes the object invalid.
bool ParseObject(const std::string& text, std::map<std::string, std::string>* members);

}  // namespace fuzz_json
