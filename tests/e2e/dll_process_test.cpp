// brindlewave-dll.exe as a process against the stand-in Halyard.dll beside it,
// which records every call it receives.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/session_process.h"
#include "tests/support/test_paths.h"

namespace {

using test_support::BesideTestProgram;

struct Line {
  unsigned long long tick;
  std::string call;  // without the tick
};

class DllProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    log_ = std::string(dir) + "bw-standin-" + std::to_string(GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    DeleteFileA(log_.c_str());
    SetEnvironmentVariableA("HALYARD_STANDIN_LOG", log_.c_str());
  }
  void TearDown() override {
    for (const char* name :
         {"HALYARD_STANDIN_LOG", "HALYARD_STANDIN_OPEN_RESULT", "HALYARD_STANDIN_SUBSCRIBE_RESULT",
          "HALYARD_STANDIN_RECORDS", "HALYARD_STANDIN_RECORDS_AT_CALL", "HALYARD_STANDIN_SYSTEM_EVENTS"}) {
      SetEnvironmentVariableA(name, nullptr);
    }
    DeleteFileA(log_.c_str());
  }

  // Runs the program with the arguments and returns its exit code.
  DWORD Run(const std::vector<std::string>& args, const char* program = "brindlewave-dll.exe") {
    test_support::ChildStart start;
    start.program = BesideTestProgram(program);
    start.args = args;
    test_support::ChildProcess child;
    if (!child.Start(start)) {
      ADD_FAILURE() << "cannot start " << child.command_line() << ": error " << child.start_error();
      return 0xFFFFFFFF;
    }
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(child.Wait(30000, &code)) << child.command_line();
    return code;
  }

  std::vector<Line> Lines() {
    std::vector<Line> lines;
    std::ifstream in(log_);
    std::string text;
    while (std::getline(in, text)) {
      size_t space = text.find(' ');
      lines.push_back({std::stoull(text.substr(0, space)), text.substr(space + 1)});
    }
    return lines;
  }

  // Runs brindlewave-dll --session on the input and checks its answer lines
  // and its exit code 0.
  void RunSession(const std::string& input, const std::vector<std::string>& expected_answers) {
    test_support::SessionProcess session;
    ASSERT_TRUE(session.Start(BesideTestProgram("brindlewave-dll.exe"), ""));
    ASSERT_TRUE(session.Write(input));
    session.CloseInput();
    for (const std::string& want : expected_answers) {
      std::string got;
      ASSERT_TRUE(session.NextAnswer(20000, &got)) << "expected " << want;
      EXPECT_EQ(got, want);
    }
    DWORD code = 99;
    ASSERT_TRUE(session.WaitExit(20000, &code));
    EXPECT_EQ(code, 0u);
  }

  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const Line& l : Lines()) calls.push_back(l.call);
    return calls;
  }

  std::string log_;
};

const char kOpenLine[] = "Halyard_Open name=\"Brindlewave\" window=0 message=0 event=0 section=0 -> 0x00000000";
// A session gives the library its wake event: what arrives is handed on at once.
const char kSessionOpenLine[] =
    "Halyard_Open name=\"Brindlewave\" window=0 message=0 event=set section=0 -> 0x00000000";

TEST_F(DllProcess, RadioCommandCallsInOrderAndWaitsBeforeTheClose) {
  EXPECT_EQ(Run({"com1", "11830", "118.30"}), 0u);
  std::vector<Line> lines = Lines();
  std::vector<std::string> calls;
  for (const Line& l : lines) calls.push_back(l.call);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       kOpenLine,
                       "Halyard_MapClientEventToSimEvent handle=ok event=1 name=\"COM_RADIO_SET\" -> 0x00000000",
                       "Halyard_TransmitClientEvent handle=ok object=0 event=1 data=0x00011830 group=1 flags=0x10 -> "
                       "0x00000000",
                       // "Tuning COM 1 to 118.30..." and its terminating zero: 26 bytes.
                       "Halyard_Text handle=ok type=0x101 duration=5.0 event=0 size=26 "
                       "text=54756e696e6720434f4d203120746f203131382e33302e2e2e00 -> 0x00000000",
                       "Halyard_Close handle=ok -> 0x00000000",
                   }));
  ASSERT_EQ(lines.size(), 5u);
  // The text stays up for five seconds before the connection is closed.
  EXPECT_GE(lines[4].tick - lines[3].tick, 4900u);
}

