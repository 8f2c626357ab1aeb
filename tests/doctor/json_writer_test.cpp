// The doctor's JSON writer: whatever the texts hold, the output is ASCII and
// valid JSON that reads back to the same texts, and members and elements are
// separated right at every depth.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/json_value.h"
#include "json/json_writer.h"

namespace {

using test_support::JsonValue;

// `text` in the ANSI code page as UTF-8, by the system's own converters.
std::string Utf8(const std::string& text) {
  // MultiByteToWideChar fails for a length of 0, so the empty text is answered here.
  if (text.empty()) return text;
  // Each converter is called twice: without a buffer for the length, then to fill one of that
  // size. As the input length is given, no terminator is counted. In code page 1252, the byte E9
  // becomes one wide character and then the two bytes C3 A9.
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &w[0], wide);
  const int size = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &out[0], size, nullptr, nullptr);
  return out;
}

struct TextCase {
  const char* name;
  std::string text;
};

// Test names and failure messages show the case by its name.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

// The names become parts of test names, so they must be unique and hold only letters, digits or
// underscores. A hex escape takes in every hex digit that follows: "\xe9r" ends before the r, but
// "\xe9a" would be read as one larger number.
const TextCase kTexts[] = {
    {"Plain", "Marrow Skyvault"},
    {"Empty", ""},
    {"PipePath", "\\\\.\\pipe\\Marrow Skyvault\\Halyard"},
    {"Quotes", "say \"sim\""},
    {"LineBreaks", "line\r\nnext\ttab"},
    {"ControlCharacters", std::string("\x01\x08\x0c\x1f\x7f", 5)},
    {"UpperHalfBytes", "C:\\Users\\J\xe9r\xf4me\\Documents\\Halyard.cfg"},
};

class JsonWriterTextTest : public ::testing::TestWithParam<TextCase> {};

// The text serves as key and as value, so both ways of writing a string are checked.
TEST_P(JsonWriterTextTest, ReadsBackAsTheSameText) {
  JsonWriter json;
  json.BeginObject();
  json.Key(GetParam().text);
  json.String(GetParam().text);
  json.EndObject();
  for (char c : json.text()) {
    // Where char is signed, a byte from 0x80 up is negative and fails the first comparison. The
    // cast shows it as 233, not -23.
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(static_cast<unsigned char>(c));
  }
  JsonValue value;
  std::string error;
  ASSERT_TRUE(test_support::ParseJson(json.text(), &value, &error)) << error << ": " << json.text();
  ASSERT_EQ(value.size(), 1u);
  EXPECT_EQ(value.members()[0].first, Utf8(GetParam().text));
  EXPECT_EQ(value.members()[0].second.string(), Utf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonWriterTextTest, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& param_info) { return param_info.param.name; });

// Puts a value after an empty object, after a filled one and after an empty array, the places
// where a separator is easily lost or doubled.
TEST(JsonWriterTest, NestedMembersAndElements) {
  JsonWriter json;
  json.BeginObject();
  json.Key("empty_object");
  json.BeginObject();
  json.EndObject();
  json.Key("list");
  json.BeginArray();
  json.Integer(-3);
  json.BeginObject();
  json.Key("a");
  json.Null();
  json.Key("b");
  json.Bool(false);
  json.EndObject();
  json.BeginArray();
  json.EndArray();
  json.Number(12.5);
  // The largest 32-bit unsigned value needs all ten digits: written with six, as 4.29497e+09, it
  // would read back as another number.
  json.Number(4294967295.0);
  json.EndArray();
  json.Key("last");
  json.Bool(true);
  json.EndObject();

  JsonValue value;
  std::string error;
  ASSERT_TRUE(test_support::ParseJson(json.text(), &value, &error)) << error << ": " << json.text();
  EXPECT_TRUE(value["empty_object"].is_object());
  EXPECT_EQ(value["empty_object"].size(), 0u);
  const JsonValue& list = value["list"];
  // The five are -3, the object, the empty array, 12.5 and 4294967295; asserted before the
  // elements are indexed.
  ASSERT_EQ(list.size(), 5u) << json.text();
  EXPECT_EQ(list[0].number(), -3);
  EXPECT_TRUE(list[1]["a"].is_null());
  EXPECT_TRUE(list[1]["b"].is_bool());
  EXPECT_FALSE(list[1]["b"].boolean());
  EXPECT_TRUE(list[2].is_array());
  EXPECT_EQ(list[3].number(), 12.5);
  EXPECT_EQ(list[4].number(), 4294967295.0);
  EXPECT_TRUE(value["last"].boolean());
}

}  // namespace
