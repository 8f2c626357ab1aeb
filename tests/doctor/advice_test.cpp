// The doctor's advice, in process, from reports made up for each case: the
// boundaries of MaxReceiveSize, a TCP first step without a port, a pipe that
// refused access, a connect, a name lookup or a remote pipe that ran into its
// bound (on this machine or another), what the doctor sees in a Halyard.cfg
// beyond the reader, and a Halyard.dll that brindlewave-dll could not use.
#include <gtest/gtest.h>

#include <string>

#include "advice.h"
#include "client/core/bounded_text.h"
#include "client/core/config.h"
#include "pe_image.h"

namespace doctor {
namespace {

using halyard::ConfigKey;

constexpr char kCurrent[] = "C:\\work\\Halyard.cfg";

// Connected, the simulation runs, the library is usable: no problem at all.
DoctorReport Healthy() {
  DoctorReport report;
  for (int i = 0; i < halyard::kConfigLocationCount; ++i) {
    report.config.files[i].located = true;
    report.config.files[i].path = "C:\\place" + std::to_string(i) + "\\Halyard.cfg";
    halyard::CopyBounded(report.config.report.files[i].path, halyard::kConfigPathSize,
                         report.config.files[i].path.c_str());
  }
  report.config.files[2].path = kCurrent;
  halyard::CopyBounded(report.config.report.files[2].path, halyard::kConfigPathSize, kCurrent);
  for (ConfigValueFinding& value : report.config.values) value.from = "default";
  report.config.values[static_cast<int>(ConfigKey::Protocol)].value = "Pipe";
  report.registry[0].name = halyard::kRegisteredPortIPv4;
  report.registry[1].name = halyard::kRegisteredPortIPv6;
  report.connected = true;
  report.open_sequence_connected = true;
  report.sim.state = SimState::Running;
  report.library.program_found = true;
  report.library.found = true;
  report.library.path = "C:\\Program Files\\Stratowind\\Halyard.dll";
  report.library.machine = kMachineI386;
  report.library.program_machine = kMachineI386;
  return report;
}

// MaxReceiveSize given in the current directory's file, as the loader reads it.
void GiveMaxReceiveSize(DoctorReport& report, uint32_t size) {
  halyard::ConfigFileReport& file = report.config.report.files[2];
  report.config.files[2].exists = file.exists = true;
  report.config.files[2].has_section = file.has_section = true;
  file.max_receive_size_given = true;
  file.max_receive_size = size;
  if (size > report.config.merged.MaxReceiveSize) {
    report.config.merged.MaxReceiveSize = size;
    report.config.report.source[static_cast<int>(ConfigKey::MaxReceiveSize)] = halyard::ConfigSource::CurrentDirectory;
  }
}

// Nothing connected; the configuration's three connection keys and one attempt.
void NotConnected(DoctorReport& report, const char* protocol, const char* address, const char* port) {
  report.connected = false;
  report.open_sequence_connected = false;
  report.sim = SimFindings();
  report.config.values[static_cast<int>(ConfigKey::Protocol)].value = protocol;
  report.config.values[static_cast<int>(ConfigKey::Address)].value = address;
  report.config.values[static_cast<int>(ConfigKey::Port)].value = port;
}

void Attempt(DoctorReport& report, const char* transport, const char* outcome, uint32_t error) {
  AttemptFinding attempt;
  attempt.transport = transport;
  attempt.target = transport;
  attempt.outcome = outcome;
  attempt.error = error;
  report.attempts.push_back(attempt);
}

// A TCP connect that ran into its bound: no answer, not even a refusal.
void TimedOut(DoctorReport& report, const char* transport, const char* target, const char* port, uint32_t bound_ms) {
  Attempt(report, transport, "failed", 10060);
  report.attempts.back().target = target;
  const std::string text = target;
  report.attempts.back().address =
      text[0] == '[' ? text.substr(1, text.find(']') - 1) : text.substr(0, text.rfind(':'));
  report.attempts.back().port = port;
  report.attempts.back().connect_bound_ms = bound_ms;
  report.attempts.back().message = "no answer within " + std::to_string(bound_ms) + " ms";
}

// An attempt to another machine that gave up at the sequence's bound of 5 s:
// a name lookup (11002) or the open of a pipe there (1460).
void GaveUpAtBound(DoctorReport& report, const char* transport, const char* target, uint32_t error) {
  Attempt(report, transport, "failed", error);
  report.attempts.back().target = target;
  report.attempts.back().wait_bound_ms = 5000;
  report.attempts.back().message = "the system's text";
}

void RegisterIPv4(DoctorReport& report, const char* port) {
  report.registry[0].state = PortState::Present;
  report.registry[0].value = port;
}

void RegisterIPv6(DoctorReport& report, const char* port) {
  report.registry[1].state = PortState::Present;
  report.registry[1].value = port;
}

struct AdviceCase {
  const char* name;
  void (*make)(DoctorReport& report);
  // Words of the one problem found (its text and what to try); nullptr: none.
  const char* words;
  const char* more_words;  // also in that problem; "" for none
};

void PrintTo(const AdviceCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const AdviceCase kAdviceCases[] = {
  {"Healthy", [](DoctorReport&) {}, nullptr, ""},
  // MaxReceiveSize: at or below the default it cannot raise anything.
  {"MaxReceiveSizeZero", [](DoctorReport& r) { GiveMaxReceiveSize(r, 0); },
   "MaxReceiveSize 0 in C:\\work\\Halyard.cfg has no effect", "remove the line"},
  {"MaxReceiveSizeBelowDefault", [](DoctorReport& r) { GiveMaxReceiveSize(r, 41087); },
   "MaxReceiveSize 41087", "has no effect"},
  {"MaxReceiveSizeExactlyDefault", [](DoctorReport& r) { GiveMaxReceiveSize(r, 41088); },
   "MaxReceiveSize 41088", "has no effect"},
  {"MaxReceiveSizeAboveDefault", [](DoctorReport& r) { GiveMaxReceiveSize(r, 41089); }, nullptr, ""},
  {"MaxReceiveSizeExactlyCeiling", [](DoctorReport& r) { GiveMaxReceiveSize(r, 1048576); }, nullptr, ""},
  {"MaxReceiveSizeAboveCeiling", [](DoctorReport& r) { GiveMaxReceiveSize(r, 1048577); },
   "MaxReceiveSize 1048577", "above the ceiling of 1048576"},
  // A TCP first step takes its port from the configuration alone.
  {"IPv4NoPortNoAddressPortRegistered",
   [](DoctorReport& r) {
     NotConnected(r, "IPv4", "", "");
     RegisterIPv4(r, "5123");
     Attempt(r, "ipv4", "skipped", 0);
   },
   "with an empty Address nothing else is tried",
   "set Port=5123 (the port the simulator registered as Halyard_Port_IPv4) and Address=127.0.0.1"},
  {"IPv4NoPortLoopbackNothingRegistered",
   [](DoctorReport& r) {
     NotConnected(r, "IPv4", "127.0.0.1", "");
     Attempt(r, "ipv4", "skipped", 0);
     Attempt(r, "pipe", "failed", 2);
   },
   "Protocol IPv4 without a Port: the first attempt tries nothing (Halyard_Port_IPv4 is used only when",
   "set Port to the simulator's IPv4 port"},
  {"IPv6NoPortPortRegistered",
   [](DoctorReport& r) {
     NotConnected(r, "IPv6", "::1", "");
     RegisterIPv4(r, "5123");
     RegisterIPv6(r, "6123");
     Attempt(r, "ipv6", "skipped", 0);
     Attempt(r, "ipv4", "failed", 10061);
   },
   "Protocol IPv6 without a Port", "set Port=6123"},
  // An empty Address asks Windows for this machine's own addresses, and
  // loopback is not among them.
  {"IPv4EmptyAddressWithPort",
   [](DoctorReport& r) { NotConnected(r, "IPv4", "", "5000"); Attempt(r, "ipv4", "failed", 10049); },
   "Protocol IPv4 with an empty Address: Windows takes that for all of this machine's own IPv4 addresses, which "
   "leave out loopback", "set Address to 127.0.0.1"},
  {"IPv6EmptyAddressWithPort",
   [](DoctorReport& r) { NotConnected(r, "IPv6", "", "5000"); TimedOut(r, "ipv6", "[]:5000", "5000", 5000); },
   "all of this machine's own IPv6 addresses, which leave out loopback", "set Address to ::1"},
  // A connect that ran into its bound is told apart from a refused one. On
  // this machine no firewall drops: Windows 7 refuses a closed loopback port
  // only after the connect's bound.
  {"IPv4TimedOutOnLoopback",
   [](DoctorReport& r) {
     NotConnected(r, "IPv4", "127.0.0.1", "5000");
     TimedOut(r, "ipv4", "127.0.0.1:5000", "5000", 500);
     Attempt(r, "pipe", "failed", 2);
   },
   "nothing answered on this machine's port 5000: the simulator is not running, or not listening there "
   "(127.0.0.1:5000, no answer within 500 ms", "start the simulator, or correct Port"},
  {"IPv6TimedOutOnLoopback",
   [](DoctorReport& r) {
     NotConnected(r, "IPv6", "::1", "6000");
     TimedOut(r, "ipv6", "[::1]:6000", "6000", 500);
     Attempt(r, "ipv4", "failed", 10061);
   },
   "nothing answered on this machine's port 6000: the simulator is not running", "start the simulator"},
  {"IPv4TimedOutOnOtherLoopbackAddress",
   [](DoctorReport& r) {
     NotConnected(r, "IPv4", "127.0.0.2", "5000");
     TimedOut(r, "ipv4", "127.0.0.2:5000", "5000", 500);
   },
   "nothing answered on this machine's port 5000", "start the simulator"},
  {"IPv4TimedOutOnLocalhost",
   [](DoctorReport& r) {
     NotConnected(r, "IPv4", "LocalHost", "5000");
     TimedOut(r, "ipv4", "LocalHost:5000", "5000", 500);
   },
   "nothing answered on this machine's port 5000", "start the simulator"},
  // Not loopback, though it begins so: a name.
  {"IPv4TimedOutOnANameBeginningLikeLoopback",
   [](DoctorReport& r) {
     NotConnected(r, "IPv4", "127.sim.example", "5000");
     TimedOut(r, "ipv4", "127.sim.example:5000", "5000", 5000);
   },
   "no answer within 5000 ms (a machine that is off, or a firewall that drops)", "firewall lets TCP port 5000 in"},
  // The sequence's other bounds on the way to another machine.
  {"NameNotResolvedInTime",
   [](DoctorReport& r) {
     NotConnected(r, "IPv4", "sim-pc", "5000");
     GaveUpAtBound(r, "ipv4", "sim-pc:5000", 11002);
   },
   "Address sim-pc (from default) names another machine, and the ipv4 attempt to sim-pc:5000 failed: the name was "
   "not resolved within 5000 ms (no name server answered in time)",
   "name server (DNS), or give Address as the IP address of sim-pc"},
  {"RemotePipeNotOpenedInTime",
   [](DoctorReport& r) {
     NotConnected(r, "Pipe", "sim-pc", "");
     GaveUpAtBound(r, "pipe", "\\\\sim-pc\\pipe\\Marrow Skyvault\\Halyard", 1460);
   },
   "failed: the pipe did not open within 5000 ms (a machine that is off or out of reach, or a firewall that drops "
   "file sharing)", "check that sim-pc is on and reachable from here and that its firewall lets File and Printer "
   "Sharing in, or reach the simulator there over TCP"},
  {"IPv4TimedOutOnAnotherMachine",
   [](DoctorReport& r) {
     NotConnected(r, "IPv4", "192.0.2.10", "5000");
     TimedOut(r, "ipv4", "192.0.2.10:5000", "5000", 5000);
   },
   "the ipv4 attempt to 192.0.2.10:5000 failed: no answer within 5000 ms (a machine that is off, or a firewall "
   "that drops)", "that its firewall lets TCP port 5000 in"},
  {"IPv4RefusedOnAnotherMachine",
   [](DoctorReport& r) { NotConnected(r, "IPv4", "192.0.2.10", "5000"); Attempt(r, "ipv4", "failed", 10061); },
   "failed with error 10061", "check that the simulator on 192.0.2.10 runs"},
  {"IPv4Refused",
   [](DoctorReport& r) {
     NotConnected(r, "IPv4", "127.0.0.1", "5000");
     Attempt(r, "ipv4", "failed", 10061);
     Attempt(r, "pipe", "failed", 2);
   },
   "nothing listens on ipv4", "correct Port"},
  {"PipeAccessDenied",
   [](DoctorReport& r) { NotConnected(r, "Pipe", "", ""); Attempt(r, "pipe", "failed", 5); },
   "refused access", "the same user and at the same elevation as the simulator"},
  // What the doctor sees in the file itself.
  {"ValueWithComment",
   [](DoctorReport& r) {
     r.config.files[2].exists = r.config.files[2].has_section = true;
     r.config.files[2].commented.push_back({"Address", "; TCP: host"});
   },
   "Address in C:\\work\\Halyard.cfg reads \"; TCP: host\": a ';' after a value does not start a comment",
   "a line of its own"},
  {"ByteOrderMark",
   [](DoctorReport& r) {
     r.config.files[2].exists = r.config.files[2].has_section = true;
     r.config.files[2].utf8_bom = true;
   },
   "starts with a UTF-8 byte order mark", "save the file as ANSI"},
  {"UnreadableFileOnlyThat",
   [](DoctorReport& r) {
     r.config.files[2].exists = true;
     r.config.files[2].readable = false;
     r.config.files[2].read_error = 32;
     r.config.files[2].read_message = "in use";
   },
   "C:\\work\\Halyard.cfg is there, but could not be read (error 32: in use)", "let your user read the file"},
  {"TxtInsteadOfCfg", [](DoctorReport& r) { r.config.files[2].txt_beside = true; },
   "C:\\work\\Halyard.cfg.txt is", "rename it to Halyard.cfg"},
  // A Halyard.dll that is found, but that brindlewave-dll could not use.
  {"LibraryOtherMachine", [](DoctorReport& r) { r.library.machine = kMachineAmd64; },
   "is built for x86-64, and brindlewave-dll for i386", "32-bit (x86) Halyard.dll"},
  {"LibraryMissingExports",
   [](DoctorReport& r) { r.library.missing_exports = {"Halyard_Text", "Halyard_Open"}; },
   "does not export by name what brindlewave-dll needs: Halyard_Text, Halyard_Open",
   "Stratowind.Halyard 4.0.1826.0"},
  {"LibraryNotAnImage",
   [](DoctorReport& r) { r.library.machine = 0; r.library.missing_exports = HalyardOperationNames(); },
   "is not a Windows library that brindlewave-dll can load", ""},
  {"PrivateCopyBehindInstalledAssembly", [](DoctorReport& r) { r.library.private_copy = "C:\\bw\\Halyard.dll"; },
   "the Halyard.dll beside brindlewave-dll.exe (C:\\bw\\Halyard.dll) is not the one loaded",
   "installed assembly first"},
  {"PrivateCopyUsed",
   [](DoctorReport& r) {
     r.library.path = r.library.private_copy = "C:\\bw\\Halyard.dll";
     r.library.private_copy_used = true;
   },
   nullptr, ""},
};
// clang-format on

class AdviceTest : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(AdviceTest, GivesTheOneProblemOfTheCase) {
  const AdviceCase& c = GetParam();
  DoctorReport report = Healthy();
  c.make(report);
  const std::vector<Problem> problems = FindProblems(report);
  std::string all;
  for (const Problem& problem : problems) all += problem.what + " / " + problem.try_this + "\n";
  if (c.words == nullptr) {
    EXPECT_TRUE(problems.empty()) << all;
    return;
  }
  ASSERT_EQ(problems.size(), 1u) << all;
  const std::string text = problems[0].what + " / " + problems[0].try_this;
  EXPECT_NE(text.find(c.words), std::string::npos) << text;
  EXPECT_NE(text.find(c.more_words), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, AdviceTest, ::testing::ValuesIn(kAdviceCases),
                         [](const ::testing::TestParamInfo<AdviceCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace doctor