// The windowless twin is the same program in the GUI subsystem: the same
// calls and the same exit code as the console program, command for command.
TEST_F(DllProcess, WindowlessTwinCallsAndExitsAsTheConsoleProgram) {
  // A "sim" answer with data 1 (see SimRunningAnsweredWithDataOneExitsWithTwo).
  SetEnvironmentVariableA("HALYARD_STANDIN_RECORDS", "180000000b0000000400000000000000000000000100000000");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"com1", "11830", "118.30"}, {"SimRunning"}, {"NoSuchCommand"}}) {
    const std::string command = args[0];
    const DWORD console_code = Run(args);
    const std::vector<std::string> console_calls = Calls();
    DeleteFileA(log_.c_str());
    EXPECT_EQ(Run(args, "brindlewave-dllw.exe"), console_code) << command;
    EXPECT_EQ(Calls(), console_calls) << command;
    EXPECT_FALSE(console_calls.empty()) << command;
    DeleteFileA(log_.c_str());
  }
}

TEST_F(DllProcess, MessageWithEmptyTextSendsSizeOne) {
  EXPECT_EQ(Run({"Message", ""}), 0u);
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{
                kOpenLine, "Halyard_Text handle=ok type=0x101 duration=5.0 event=0 size=1 text=00 -> 0x00000000",
                "Halyard_Close handle=ok -> 0x00000000"}));
}

TEST_F(DllProcess, SimRunningAnsweredWithDataOneExitsWithTwo) {
  // RecvEvent: size 24, version 11, record id 4, group 0, event id 0, data 1.
  SetEnvironmentVariableA("HALYARD_STANDIN_RECORDS", "180000000b0000000400000000000000000000000100000000");
  EXPECT_EQ(Run({"SimRunning"}), 2u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         kOpenLine, "Halyard_SubscribeToSystemEvent handle=ok event=0 name=\"sim\" -> 0x00000000",
                         "Halyard_CallDispatch handle=ok call=1 callback=set context=set records=1 -> 0x00000000"}));
}

// The stand-in plays a system event to the subscription: SimRunning hears a
// "sim" event that falls due 300 ms after its subscription, at a later
// dispatch call, and not an event of another name.
TEST_F(DllProcess, SimRunningHearsASystemEventPlayedLater) {
  SetEnvironmentVariableA("HALYARD_STANDIN_SYSTEM_EVENTS", "simrate=0,Sim=0x1@300");
  EXPECT_EQ(Run({"SimRunning"}), 2u);
  const std::vector<Line> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].call, "Halyard_SubscribeToSystemEvent handle=ok event=0 name=\"sim\" -> 0x00000000");
  EXPECT_EQ(lines[2].call, "Halyard_CallDispatch handle=ok call=1 callback=set context=set records=0 -> 0x00000000");
  EXPECT_EQ(lines[3].call.rfind("Halyard_CallDispatch handle=ok call=", 0), 0u) << lines[3].call;
  EXPECT_NE(lines[3].call.find(" records=1 "), std::string::npos) << lines[3].call;
  EXPECT_GE(lines[3].tick - lines[1].tick + 16, 300u);  // 16: a tick of the clock

  DeleteFileA(log_.c_str());
  SetEnvironmentVariableA("HALYARD_STANDIN_SYSTEM_EVENTS", "sim=0");
  EXPECT_EQ(Run({"SimRunning"}), 1u);  // "stopped", at the first dispatch
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         kOpenLine, "Halyard_SubscribeToSystemEvent handle=ok event=0 name=\"sim\" -> 0x00000000",
                         "Halyard_CallDispatch handle=ok call=1 callback=set context=set records=1 -> 0x00000000"}));
}

