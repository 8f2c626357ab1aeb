#pragma once
// One flat JSON object, as halyard-peer writes its log lines, as a map of
// fields: strings decoded back to the bytes the peer escaped (it writes each
// byte outside printable ASCII as \u00XX), other values as compact JSON text
// (numbers, true, arrays such as [0,1]). nlohmann/json does the reading.
#include <map>
#include <string>

namespace test_support {

using Fields = std::map<std::string, std::string>;

// False when the text is not one JSON object whose strings all hold code
// points below 256.
bool ParseJsonObject(const std::string& text, Fields* fields);

// The field, or "" when absent.
std::string Field(const Fields& fields, const std::string& key);

}  // namespace test_support
