// halyard-peer's parsers in process, against its core library: the command
// line, reply scripts and the decoding of client messages (built by the
// tests' own encoder). The process tests keep what needs a process: exit
// codes, standard error, sessions and faults.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message_decode.h"
#include "options.h"
#include "reply_script.h"
#include "tests/support/client_messages.h"

namespace peer_parsers_test {
namespace {

using halyard_peer::ClientMessage;
using halyard_peer::DecodeMessage;
using halyard_peer::MessageKind;
using halyard_peer::ParseOptions;
using halyard_peer::ParseScript;
using halyard_peer::PeerOptions;
using halyard_peer::QuitRecordWhen;
using halyard_peer::ScriptRule;
using halyard_peer::SimState;
using test_support::Bytes;

// Parses the arguments as halyard-peer's command line.
bool Parse(const std::vector<std::string>& args, PeerOptions* options, std::string* error) {
  // The first entry stands for the program name, which the parser does not treat as an option. The
  // pointers borrow from args and are good for this call only. No null entry follows the last
  // argument, so the count alone marks the end.
  std::vector<const char*> argv = {"halyard-peer"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// The label becomes part of the test's name, so it must be unique in its list and made of letters,
// digits and underscores.
struct BadArgsCase {
  const char* label;
  std::vector<std::string> args;
  const char* message;  // part of the error
};

// GoogleTest finds this overload through the namespace of the type and prints the label instead of
// the raw bytes of the struct. The other case types below have one for the same reason.
void PrintTo(const BadArgsCase& c, std::ostream* os) { *os << c.label; }

class BadArgsTest : public ::testing::TestWithParam<BadArgsCase> {};

// The options are not looked at after a refusal; only the result and the error text count.
TEST_P(BadArgsTest, RejectedWithAMessageNamingTheArgument) {
  const BadArgsCase& c = GetParam();
  PeerOptions options;
  std::string error;
  EXPECT_FALSE(Parse(c.args, &options, &error));
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// Numeric cases sit one step past a limit: 65536 for a port, 10001 for the write delay, 4294967296
// for 32 bits, 86400001 for a day in milliseconds. A missing value differs from an empty one:
// "--listen" needs a value, while "--listen=" has one that is no address. The conflict between
// --listen and a switched-off listener is found with the switch before or after the address, so it
// cannot depend on argument order. In "Pause=1@2@3" the time is all that follows the first "@"
// after the "=", hence "2@3".
INSTANTIATE_TEST_SUITE_P(
    Flags, BadArgsTest,
    ::testing::Values(
        BadArgsCase{"unknown_flag", {"--bogus"}, "unknown option \"--bogus\""},
        BadArgsCase{"missing_value", {"--timeout-ms"}, "--timeout-ms needs a value"},
        BadArgsCase{"not_a_number", {"--max-sessions", "two"}, "--max-sessions: \"two\" is not a number"},
        BadArgsCase{"negative", {"--flood", "-1"}, "--flood: \"-1\" is not a number"},
        BadArgsCase{"plus_sign", {"--flood", "+1"}, "--flood: \"+1\" is not a number"},
        BadArgsCase{"trailing_text", {"--flood", "12x"}, "--flood: \"12x\" is not a number"},
        BadArgsCase{"bare_hex_prefix", {"--flood", "0x"}, "--flood: \"0x\" is not a number"},
        BadArgsCase{"above_32_bits", {"--timeout-ms", "4294967296"}, "is not a number from 0 to 4294967295"},
        BadArgsCase{"port_too_big", {"--tcp4-port", "65536"}, "--tcp4-port: \"65536\" is not a number from 0 to 65535"},
        BadArgsCase{"delay_too_long", {"--write-delay-ms", "10001"}, "is not a number from 0 to 10000"},
        BadArgsCase{"bad_sim_state", {"--sim-state", "paused"}, "\"paused\" is not running, stopped or none"},
        BadArgsCase{"bad_quit_record", {"--quit-record", "never"}, "\"never\" is not before or after"},
        BadArgsCase{"value_on_switch", {"--split-writes=1"}, "--split-writes takes no value"},
        BadArgsCase{"empty_pipe_name", {"--pipe-name", ""}, "--pipe-name: the name must have"},
        BadArgsCase{"long_pipe_name", {"--pipe-name", std::string(248, 'p')}, "--pipe-name: the name must have"},
        BadArgsCase{"empty_log", {"--log="}, "--log needs a file name"},
        BadArgsCase{"empty_script", {"--script="}, "--script needs a file name"},
        BadArgsCase{"tcp6_port_too_big", {"--tcp6-port", "65536"}, "--tcp6-port: \"65536\" is not a number"},
        BadArgsCase{"small_max_message", {"--max-message-size", "15"}, "at least 16"},
        BadArgsCase{"nothing_to_listen_on", {"--no-pipe", "--no-tcp"}, "nothing to listen on"},
        BadArgsCase{"register_without_tcp",
                    {"--register-ports", "--no-tcp4", "--no-tcp6"},
                    "--register-ports needs a TCP listener"},
        BadArgsCase{"small_flood_record", {"--flood-record-size", "23"}, "at least 24"},
        // A listen address is a literal of one family, once, for a listener
        // that is on; a name would need resolving and is refused.
        BadArgsCase{"listen_name", {"--listen", "localhost"}, "--listen: \"localhost\" is not an IPv4 or IPv6 address"},
        BadArgsCase{"listen_empty", {"--listen="}, "--listen: \"\" is not an IPv4 or IPv6 address"},
        BadArgsCase{"listen_missing", {"--listen"}, "--listen needs a value"},
        BadArgsCase{"listen_twice_ipv4",
                    {"--listen", "127.0.0.2", "--listen", "127.0.0.3"},
                    "one IPv4 and one IPv6 address at most, and \"127.0.0.3\" is the second IPv4 one"},
        BadArgsCase{"listen_ipv4_switched_off",
                    {"--no-tcp4", "--listen", "192.168.1.20"},
                    "--listen 192.168.1.20: the IPv4 listener is switched off"},
        BadArgsCase{"listen_ipv6_no_tcp", {"--listen", "fd00::20", "--no-tcp"}, "the IPv6 listener is switched off"},
        BadArgsCase{"register_with_remote_listen",
                    {"--register-ports", "--listen", "192.168.1.20"},
                    "--register-ports with --listen 192.168.1.20"},
        BadArgsCase{"register_with_other_loopback",
                    {"--register-ports", "--listen", "127.0.0.2"},
                    "would look for the registered port on 127.0.0.1"},
        BadArgsCase{"positional", {"extra"}, "unknown option \"extra\""},
        // --system-event NAME=DATA[@MS]: the name as a subscription carries
        // it, DATA a 32-bit number, MS at most a day.
        BadArgsCase{"system_event_no_data", {"--system-event", "Pause"}, "\"Pause\" is not NAME=DATA or NAME=DATA@MS"},
        BadArgsCase{"system_event_empty_name", {"--system-event", "=1"}, "the name \"\" must have 1 to 255"},
        BadArgsCase{"system_event_blank_in_name", {"--system-event", "Sim Start=1"}, "the name \"Sim Start\""},
        BadArgsCase{"system_event_long_name",
                    {"--system-event", std::string(256, 'n') + "=1"},
                    "must have 1 to 255 characters"},
        BadArgsCase{"system_event_empty_data", {"--system-event", "Pause="}, "the data \"\" is not a number"},
        BadArgsCase{"system_event_data_above_32_bits",
                    {"--system-event", "Pause=4294967296"},
                    "the data \"4294967296\" is not a number from 0 to 4294967295"},
        BadArgsCase{"system_event_negative_data", {"--system-event=Pause=-1"}, "the data \"-1\""},
        BadArgsCase{"system_event_empty_time", {"--system-event", "Pause=1@"}, "the time \"\" is not a number"},
        BadArgsCase{"system_event_time_above_a_day",
                    {"--system-event", "Pause=1@86400001"},
                    "the time \"86400001\" is not a number of milliseconds from 0 to 86400000"},
        BadArgsCase{"system_event_two_times", {"--system-event", "Pause=1@2@3"}, "the time \"2@3\""},
        BadArgsCase{"every_zero", {"--system-event", "A=1", "--system-event-every", "0"}, "must be at least 1"},
        BadArgsCase{"every_above_a_day",
                    {"--system-event", "A=1", "--system-event-every", "86400001"},
                    "--system-event-every: \"86400001\" is not a number from 0 to 86400000"},
        BadArgsCase{"batch_zero", {"--system-event", "A=1", "--system-event-batch=0"}, "must be at least 1"},
        BadArgsCase{"batch_too_big",
                    {"--system-event", "A=1", "--system-event-batch", "10001"},
                    "is not a number from 0 to 10000"},
        BadArgsCase{"every_without_event", {"--system-event-every", "5"}, "need a --system-event"},
        BadArgsCase{"batch_without_event", {"--system-event-batch", "1"}, "need a --system-event"}),
    [](const ::testing::TestParamInfo<BadArgsCase>& p) { return std::string(p.param.label); });

// Listening everywhere means on the pipe and on both TCP families; the addresses themselves
// default to loopback, as a later test checks. The default flood record size of 24 is also the
// smallest one accepted, since 23 is refused above. The two flags at the end must be false because
// a byte count of 0 is a valid setting and cannot stand for "not given".
TEST(OptionsTest, DefaultsListenEverywhereForAMinute) {
  PeerOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, &options, &error)) << error;
  EXPECT_TRUE(options.use_pipe);
  EXPECT_EQ(options.pipe_name, "Marrow Skyvault\\Halyard");
  EXPECT_TRUE(options.use_tcp4);
  EXPECT_TRUE(options.use_tcp6);
  EXPECT_EQ(options.tcp4_port, 0);
  EXPECT_EQ(options.tcp6_port, 0);
  EXPECT_FALSE(options.reply_open);
  EXPECT_FALSE(options.register_ports);
  EXPECT_EQ(options.sim_state, SimState::Running);
  EXPECT_EQ(options.quit_record, QuitRecordWhen::Never);
  EXPECT_EQ(options.max_message_size, 0x100000u);
  EXPECT_EQ(options.flood_record_size, 24u);
  EXPECT_EQ(options.timeout_ms, 60000u);
  EXPECT_FALSE(options.close_after_bytes_set);
  EXPECT_FALSE(options.stop_reading_set);
}

// Both spellings, "--name=value" and "--name value", are mixed in one command line so that a wrong
// step over a value would upset the options after it. Hex and decimal are mixed as well: 0x1F90 is
// 8080 and 0x20 is 32.
TEST(OptionsTest, ValuesInlineOrFollowingAndNumbersDecimalOrHex) {
  PeerOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--pipe-name=a\\b",
                     "--tcp4-port",
                     "0x1F90",
                     "--tcp6-port=9090",
                     "--no-tcp6",
                     "--reply-open",
                     "--sim-state=stopped",
                     "--quit-record",
                     "after",
                     "--close-after-bytes",
                     "0",
                     "--stop-reading=0",
                     "--flood",
                     "3",
                     "--flood-record-size",
                     "0x20",
                     "--bad-size-word",
                     "0xFFFFFFFF",
                     "--timeout-ms",
                     "0"},
                    &options, &error))
      << error;
  EXPECT_EQ(options.pipe_name, "a\\b");
  EXPECT_EQ(options.tcp4_port, 8080);
  // The port is kept although --no-tcp6 switches its listener off; the switch and the value are
  // stored apart.
  EXPECT_EQ(options.tcp6_port, 9090);
  EXPECT_FALSE(options.use_tcp6);
  EXPECT_TRUE(options.reply_open);
  EXPECT_EQ(options.sim_state, SimState::Stopped);
  EXPECT_EQ(options.quit_record, QuitRecordWhen::After);
  // A zero given is told apart from none given.
  EXPECT_TRUE(options.close_after_bytes_set);
  EXPECT_EQ(options.close_after_bytes, 0u);
  EXPECT_TRUE(options.stop_reading_set);
  EXPECT_EQ(options.stop_reading_after, 0u);
  EXPECT_EQ(options.flood_count, 3u);
  EXPECT_EQ(options.flood_record_size, 32u);
  EXPECT_TRUE(options.bad_size_word_set);
  // The largest 32-bit value has to pass unchanged, so it cannot double as a mark for "not given";
  // the flag checked above does that.
  EXPECT_EQ(options.bad_size_word, 0xFFFFFFFFu);
  EXPECT_EQ(options.timeout_ms, 0u);
}

