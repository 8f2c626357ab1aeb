#pragma once
// Reads one flat JSON object, as the peer writes them, into its fields:
// strings unescaped (\u00XX back to the byte), other values as their text.
#include <map>
#include <string>

namespace test_support {

using Fields = std::map<std::string, std::string>;

// False when the text is not one flat object.
bool ParseJsonObject(const std::string& text, Fields* fields);

// The field, or "" when absent.
std::string Field(const Fields& fields, const std::string& key);

}  // namespace test_support
