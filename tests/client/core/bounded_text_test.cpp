#include "client/core/bounded_text.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace halyard {
namespace {

constexpr char kGuard = '#';

struct CopyCase {
  const char* source;
  uint32_t width;
  Status result;
  const char* field;  // expected contents, terminated
};

TEST(CopyBounded, CopiesOrCutsWithinTheField) {
  const CopyCase cases[] = {
      {"", 1, kOk, ""},
      {"a", 1, kInsufficientBuffer, ""},
      {"abc", 4, kOk, "abc"},
      {"abcd", 4, kInsufficientBuffer, "abc"},
      {"abcdefgh", 4, kInsufficientBuffer, "abc"},
      {"ab", 8, kOk, "ab"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " width " + std::to_string(c.width));
    char field[16];
    memset(field, kGuard, sizeof field);
    EXPECT_EQ(c.result, CopyBounded(field, c.width, c.source));
    EXPECT_STREQ(c.field, field);
    // Nothing past the field, and nothing past the terminator, is written.
    for (size_t i = strlen(c.field) + 1; i < sizeof field; ++i) EXPECT_EQ(kGuard, field[i]) << i;
  }
}

TEST(CopyBounded, WidthZeroWritesNothing) {
  char field[4];
  memset(field, kGuard, sizeof field);
  EXPECT_EQ(kInvalidArg, CopyBounded(field, 0, "abc"));
  for (char c : field) EXPECT_EQ(kGuard, c);
}

struct FormatCase {
  uint32_t size;
  const char* text;
  int number;
  Status result;
  const char* buffer;
};

TEST(FormatBounded, FormatsOrCutsWithinTheBuffer) {
  const FormatCase cases[] = {
      {16, "COM", 1, kOk, "COM-1"},
      {6, "COM", 1, kOk, "COM-1"},                 // exactly size - 1 characters
      {5, "COM", 1, kInsufficientBuffer, "COM-"},  // one too many
      {3, "COM", 12, kInsufficientBuffer, "CO"},
      {1, "COM", 1, kInsufficientBuffer, ""},
      {1, "", 0, kInsufficientBuffer, ""},  // "-0" does not fit
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
    char buffer[32];
    memset(buffer, kGuard, sizeof buffer);
    EXPECT_EQ(c.result, FormatBounded(buffer, c.size, "%s-%d", c.text, c.number));
    EXPECT_STREQ(c.buffer, buffer);
    for (size_t i = c.size; i < sizeof buffer; ++i) EXPECT_EQ(kGuard, buffer[i]) << i;
  }
}

TEST(FormatBounded, EmptyTextFitsOneByte) {
  char buffer[2] = {kGuard, kGuard};
  EXPECT_EQ(kOk, FormatBounded(buffer, 1, "%s", ""));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(kGuard, buffer[1]);
}

TEST(FormatBounded, RefusesSizeZeroAndAbove0x7FFFFFFF) {
  char buffer[4];
  for (uint32_t size : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    memset(buffer, kGuard, sizeof buffer);
    EXPECT_EQ(kInvalidArg, FormatBounded(buffer, size, "%d", 7)) << size;
    for (char c : buffer) EXPECT_EQ(kGuard, c);
  }
}

}  // namespace
}  // namespace halyard