// WaitFor through the platform library: the wake event it was given at the
// Open ends the wait as soon as the event falls due (300 ms into 20 s), and a
// wait for an event that never comes ends at its time with 1.
TEST_F(DllProcess, WaitForEndsAtTheEventOrAtItsTime) {
  SetEnvironmentVariableA("HALYARD_STANDIN_SYSTEM_EVENTS", "FlightLoaded=1@300");
  const DWORD start = GetTickCount();
  EXPECT_EQ(Run({"WaitFor", "FlightLoaded", "20000"}), 0u);
  EXPECT_LT(GetTickCount() - start, 10000u);
  std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "Halyard_Open name=\"Brindlewave\" window=0 message=0 event=set section=0 -> 0x00000000");
  EXPECT_EQ(calls[1], "Halyard_SubscribeToSystemEvent handle=ok event=11 name=\"FlightLoaded\" -> 0x00000000");
  EXPECT_NE(calls[calls.size() - 2].find(" records=1 "), std::string::npos) << calls[calls.size() - 2];
  EXPECT_EQ(calls.back(), "Halyard_Close handle=ok -> 0x00000000");

  DeleteFileA(log_.c_str());
  EXPECT_EQ(Run({"WaitFor", "Never", "300"}), 1u);
  EXPECT_EQ(Calls().back(), "Halyard_Close handle=ok -> 0x00000000");
  DeleteFileA(log_.c_str());
  EXPECT_EQ(Run({"WaitFor", "Never", "-1"}), 2u);
  EXPECT_TRUE(Calls().empty());
}

// Watch in a session through the platform library: the event's line follows
// the answer, with the id taken after the Event name's.
TEST_F(DllProcess, SessionWatchWritesTheEventsLine) {
  SetEnvironmentVariableA("HALYARD_STANDIN_SYSTEM_EVENTS", "Pause=1@100");
  test_support::SessionProcess session;
  ASSERT_TRUE(session.Start(BesideTestProgram("brindlewave-dll.exe"), ""));
  ASSERT_TRUE(session.Write("Event GEAR_UP\nWatch Pause\n"));
  const std::vector<std::string> expected = {"{\"line\":1,\"command\":\"Event\",\"sent\":true,\"code\":0}",
                                             "{\"line\":2,\"command\":\"Watch\",\"sent\":true,\"code\":0}",
                                             "{\"watch\":\"Pause\",\"data\":1}"};
  for (const std::string& want : expected) {
    std::string got;
    ASSERT_TRUE(session.NextAnswer(20000, &got)) << "expected " << want;
    EXPECT_EQ(got, want);
  }
  session.CloseInput();
  DWORD code = 99;
  ASSERT_TRUE(session.WaitExit(20000, &code));
  EXPECT_EQ(code, 0u);
  const std::vector<std::string> calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "Halyard_SubscribeToSystemEvent handle=ok event=12 name=\"Pause\" -> 0x00000000"),
            calls.end());
}

TEST_F(DllProcess, SimRunningWithoutAnswerExitsWithOneAfterTheWindow) {
  EXPECT_EQ(Run({"SimRunning"}), 1u);
  std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], "Halyard_CallDispatch handle=ok call=1 callback=set context=set records=0 -> 0x00000000");
}

TEST_F(DllProcess, RefusedSubscriptionExitsWithZero) {
  SetEnvironmentVariableA("HALYARD_STANDIN_SUBSCRIBE_RESULT", "0x80004005");
  EXPECT_EQ(Run({"SimRunning"}), 0u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         kOpenLine, "Halyard_SubscribeToSystemEvent handle=ok event=0 name=\"sim\" -> 0x80004005"}));
}

TEST_F(DllProcess, FailedOpenExitsWithZeroAndCallsNothingElse) {
  SetEnvironmentVariableA("HALYARD_STANDIN_OPEN_RESULT", "0x80004005");
  EXPECT_EQ(Run({"LoadFlight", "C:\\a.flt"}), 0u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "Halyard_Open name=\"Brindlewave\" window=0 message=0 event=0 section=0 -> 0x80004005"}));
}