// An event may be given more than once: "Pause" appears twice and both entries stay, in
// command-line order, each with its own data and time. Without "@MS" the delay is 0.
TEST(OptionsTest, SystemEventsKeepTheirOrderDataAndTime) {
  PeerOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, &options, &error)) << error;
  EXPECT_TRUE(options.system_events.empty());
  EXPECT_EQ(options.system_event_every_ms, 0u);
  EXPECT_EQ(options.system_event_batch, 1u);

  ASSERT_TRUE(Parse({"--system-event", "Pause=1", "--system-event=Pause=0xFFFFFFFF@250", "--system-event", "A@B=7@0x10",
                     "--system-event-every", "5", "--system-event-batch=20"},
                    &options, &error))
      << error;
  // The size has to be right before the entries are indexed, so this check ends the test when it
  // fails.
  ASSERT_EQ(options.system_events.size(), 3u);
  EXPECT_EQ(options.system_events[0].name, "Pause");
  EXPECT_EQ(options.system_events[0].data, 1u);
  EXPECT_EQ(options.system_events[0].delay_ms, 0u);
  EXPECT_EQ(options.system_events[1].name, "Pause");
  EXPECT_EQ(options.system_events[1].data, 0xFFFFFFFFu);
  EXPECT_EQ(options.system_events[1].delay_ms, 250u);
  // The name ends at the first "=", so it may hold an "@".
  EXPECT_EQ(options.system_events[2].name, "A@B");
  EXPECT_EQ(options.system_events[2].data, 7u);
  EXPECT_EQ(options.system_events[2].delay_ms, 16u);
  EXPECT_EQ(options.system_event_every_ms, 5u);
  EXPECT_EQ(options.system_event_batch, 20u);

  // A name of 255 characters and a time of exactly one day are the largest values allowed. Their
  // counterparts one step further, 256 and 86400001, are among the refused arguments above.
  PeerOptions longest;
  ASSERT_TRUE(Parse({"--system-event", std::string(255, '~') + "=0@86400000"}, &longest, &error)) << error;
  EXPECT_EQ(longest.system_events[0].name.size(), 255u);
  EXPECT_EQ(longest.system_events[0].delay_ms, 86400000u);
}

