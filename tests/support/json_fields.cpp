#include "tests/support/json_fields.h"

#include <set>

#include <nlohmann/json.hpp>

namespace test_support {

namespace {

// The library gives strings as UTF-8; the peer's \u00XX stood for one byte.
bool Latin1FromUtf8(const std::string& utf8, std::string* bytes) {
  bytes->clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes->push_back(static_cast<char>(lead));
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
      const unsigned char next = static_cast<unsigned char>(utf8[++i]);
      bytes->push_back(static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F)));
    } else {
      return false;  // a code point the peer never writes
    }
  }
  return true;
}

}  // namespace

bool ParseJsonObject(const std::string& text, Fields* fields) {
  fields->clear();
  // The library keeps the last of a key given twice; the peer never writes
  // one twice, so a repeat marks a broken line.
  std::set<std::string> keys;
  bool repeated = false;
  const nlohmann::json object = nlohmann::json::parse(
      text,
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
          repeated |= !keys.insert(parsed.get<std::string>()).second;
        }
        return true;
      },
      /*allow_exceptions=*/false);
  // A text that is no JSON comes back discarded, which is no object either.
  if (!object.is_object() || repeated) return false;
  for (const auto& member : object.items()) {
    std::string value;
    if (member.value().is_string()) {
      if (!Latin1FromUtf8(member.value().get<std::string>(), &value)) return false;
    } else {
      value = member.value().dump();
    }
    (*fields)[member.key()] = value;
  }
  return true;
}

std::string Field(const Fields& fields, const std::string& key) {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

}  // namespace test_support