TEST_F(DllProcess, WrongArgumentCountOpensNothing) {
  EXPECT_EQ(Run({}), 0u);
  EXPECT_EQ(Run({"com1", "1", "2", "3"}), 0u);
  EXPECT_TRUE(Calls().empty());
}

// Event NAME [VALUE] over the platform library: client event 11 mapped to
// NAME, the value transmitted, and the close at once (no text, no wait).
TEST_F(DllProcess, EventMapsElevenTransmitsAndClosesAtOnce) {
  EXPECT_EQ(Run({"Event", "COM_RADIO_SET", "0x11830"}), 0u);
  const std::vector<Line> lines = Lines();
  std::vector<std::string> calls;
  for (const Line& l : lines) calls.push_back(l.call);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       kOpenLine,
                       "Halyard_MapClientEventToSimEvent handle=ok event=11 name=\"COM_RADIO_SET\" -> 0x00000000",
                       "Halyard_TransmitClientEvent handle=ok object=0 event=11 data=0x00011830 group=1 flags=0x10 -> "
                       "0x00000000",
                       "Halyard_Close handle=ok -> 0x00000000",
                   }));
  ASSERT_EQ(lines.size(), 4u);
  // Not the five seconds of a text (a wide bound for a loaded machine).
  EXPECT_LT(lines[3].tick - lines[2].tick, 3000u);
}

TEST_F(DllProcess, EventExitCodes) {
  // Refused arguments: no call reaches the library.
  EXPECT_EQ(Run({"Event", "COM RADIO SET"}), 2u);
  EXPECT_EQ(Run({"Event", "COM_RADIO_SET", "118.30"}), 2u);
  EXPECT_TRUE(Calls().empty());
  SetEnvironmentVariableA("HALYARD_STANDIN_OPEN_RESULT", "0x80004005");
  EXPECT_EQ(Run({"Event", "COM_RADIO_SET"}), 1u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "Halyard_Open name=\"Brindlewave\" window=0 message=0 event=0 section=0 -> 0x80004005"}));
}

// The stand-in's line for a text call: its bytes and the terminating zero, hex.
std::string TextCall(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : text + std::string(1, '\0')) {
    hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return "Halyard_Text handle=ok type=0x101 duration=5.0 event=0 size=" + std::to_string(text.size() + 1) +
         " text=" + hex + " -> 0x00000000";
}

TEST_F(DllProcess, SessionKeepsOneConnectionAndMapsEachEventOnce) {
  SetEnvironmentVariableA("HALYARD_STANDIN_RECORDS", "180000000b0000000400000000000000000000000100000000");
  ASSERT_NO_FATAL_FAILURE(
      RunSession("SimRunning\nSimRunning\ncom1 11830 118.30\r\ncom1 12150 121.50\n\nvor1 270\n",
                 {
                     "{\"line\":1,\"command\":\"SimRunning\",\"sent\":true,\"code\":2,\"sim\":\"running\"}",
                     "{\"line\":2,\"command\":\"SimRunning\",\"sent\":true,\"code\":2,\"sim\":\"running\"}",
                     "{\"line\":3,\"command\":\"com1\",\"sent\":true,\"code\":0}",
                     "{\"line\":4,\"command\":\"com1\",\"sent\":true,\"code\":0}",
                     "{\"line\":6,\"command\":\"vor1\",\"sent\":true,\"code\":0}",
                 }));

  // The stand-in records only the dispatch call that hands records over (the
  // first); the others, while the session waits for input too, go unseen.
  const std::vector<std::string> calls = Calls();
  EXPECT_EQ(calls, (std::vector<std::string>{
                       kSessionOpenLine,
                       "Halyard_SubscribeToSystemEvent handle=ok event=0 name=\"sim\" -> 0x00000000",
                       "Halyard_CallDispatch handle=ok call=1 callback=set context=set records=1 -> 0x00000000",
                       "Halyard_MapClientEventToSimEvent handle=ok event=1 name=\"COM_RADIO_SET\" -> 0x00000000",
                       "Halyard_TransmitClientEvent handle=ok object=0 event=1 data=0x00011830 group=1 flags=0x10 -> "
                       "0x00000000",
                       TextCall("Tuning COM 1 to 118.30..."),
                       "Halyard_TransmitClientEvent handle=ok object=0 event=1 data=0x00012150 group=1 flags=0x10 -> "
                       "0x00000000",
                       TextCall("Tuning COM 1 to 121.50..."),
                       "Halyard_MapClientEventToSimEvent handle=ok event=5 name=\"VOR1_SET\" -> 0x00000000",
                       "Halyard_TransmitClientEvent handle=ok object=0 event=5 data=0x0000010e group=1 flags=0x10 -> "
                       "0x00000000",
                       TextCall("Course on VOR 1 will be set to 270"),
                       "Halyard_Close handle=ok -> 0x00000000",
                   }));
}