// Each family has one address, so giving an IPv4 literal must leave the IPv6 default as it was.
TEST(OptionsTest, ListenAddressReplacesTheLoopbackOfItsFamilyOnly) {
  PeerOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, &options, &error)) << error;
  EXPECT_EQ(options.tcp4_address.text, "127.0.0.1");
  EXPECT_EQ(options.tcp6_address.text, "::1");

  ASSERT_TRUE(Parse({"--listen=10.1.2.3"}, &options, &error)) << error;
  EXPECT_EQ(options.tcp4_address.text, "10.1.2.3");
  // The bytes are in network order, with the first number of the written address at index 0.
  EXPECT_EQ(options.tcp4_address.bytes[0], 10);
  EXPECT_EQ(options.tcp4_address.bytes[3], 3);
  EXPECT_EQ(options.tcp6_address.text, "::1");

  PeerOptions both;
  ASSERT_TRUE(Parse({"--listen", "::", "--listen", "0.0.0.0", "--register-ports"}, &both, &error)) << error;
  EXPECT_EQ(both.tcp4_address.text, "0.0.0.0");
  EXPECT_EQ(both.tcp6_address.text, "::");
}

// A family of 0 marks text that must be refused, and its bytes_hex is then left empty and not
// read.
struct AddressCase {
  const char* text;
  int family;             // 4 or 6; 0: refused
  const char* bytes_hex;  // the address in network order
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ListenAddressTest : public ::testing::TestWithParam<AddressCase> {};

// One test serves both outcomes: the family in the case decides whether parsing has to succeed,
// and the address is examined only if it did.
TEST_P(ListenAddressTest, LiteralGivesItsBytesOrIsRefused) {
  const AddressCase& c = GetParam();
  halyard_peer::ListenAddress address;
  const bool parsed = halyard_peer::ParseListenAddress(c.text, &address);
  ASSERT_EQ(parsed, c.family != 0) << c.text;
  if (!parsed) return;
  EXPECT_EQ(address.family, c.family);
  // The text is kept as it was written, without normalizing: "FE80:0:0:0:0:0:0:AbCd" keeps its
  // capitals and its zero groups, while its bytes are the same as for any other spelling.
  EXPECT_EQ(address.text, c.text);
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  // An IPv4 address uses only the first 4 bytes, so the loop stops there. Each byte gives its high
  // half first: 192 becomes "c0".
  for (int i = 0; i < (c.family == 4 ? 4 : 16); ++i) {
    hex += kDigits[address.bytes[i] >> 4];
    hex += kDigits[address.bytes[i] & 15];
  }
  EXPECT_EQ(hex, c.bytes_hex) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Literals, ListenAddressTest,
    ::testing::Values(AddressCase{"127.0.0.2", 4, "7f000002"}, AddressCase{"0.0.0.0", 4, "00000000"},
                      AddressCase{"255.255.255.255", 4, "ffffffff"}, AddressCase{"10.200.0.1", 4, "0ac80001"},
                      AddressCase{"::1", 6, "00000000000000000000000000000001"},
                      AddressCase{"::", 6, "00000000000000000000000000000000"},
                      AddressCase{"fd00::20", 6, "fd000000000000000000000000000020"},
                      AddressCase{"FE80:0:0:0:0:0:0:AbCd", 6, "fe80000000000000000000000000abcd"},
                      AddressCase{"1::", 6, "00010000000000000000000000000000"},
                      AddressCase{"1:2:3:4:5:6::8", 6, "00010002000300040005000600000008"},
                      AddressCase{"::ffff:192.168.1.20", 6, "00000000000000000000ffffc0a80114"},
                      AddressCase{"1:2:3:4:5:6:1.2.3.4", 6, "00010002000300040005000601020304"},
                      // Refused: names, other IPv4 forms, ports, brackets,
                      // zones, and groups that do not add up to eight.
                      AddressCase{"localhost", 0, ""}, AddressCase{"example.invalid", 0, ""}, AddressCase{"", 0, ""},
                      AddressCase{"1.2.3", 0, ""}, AddressCase{"1.2.3.4.5", 0, ""}, AddressCase{"256.0.0.1", 0, ""},
                      AddressCase{"010.0.0.1", 0, ""}, AddressCase{"1..2.3", 0, ""}, AddressCase{"1.2.3.4 ", 0, ""},
                      AddressCase{"0x7f.0.0.1", 0, ""}, AddressCase{"2130706433", 0, ""},
                      AddressCase{"127.0.0.1:80", 0, ""}, AddressCase{"[::1]", 0, ""}, AddressCase{"fe80::1%3", 0, ""},
                      AddressCase{":::", 0, ""}, AddressCase{"1::2::3", 0, ""}, AddressCase{":1", 0, ""},
                      AddressCase{"1:", 0, ""}, AddressCase{"1:2:3:4:5:6:7", 0, ""},
                      AddressCase{"1:2:3:4:5:6:7:8:9", 0, ""}, AddressCase{"1::2:3:4:5:6:7:8", 0, ""},
                      AddressCase{"12345::", 0, ""}, AddressCase{"g::1", 0, ""}, AddressCase{"1.2.3.4::", 0, ""},
                      AddressCase{"::1.2.3", 0, ""}),
    [](const ::testing::TestParamInfo<AddressCase>& p) { return "case" + std::to_string(p.index); });

TEST(OptionsTest, HelpSkipsTheChecksOfWhatToListenOn) {
  PeerOptions options;
  std::string error;
  // Without --help these switches are refused with "nothing to listen on". The flag comes last
  // here, so that check must wait until all arguments have been read.
  ASSERT_TRUE(Parse({"--no-pipe", "--no-tcp", "--help"}, &options, &error)) << error;
  EXPECT_TRUE(options.help);
}

// The --help text names every option the parser takes.
TEST(OptionsTest, UsageNamesEveryOption) {
  const std::string usage = halyard_peer::UsageText();
  // The list is kept by hand, so a new option has to be added here to be covered. Two entries are
  // more than a flag: the firewall command and the --system-event form with its NAME=DATA[@MS]
  // pattern must also appear in the help word for word.
  for (const char* flag : {"--pipe-name",
                           "--no-pipe",
                           "--tcp4-port",
                           "--tcp6-port",
                           "--no-tcp4",
                           "--no-tcp6",
                           "--no-tcp",
                           "--listen",
                           "netsh advfirewall firewall add rule",
                           "--register-ports",
                           "--log",
                           "--max-message-size",
                           "--sim-state",
                           "--quit-record",
                           "--reply-open",
                           "--script",
                           "--system-event NAME=DATA[@MS]",
                           "--system-event-every",
                           "--system-event-batch",
                           "--close-after-bytes",
                           "--close-after-messages",
                           "--bad-size-word",
                           "--split-writes",
                           "--write-delay-ms",
                           "--flood",
                           "--flood-record-size",
                           "--stop-reading",
                           "--max-sessions",
                           "--timeout-ms",
                           "--help"}) {
    EXPECT_NE(usage.find(flag), std::string::npos) << flag;
  }
}

// A null error means the script must be accepted. It cannot be replaced by an empty string, which
// would count as an expected failure and be found in any message.
struct ScriptCase {
  const char* label;
  const char* text;
  const char* error;  // part of the error; null when the script is good
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.label; }

class ScriptParseTest : public ::testing::TestWithParam<ScriptCase> {};

// The rules that were parsed are not examined here; ScriptTest does that for a good script.
TEST_P(ScriptParseTest, AcceptedOrRejectedWithItsLine) {
  const ScriptCase& c = GetParam();
  std::vector<ScriptRule> rules;
  std::string error;
  const bool parsed = ParseScript(c.text, &rules, &error);
  if (c.error == nullptr) {
    EXPECT_TRUE(parsed) << error;
  } else {
    EXPECT_FALSE(parsed);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptParseTest,
    ::testing::Values(
        ScriptCase{"empty", "", nullptr},
        ScriptCase{"comments_and_blanks", "# a comment\n\n   \n  # indented\n", nullptr},
        ScriptCase{"crlf_lines", "on Open send 0c000000\r\non any close\r\n", nullptr},
        ScriptCase{"unknown_type", "on Open send 0c00\non Banana send 00\n",
                   "line 2: \"Banana\" is not a message type"},
        ScriptCase{"no_on", "when Open send 00\n", "line 1: a rule starts with \"on\""},
        ScriptCase{"missing_event", "on\n", "line 1: \"\" is not a message type"},
        ScriptCase{"type_code_too_long", "on 0x1234567890 send 00\n", "is not a message type"},
        ScriptCase{"type_code_not_hex", "on 0xF000000G send 00\n", "is not a message type"},
        ScriptCase{"bad_action", "on Open reply 00\n", "the action \"reply\" is not send or close"},
        ScriptCase{"close_with_more", "on Open close now\n", "close takes nothing after it"},
        ScriptCase{"send_nothing", "on Open send\n", "send needs bytes"},
        ScriptCase{"odd_digits", "on Open send 0c0\n", "odd number of hex digits"},
        ScriptCase{"odd_before_placeholder", "on Open send 0{send_id}\n", "odd number of hex digits before"},
        ScriptCase{"not_hex", "on Open send 0g\n", "\"g\" is not a hex digit"},
        ScriptCase{"unknown_placeholder", "on Open send {group_id}\n", "unknown placeholder"},
        ScriptCase{"unclosed_placeholder", "# one\non Open send {send_id\n", "line 2: unknown placeholder"}),
    [](const ::testing::TestParamInfo<ScriptCase>& p) { return std::string(p.param.label); });

// Keywords and type names are written here in mixed case, such as "ON", "SEND" and "text", and
// must be read without regard to it.
TEST(ScriptTest, RulesKeepTheirTriggerActionAndLine) {
  std::vector<ScriptRule> rules;
  std::string error;
  ASSERT_TRUE(
      ParseScript("# replies\n"
                  "ON connect SEND 01 02\n"
                  "on ANY close\n"
                  "on text send 0c000000 {send_id}\n"
                  "on 0xf0000017 send {event_id}ff\n",
                  &rules, &error))
      << error;
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].trigger, ScriptRule::Trigger::Connect);
  EXPECT_EQ(rules[0].action, ScriptRule::Action::Send);
  EXPECT_EQ(rules[0].line, 2);
  EXPECT_EQ(rules[1].trigger, ScriptRule::Trigger::Any);
  EXPECT_EQ(rules[1].action, ScriptRule::Action::Close);
  EXPECT_EQ(rules[2].trigger, ScriptRule::Trigger::Kind);
  EXPECT_EQ(rules[2].kind, MessageKind::Text);
  // A numeric code stays a code even where it belongs to a known type: 0xF0000017 is
  // SubscribeToSystemEvent, yet the trigger is TypeCode and not Kind.
  EXPECT_EQ(rules[3].trigger, ScriptRule::Trigger::TypeCode);
  EXPECT_EQ(rules[3].type_code, 0xF0000017u);
  EXPECT_EQ(rules[3].line, 5);
}

