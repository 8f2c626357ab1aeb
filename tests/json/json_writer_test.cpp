// The product's JSON writer: whatever the texts hold, the output is ASCII and
// valid JSON that reads back to the same texts, and members and elements are
// separated right at every depth.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json_writer.h"

namespace {

// `text` in the ANSI code page as UTF-8, by the system's own converters.
std::string Utf8(const std::string& text) {
  if (text.empty()) return text;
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

TEST_P(JsonWriterTextTest, ReadsBackAsTheSameText) {
  JsonWriter json;
  json.BeginObject();
  json.Key(GetParam().text);
  json.String(GetParam().text);
  json.EndObject();
  for (char c : json.text()) {
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(static_cast<unsigned char>(c));
  }
  const nlohmann::json value = nlohmann::json::parse(json.text(), nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(value.is_discarded()) << json.text();
  ASSERT_EQ(value.size(), 1u);
  EXPECT_EQ(value.begin().key(), Utf8(GetParam().text));
  EXPECT_EQ(value.begin().value().get<std::string>(), Utf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonWriterTextTest, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& param_info) { return param_info.param.name; });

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
  json.Number(4294967295.0);
  json.EndArray();
  json.Key("last");
  json.Bool(true);
  json.EndObject();

  const nlohmann::json value = nlohmann::json::parse(json.text(), nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(value.is_discarded()) << json.text();
  EXPECT_TRUE(value.at("empty_object").is_object());
  EXPECT_EQ(value.at("empty_object").size(), 0u);
  const nlohmann::json& list = value.at("list");
  ASSERT_EQ(list.size(), 5u) << json.text();
  EXPECT_EQ(list.at(0).get<double>(), -3);
  EXPECT_TRUE(list.at(1).at("a").is_null());
  EXPECT_TRUE(list.at(1).at("b").is_boolean());
  EXPECT_FALSE(list.at(1).at("b").get<bool>());
  EXPECT_TRUE(list.at(2).is_array());
  EXPECT_EQ(list.at(3).get<double>(), 12.5);
  EXPECT_EQ(list.at(4).get<double>(), 4294967295.0);
  EXPECT_TRUE(value.at("last").get<bool>());
}

// Member writes the key and the value by the value's type; a string literal
// stays text (a pointer would otherwise turn into a bool).
TEST(JsonWriterTest, MemberWritesEachTypeAsItsOwnValue) {
  JsonWriter json;
  json.BeginObject();
  json.Member("literal", "text");
  json.Member("string", std::string("a\"b"));
  json.Member("flag", true);
  json.Member("signed", int32_t{-7});
  json.Member("unsigned", uint32_t{4294967295u});
  json.Member("wide", uint64_t{18446744073709551615u});
  json.Member("real", 1.25);
  json.NullMember("none");
  json.BeginObject("inner");
  json.Member("k", 0);
  json.EndObject();
  json.BeginArray("list");
  json.EndArray();
  json.EndObject();
  EXPECT_EQ(json.text(),
            "{\"literal\":\"text\",\"string\":\"a\\\"b\",\"flag\":true,\"signed\":-7,\"unsigned\":4294967295,"
            "\"wide\":18446744073709551615,\"real\":1.250,\"none\":null,\"inner\":{\"k\":0},\"list\":[]}");
}

}  // namespace
