// The hub's command line and the lines only a web client sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/http_lines.h"
#include "hub/hub_options.h"

namespace hub_test {
namespace {

// Near misses mark the edges of the rule: an unknown upper-case word such as BREW counts once the
// line ends in an HTTP version, and "POST /" counts without one, while "GET x" has neither a path
// nor a version. The method must be upper case, but Host matches in any case, provided the colon
// follows at once.
TEST(HttpLines, RequestLinesAndHostHeadersAreWebOnly) {
  const struct {
    const char* line;
    bool web;
  } cases[] = {
      {"GET / HTTP/1.1", true},
      {"POST /", true},
      {"POST /x?y HTTP/1.0", true},
      {"OPTIONS / HTTP/1.1", true},
      {"PROPFIND /dav HTTP/1.1", true},
      {"OPTIONS * HTTP/1.1", true},
      {"BREW pot HTTP/1.1", true},
      {"Host: 127.0.0.1:21830", true},
      {"host:localhost", true},
      {"HOST: x", true},
      // Commands and what resembles one.
      {"com1 11830 118.30", false},
      {"SimRunning", false},
      {"Message \"GET / HTTP/1.1\"", false},
      {"LoadFlight /flights/a.flt", false},
      {"GET", false},
      {"GET x", false},
      {"get / HTTP/1.1", false},
      {"Hostname: x", false},
      {"Event HOST: 1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeHttp(c.line), c.web) << c.line;
}

// Puts the program name and --serve in front, so a test lists only what follows them: {"--port",
// "0"} is parsed with a count of 4. The list is taken by value, so the caller's row stays as it
// was.
bool Parse(std::vector<const char*> args, HubOptions* options, std::string* error) {
  args.insert(args.begin(), {"brindlewave-direct", "--serve"});
  return ParseHubOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(HubOptionsParse, DefaultsAndEachOption) {
  HubOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, &options, &error)) << error;
  EXPECT_TRUE(options.tcp);
  EXPECT_TRUE(options.pipe);
  EXPECT_EQ(options.port, 21830);
  EXPECT_EQ(options.pipe_name, "Brindlewave");

  // A fresh object, so no value is left over from the parse above. The pipe name holds a single
  // backslash once the literal is read.
  HubOptions set;
  ASSERT_TRUE(Parse({"--port", "0", "--pipe", "Cockpit\\Panel", "--no-tcp"}, &set, &error)) << error;
  EXPECT_EQ(set.port, 0);
  EXPECT_EQ(set.pipe_name, "Cockpit\\Panel");
  EXPECT_FALSE(set.tcp);
  EXPECT_TRUE(set.pipe);
}

TEST(HubOptionsParse, WebOptions) {
  HubOptions off;
  std::string error;
  ASSERT_TRUE(Parse({}, &off, &error)) << error;
  EXPECT_FALSE(off.web.on);

  // The port after --web may be left out: --no-pipe is not taken for it but still works as an
  // option of its own, and the port stays 21831.
  HubOptions plain;
  ASSERT_TRUE(Parse({"--web", "--no-pipe"}, &plain, &error)) << error;
  EXPECT_TRUE(plain.web.on);
  EXPECT_EQ(plain.web.port, 21831);
  EXPECT_FALSE(plain.pipe);

  HubOptions set;
  ASSERT_TRUE(Parse({"--web", "0", "--allow-origin", "http://127.0.0.1:8080", "--web-listen", "192.168.1.5",
                     "--allow-client", "192.168.1.0/24", "--allow-client", "fe80::1"},
                    &set, &error))
      << error;
  EXPECT_EQ(set.web.port, 0);
  EXPECT_EQ(set.web.allow_origins, std::vector<std::string>{"http://127.0.0.1:8080"});
  EXPECT_TRUE(set.web.network);
  EXPECT_EQ(set.web.listen_text, "192.168.1.5");
  ASSERT_EQ(set.web.allow_clients.size(), 2u);
  WebAddress tablet;
  ASSERT_TRUE(ParseWebAddress("192.168.1.23", &tablet));
  EXPECT_TRUE(InRange(set.web.allow_clients[0], tablet));
  ASSERT_TRUE(ParseWebAddress("192.168.2.23", &tablet));
  EXPECT_FALSE(InRange(set.web.allow_clients[0], tablet));
  EXPECT_FALSE(InRange(set.web.allow_clients[1], tablet));
}

// Some rows are refused for the combination, not the value: both listeners switched off,
// --allow-origin without --web, and --allow-client without --web-listen. Others just pass a limit,
// as 65536 does for a 16-bit port or /33 for a 32-bit IPv4 address.
TEST(HubOptionsParse, RefusedCommandLines) {
  // Must outlive the table, which keeps only a pointer to its characters.
  const std::string long_name(201, 'p');
  const std::vector<std::vector<const char*>> refused = {
      {"--port"},
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port", "12ab"},
      {"--port", ""},
      {"--pipe"},
      {"--pipe", ""},
      {"--no-pipe", "--no-tcp"},
      {"--stop"},
      {"SimRunning"},
      {"--pipe", long_name.c_str()},
      {"--web", "70000"},
      {"--allow-origin", "http://127.0.0.1:1234"},
      {"--web", "--allow-origin", "127.0.0.1:1234"},
      {"--web", "--allow-origin", "http://127.0.0.1:1234/page"},
      {"--web", "--web-listen", "tablet.local"},
      {"--web", "--web-listen", "192.168.1"},
      {"--web", "--allow-client", "192.168.1.23"},
      {"--web", "--web-listen", "0.0.0.0", "--allow-client", "192.168.1.0/33"},
      {"--web", "--web-listen", "0.0.0.0", "--allow-client", "tablet"},
  };
  for (const auto& args : refused) {
    HubOptions options;
    std::string error;
    EXPECT_FALSE(Parse(args, &options, &error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

}  // namespace
}  // namespace hub_test