TEST(ScriptTest, RulesMatchAndExpandWithTheFieldsOfTheMessage) {
  std::vector<ScriptRule> rules;
  std::string error;
  ASSERT_TRUE(
      ParseScript("on connect send 01 02\n"
                  "on any send aa\n"
                  "on SubscribeToSystemEvent send {send_id} 00 {event_id}\n"
                  "on 0xF0000040 send bb\n",
                  &rules, &error))
      << error;
  // The send id has four different bytes, so a wrong byte order in the expanded reply would show.
  const Bytes subscribe = test_support::EventNameMessage(test_support::kSubscribeToSystemEvent, 0x0A0B0C0D, 7, "sim");
  const ClientMessage message = DecodeMessage(subscribe.data(), subscribe.size());

  // RuleMatches and ExpandRule have no using line above; they are found through the namespace of
  // their ScriptRule argument.
  EXPECT_FALSE(RuleMatches(rules[0], message));  // connect rules fire on a connection only
  EXPECT_TRUE(RuleMatches(rules[1], message));
  EXPECT_TRUE(RuleMatches(rules[2], message));
  // The rule names the code of a Text message, 0xF0000040, while this message carries 0xF0000017.
  EXPECT_FALSE(RuleMatches(rules[3], message));

  EXPECT_EQ(ExpandRule(rules[0], nullptr), (Bytes{1, 2}));
  // Placeholders expand to 4 bytes with the low byte first: 0x0A0B0C0D gives 0D 0C 0B 0A, then
  // comes the literal 00, then 7 as 07 00 00 00. The zeros in the case below keep the same width,
  // so a reply has 9 bytes either way.
  EXPECT_EQ(ExpandRule(rules[2], &message), (Bytes{0x0D, 0x0C, 0x0B, 0x0A, 0x00, 7, 0, 0, 0}));
  // Without a message the placeholders are zero.
  EXPECT_EQ(ExpandRule(rules[2], nullptr), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The length bounds the copy because a field that is full has no terminator to stop at.
std::string NameOf(const halyard_peer::StringField& field) {
  return std::string(reinterpret_cast<const char*>(field.bytes), field.length);
}

// Each part builds a message, decodes it into the same variable and checks the fields that its
// type carries. The buffers are separate and live to the end of the test, so nothing in the result
// can refer to bytes already gone.
TEST(DecodeTest, EachMessageTypeGivesItsFields) {
  const Bytes open = test_support::OpenMessage(1, "Brindlewave");
  ClientMessage m = DecodeMessage(open.data(), open.size());
  EXPECT_EQ(m.kind, MessageKind::Open);
  EXPECT_TRUE(m.body_decoded);
  EXPECT_EQ(m.size, 296u);
  EXPECT_EQ(m.version, 11u);
  EXPECT_EQ(m.send_id, 1u);
  EXPECT_EQ(NameOf(m.name), "Brindlewave");
  EXPECT_TRUE(m.name.terminated);
  EXPECT_TRUE(m.name.tail_zero);
  // Words 1 and 3 of the trailer are nonzero and differ, so reading the trailer from a wrong
  // offset would not go unnoticed.
  EXPECT_EQ(m.trailer[1], 0x50334400u);
  EXPECT_EQ(m.trailer[3], 4u);

  const Bytes map = test_support::EventNameMessage(test_support::kMapClientEventToSimEvent, 2, 5, "VOR1_SET");
  m = DecodeMessage(map.data(), map.size());
  EXPECT_EQ(m.kind, MessageKind::MapClientEventToSimEvent);
  EXPECT_EQ(m.event_id, 5u);
  EXPECT_EQ(NameOf(m.name), "VOR1_SET");

  const Bytes transmit = test_support::TransmitMessage(3, 0, 5, 270, 1, 0x10);
  m = DecodeMessage(transmit.data(), transmit.size());
  EXPECT_EQ(m.kind, MessageKind::TransmitClientEvent);
  EXPECT_EQ(m.event_id, 5u);
  EXPECT_EQ(m.data, 270u);
  EXPECT_EQ(m.group_id, 1u);
  EXPECT_EQ(m.flags, 0x10u);

  const Bytes plan = test_support::FileNameMessage(test_support::kFlightPlanLoad, 6, "C:\\a.pln");
  m = DecodeMessage(plan.data(), plan.size());
  EXPECT_EQ(m.kind, MessageKind::FlightPlanLoad);
  EXPECT_EQ(NameOf(m.name), "C:\\a.pln");

  const Bytes text = test_support::TextMessage(7, 0x101, 5.0f, 9, test_support::BytesOf(std::string("hi") + '\0'));
  m = DecodeMessage(text.data(), text.size());
  EXPECT_EQ(m.kind, MessageKind::Text);
  EXPECT_EQ(m.text_type, 0x101u);
  // An exact comparison is fine here, as 5.0 has an exact float value and is only carried over,
  // not computed.
  EXPECT_EQ(m.duration, 5.0f);
  EXPECT_EQ(m.event_id, 9u);
  // The stated size and the number of bytes found are separate fields. They agree in a sound
  // message, here 3 for "hi" and its zero byte; the broken messages below make them differ.
  EXPECT_EQ(m.text_size, 3u);
  EXPECT_EQ(m.text_present, 3u);
  EXPECT_TRUE(m.error.empty()) << m.error;
}

// Unlike in ScriptCase, "no error" is written as an empty string here, because the test reads the
// first character and a null pointer would crash it.
struct BrokenCase {
  const char* label;
  Bytes bytes;
  bool body_decoded;
  const char* error;  // part of the error; "" when there is none
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.label; }

// The size word is set along with the length, so the message is whole as a stream would deliver it
// and only its fit to the type is wrong. Growing it appends zero bytes.
Bytes Resized(Bytes b, uint32_t size) {
  b.resize(size);
  test_support::PutWord(&b, 0, size);
  return b;
}

Bytes WithWord(Bytes b, size_t offset, uint32_t value) {
  test_support::PutWord(&b, offset, value);
  return b;
}

// Open and Transmit need an exact size, so 4 bytes less or more leave the body undecoded. Text
// only has a minimum, its 32-byte head; at 28 bytes the text-size word itself is gone. With a full
// head, a wrong text size is reported but the body still counts as decoded. An unknown type has no
// size to be held against, so its body stays undecoded without an error.
std::vector<BrokenCase> BrokenCases() {
  const Bytes text = test_support::TextMessage(1, 0x101, 5.0f, 0, test_support::BytesOf("abcd"));
  return {
      {"open_short", Resized(test_support::OpenMessage(1, "B"), 292), false, "size 292 does not match the 296"},
      {"transmit_long", Resized(test_support::TransmitMessage(1, 0, 1, 2, 1, 0x10), 40), false,
       "size 40 does not match the 36"},
      {"text_below_head", Resized(text, 28), false, "size 28 is below the 32 bytes of a Text head"},
      {"text_size_above", WithWord(text, 28, 10), true, "text size 10 does not match the 4 bytes after the head"},
      {"text_size_below", WithWord(text, 28, 1), true, "text size 1 does not match the 4 bytes after the head"},
      {"unknown_type", WithWord(test_support::TransmitMessage(1, 0, 1, 2, 1, 0x10), 8, 0xF0000099u), false, ""},
  };
}

class DecodeBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

// Every case is built with send id 1, and it must be read even when the body is not: the header
// does not depend on the type or on the size that goes with it.
TEST_P(DecodeBrokenTest, HeaderKnownBodyAsFarAsItFits) {
  const BrokenCase& c = GetParam();
  const ClientMessage m = DecodeMessage(c.bytes.data(), c.bytes.size());
  EXPECT_EQ(m.size, c.bytes.size());
  EXPECT_EQ(m.send_id, 1u);
  EXPECT_EQ(m.body_decoded, c.body_decoded);
  // An empty string is found in any text, so the search below would pass whatever the error was.
  // The case without an error therefore needs a comparison of its own.
  if (*c.error == '\0') {
    EXPECT_EQ(m.error, "");
  } else {
    EXPECT_NE(m.error.find(c.error), std::string::npos) << m.error;
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, DecodeBrokenTest, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& p) { return std::string(p.param.label); });

TEST(DecodeTest, TextCountsOnlyTheBytesThatArePresent) {
  Bytes text = test_support::TextMessage(1, 0x101, 5.0f, 0, test_support::BytesOf("abcd"));
  // The word at 28 now claims 100 bytes where only 4 follow the head. Code that reads the text
  // must go by text_present; text_size is just what the client stated.
  test_support::PutWord(&text, 28, 100);
  const ClientMessage m = DecodeMessage(text.data(), text.size());
  EXPECT_EQ(m.text_size, 100u);
  EXPECT_EQ(m.text_present, 4u);
  // The text has no terminator, so it is compared by length and not as a C string.
  EXPECT_EQ(memcmp(m.text, "abcd", 4), 0);
}

TEST(DecodeTest, UnterminatedAndDirtyStringFields) {
  Bytes file = test_support::FileNameMessage(test_support::kFlightLoad, 1, "");
  // Filling from byte 16, the end of the header, to the last byte leaves no zero in the 260-byte
  // field. The length is then the whole field and does not run past it.
  for (size_t i = 16; i < file.size(); ++i) file[i] = 'x';
  ClientMessage m = DecodeMessage(file.data(), file.size());
  EXPECT_FALSE(m.name.terminated);
  EXPECT_EQ(m.name.length, 260u);

  Bytes name = test_support::EventNameMessage(test_support::kMapClientEventToSimEvent, 1, 0, "AB");
  // The name starts at byte 20: "AB" takes 20 and 21, and the terminator is at 22. Byte 30 is
  // beyond it, so the name stays "AB" and only tail_zero turns false.
  name[30] = 'z';  // after the terminator
  m = DecodeMessage(name.data(), name.size());
  EXPECT_TRUE(m.name.terminated);
  EXPECT_FALSE(m.name.tail_zero);
  EXPECT_EQ(NameOf(m.name), "AB");
}

// The kinds are listed by hand, so a new one has to be added here to be covered. Unknown is among
// them: its name must be found like the others, while a name that belongs to no kind is refused.
TEST(DecodeTest, KindNamesRoundTripIgnoringCase) {
  for (MessageKind kind : {MessageKind::Open, MessageKind::MapClientEventToSimEvent, MessageKind::TransmitClientEvent,
                           MessageKind::SubscribeToSystemEvent, MessageKind::FlightLoad, MessageKind::FlightPlanLoad,
                           MessageKind::Text, MessageKind::Unknown}) {
    std::string name = halyard_peer::KindName(kind);
    // Only the letters a to z are changed, by the fixed distance of 32 to their ASCII capitals, so
    // the result does not depend on the locale.
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    MessageKind back = MessageKind::Open;
    ASSERT_TRUE(halyard_peer::KindFromName(name.c_str(), &back)) << name;
    EXPECT_EQ(back, kind) << name;
  }
  // The variable only fills the parameter; it has no starting value and must not be read after a
  // refusal.
  MessageKind unused;
  EXPECT_FALSE(halyard_peer::KindFromName("Banana", &unused));
  EXPECT_FALSE(halyard_peer::KindFromName("", &unused));
}

}  // namespace
}  // namespace peer_parsers_test