TEST_F(DllProcess, SessionMapsEachEventNameOnce) {
  test_support::SessionProcess session;
  ASSERT_TRUE(session.Start(BesideTestProgram("brindlewave-dll.exe"), ""));
  ASSERT_TRUE(
      session.Write("Event COM_RADIO_SET 0x11830\nEvent VOR1_SET -5\nEvent COM_RADIO_SET 0x12150\nEvent x y\n"));
  session.CloseInput();
  const std::vector<std::string> expected_answers = {
      "{\"line\":1,\"command\":\"Event\",\"sent\":true,\"code\":0}",
      "{\"line\":2,\"command\":\"Event\",\"sent\":true,\"code\":0}",
      "{\"line\":3,\"command\":\"Event\",\"sent\":true,\"code\":0}",
      "{\"line\":4,\"command\":\"Event\",\"sent\":false,\"code\":2,\"error\":\"line refused: event value must be a "
      "decimal number from -2147483648 to 4294967295 or 0x and 1 to 8 hexadecimal digits\"}",
  };
  for (const std::string& want : expected_answers) {
    std::string got;
    ASSERT_TRUE(session.NextAnswer(20000, &got)) << "expected " << want;
    EXPECT_EQ(got, want);
  }
  DWORD code = 99;
  ASSERT_TRUE(session.WaitExit(20000, &code));
  EXPECT_EQ(code, 0u);
  // The session's dispatch calls (before a later command, while it waits for
  // input) come when they come: left out.
  std::vector<std::string> calls = Calls();
  calls.erase(std::remove_if(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("Halyard_CallDispatch ", 0) == 0; }),
              calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{
                       kSessionOpenLine,
                       "Halyard_MapClientEventToSimEvent handle=ok event=11 name=\"COM_RADIO_SET\" -> 0x00000000",
                       "Halyard_TransmitClientEvent handle=ok object=0 event=11 data=0x00011830 group=1 flags=0x10 -> "
                       "0x00000000",
                       "Halyard_MapClientEventToSimEvent handle=ok event=12 name=\"VOR1_SET\" -> 0x00000000",
                       "Halyard_TransmitClientEvent handle=ok object=0 event=12 data=0xfffffffb group=1 flags=0x10 -> "
                       "0x00000000",
                       "Halyard_TransmitClientEvent handle=ok object=0 event=11 data=0x00012150 group=1 flags=0x10 -> "
                       "0x00000000",
                       "Halyard_Close handle=ok -> 0x00000000",
                   }));
}

TEST_F(DllProcess, SessionWithoutTheLibrarysConnectionAnswersEachCommandWithAnError) {
  SetEnvironmentVariableA("HALYARD_STANDIN_OPEN_RESULT", "0x80004005");
  ASSERT_NO_FATAL_FAILURE(
      RunSession("Message a\nSimRunning\n",
                 {"{\"line\":1,\"command\":\"Message\",\"sent\":false,\"code\":0,\"error\":\"no connection\"}",
                  "{\"line\":2,\"command\":\"SimRunning\",\"sent\":false,\"code\":0,\"error\":\"no connection\"}"}));
  const std::string failed_open =
      "Halyard_Open name=\"Brindlewave\" window=0 message=0 event=set section=0 -> 0x80004005";
  EXPECT_EQ(Calls(), (std::vector<std::string>{failed_open, failed_open}));
}

}  // namespace
