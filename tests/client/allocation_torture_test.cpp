// The front end's commands run in process against a peer served by the test,
// with the client's n-th allocation refused, for n = 1, 2, 3 ... until a run
// asks for fewer than n allocations. Every run must end: no crash, no hang, no
// object or handle left behind, every result one that the operation may give,
// the exit code the one that the results call for, and every message that an
// operation reported as handed over reaching the peer. Each run is printed:
// which allocation was refused and what it came to.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/core/allocation.h"
#include "client/win/client_state.h"
#include "client/core/wire.h"
#include "client/win/connection.h"
#include "frontend/clock.h"
#include "frontend/halyard_ops.h"
#include "frontend/one_command.h"
#include "tests/support/client_messages.h"
#include "tests/support/config_places.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/fake_halyard.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process_handles.h"
#include "tests/support/wait_until.h"

namespace {

using test_support::AllocationCall;
using test_support::Bytes;
using test_support::FailingAllocations;
using test_support::LoopbackKind;
using test_support::LoopbackOptions;
using test_support::LoopbackServer;
using test_support::WaitUntil;

constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007Au);
constexpr HRESULT kAbort = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);

// The simulator state the peer reports to the probe: exit code 3.
constexpr uint32_t kSimState = 2;
// More than any run asks for; a run that reaches it never ends its loop.
constexpr uint32_t kMaxRuns = 64;

std::string StatusName(HRESULT status) {
  switch (status) {
    case kOk:
      return "S_OK";
    case kFail:
      return "E_FAIL";
    case kInvalidArg:
      return "E_INVALIDARG";
    case kAbort:
      return "E_ABORT";
    case kOutOfMemory:
      return "E_OUTOFMEMORY";
  }
  char text[16];
  snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  return text;
}

// A status a closed channel records: a bad size word, no memory for a
// received message, or the transport's failure as an NT status.
bool IsCloseStatus(HRESULT status) {
  return status == kAbort || status == kOutOfMemory || (static_cast<uint32_t>(status) & 0xC0000000u) == 0xC0000000u;
}

// The results each operation may give.
bool Allowed(const std::string& operation, HRESULT status) {
  if (operation.compare(0, 5, "Close") == 0) return status == kOk;
  if (status == kOk || status == kFail || IsCloseStatus(status)) return true;
  if (operation == "Open") return status == kInvalidArg || status == kInsufficientBuffer;
  if (operation == "CallDispatch") return false;
  return status == kInsufficientBuffer;  // the message operations
}

// The message type each message operation sends.
uint32_t MessageTypeOf(const std::string& operation) {
  if (operation == "Open") return test_support::kOpen;
  if (operation == "Map") return test_support::kMapClientEventToSimEvent;
  if (operation == "Transmit") return test_support::kTransmitClientEvent;
  if (operation == "Subscribe") return test_support::kSubscribeToSystemEvent;
  if (operation == "FlightLoad") return test_support::kFlightLoad;
  if (operation == "FlightPlanLoad") return test_support::kFlightPlanLoad;
  if (operation == "Text") return test_support::kText;
  return 0;
}

// What one run of a command came to.
struct CommandRun {
  std::vector<std::pair<std::string, HRESULT>> results;  // in call order
  bool answered = false;                                 // the probe was handed the "sim" event
  int exit_code = -1;
  std::vector<uint32_t> sent;  // message types the peer read, in order
  std::vector<AllocationCall> allocations;
  int32_t blocks_left = 0;  // the client's live blocks after the run, less before
};

// The run in progress, for the operations below (a table of plain functions).
CommandRun* g_run = nullptr;
FailingAllocations* g_allocations = nullptr;
ConnectionHandle g_handle = nullptr;

HRESULT Record(const char* operation, HRESULT status) {
  g_run->results.emplace_back(operation, status);
  g_allocations->SetPhase("the front end");
  return status;
}

void Phase(const char* operation) { g_allocations->SetPhase(operation); }

HRESULT WINAPI TortureOpen(ConnectionHandle* handle, const char* name, HWND window, uint32_t message, HANDLE event,
                           uint32_t section) {
  Phase("Open");
  const HRESULT status = Halyard_Open(handle, name, window, message, event, section);
  g_handle = *handle;
  return Record("Open", status);
}

HRESULT WINAPI TortureClose(ConnectionHandle handle) {
  Phase("Close");
  const HRESULT status = Halyard_Close(handle);
  g_handle = nullptr;
  return Record("Close", status);
}

struct Forward {
  DispatchCallback callback;
  void* context;
};

void CALLBACK SeeRecord(const void* record, uint32_t size, void* context) {
  const Forward* forward = static_cast<const Forward*>(context);
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  if (size >= 24 && halyard::GetU32(bytes + 8) == halyard::kRecordIdEvent && halyard::GetU32(bytes + 16) == 0) {
    g_run->answered = true;
  }
  forward->callback(record, size, forward->context);
}

HRESULT WINAPI TortureCallDispatch(ConnectionHandle handle, DispatchCallback callback, void* context) {
  Phase("CallDispatch");
  Forward forward = {callback, context};
  return Record("CallDispatch", Halyard_CallDispatch(handle, &SeeRecord, &forward));
}

HRESULT WINAPI TortureSubscribe(ConnectionHandle handle, uint32_t event_id, const char* name) {
  Phase("Subscribe");
  return Record("Subscribe", Halyard_SubscribeToSystemEvent(handle, event_id, name));
}

HRESULT WINAPI TortureMap(ConnectionHandle handle, uint32_t event_id, const char* name) {
  Phase("Map");
  return Record("Map", Halyard_MapClientEventToSimEvent(handle, event_id, name));
}

HRESULT WINAPI TortureTransmit(ConnectionHandle handle, uint32_t object_id, uint32_t event_id, uint32_t data,
                               uint32_t group_id, uint32_t flags) {
  Phase("Transmit");
  return Record("Transmit", Halyard_TransmitClientEvent(handle, object_id, event_id, data, group_id, flags));
}

HRESULT WINAPI TortureFlightLoad(ConnectionHandle handle, const char* file_name) {
  Phase("FlightLoad");
  return Record("FlightLoad", Halyard_FlightLoad(handle, file_name));
}

HRESULT WINAPI TortureFlightPlanLoad(ConnectionHandle handle, const char* file_name) {
  Phase("FlightPlanLoad");
  return Record("FlightPlanLoad", Halyard_FlightPlanLoad(handle, file_name));
}

HRESULT WINAPI TortureText(ConnectionHandle handle, uint32_t text_type, float duration, uint32_t event_id,
                           uint32_t text_size, const void* text) {
  Phase("Text");
  return Record("Text", Halyard_Text(handle, text_type, duration, event_id, text_size, text));
}

const HalyardOps kTortureOps = {
    &TortureOpen,     &TortureClose,      &TortureCallDispatch,   &TortureSubscribe, &TortureMap,
    &TortureTransmit, &TortureFlightLoad, &TortureFlightPlanLoad, &TortureText,
};

struct Scenario {
  const char* name;
  LoopbackKind transport;
  std::vector<std::string> arguments;  // after the program name
  bool probe;                          // SimRunning: the peer answers
  uint32_t long_record;                // > 0: a record of that size goes first
  uint32_t flood_records;              // > 0: that many 1000-byte records follow at once
};

constexpr uint32_t kFloodRecordSize = 1000;

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Reads one whole message of the client; false when none comes in time or
// the client has gone.
bool ReadMessage(LoopbackServer& server, DWORD timeout_ms, uint32_t* type) {
  uint8_t header[16];
  if (!server.Receive(header, sizeof header, timeout_ms)) return false;
  const uint32_t size = halyard::GetU32(header);
  *type = halyard::GetU32(header + 8);
  if (size <= sizeof header) return size == sizeof header;
  Bytes rest(size - sizeof header);
  return server.Receive(rest.data(), rest.size(), timeout_ms);
}

// Reads the client's messages until it has gone, after those read already.
void ReadUntilGone(LoopbackServer& server, std::vector<uint32_t>* types) {
  if (!server.WaitClient(0)) return;
  uint32_t type = 0;
  while (ReadMessage(server, 2000, &type)) types->push_back(type);
}

// Time passes without sleeping; the first sleep of a run is the peer's turn.
// For the probe it acts as the simulator: reads the client's messages up to
// the subscription, answers it, and waits (bounded) until the client has the
// answer queued or has closed the channel over it. A subscription that has
// not come (its flush could not copy it) gets no answer.
class PeerClock final : public FrontendClock {
 public:
  PeerClock(LoopbackServer& server, const Scenario& scenario) : server_(server), scenario_(scenario) {}
  uint32_t TickCount() override { return now_; }
  void Sleep(uint32_t milliseconds) override {
    now_ += milliseconds;
    if (served_) return;
    served_ = true;
    if (!scenario_.probe || g_handle == nullptr) return;
    g_allocations->SetPhase("the peer's answer");
    uint32_t type = 0;
    bool subscribed = false;
    while (!subscribed && ReadMessage(server_, 500, &type)) {
      g_run->sent.push_back(type);
      subscribed = type == test_support::kSubscribeToSystemEvent;
    }
    if (!subscribed) return;
    if (scenario_.long_record > 0) {
      std::vector<uint32_t> filler((scenario_.long_record - 12) / 4, 0x5A5A5A5Au);
      server_.Send(MakeRecord(2, filler));
    }
    if (scenario_.flood_records > 0) {
      // Sent in one go, so that reads find a whole 64 KiB waiting.
      const std::vector<uint32_t> filler((kFloodRecordSize - 12) / 4, 0x3C3C3C3Cu);
      const Bytes record = MakeRecord(2, filler);
      Bytes flood;
      for (uint32_t i = 0; i < scenario_.flood_records; ++i) flood.insert(flood.end(), record.begin(), record.end());
      server_.Send(flood);
    }
    server_.Send(EventRecord(0, kSimState));
    halyard::Connection* connection = reinterpret_cast<halyard::Connection*>(g_handle);
    const uint32_t records = 1 + (scenario_.long_record > 0 ? 1 : 0) + scenario_.flood_records;
    WaitUntil([&] { return connection->queued_received() >= records || connection->IsClosed(); });
  }

 private:
  LoopbackServer& server_;
  const Scenario& scenario_;
  uint32_t now_ = 1000;
  bool served_ = false;
};

std::string Config(const Scenario& scenario, const LoopbackServer& server, const std::string& pipe_name) {
  std::string text = "[Halyard]\r\n";
  if (scenario.transport == LoopbackKind::Pipe) {
    text += "Protocol=Pipe\r\nAddress=.\r\nPort=" + pipe_name + "\r\n";
  } else {
    text += "Protocol=IPv4\r\nAddress=127.0.0.1\r\nPort=" + server.port() + "\r\n";
  }
  if (scenario.long_record > 0) text += "MaxReceiveSize=" + std::to_string(scenario.long_record) + "\r\n";
  return text;
}

// The front end's exit code for what the operations returned.
int ExpectedExitCode(const Scenario& scenario, const CommandRun& run) {
  for (const auto& result : run.results) {
    if (result.first == "Open" && result.second < 0) return 0;
    if (result.first == "Subscribe" && result.second < 0) return 0;
  }
  if (!scenario.probe) return 0;
  return run.answered ? static_cast<int>(kSimState) + 1 : 1;
}

std::string Summary(const CommandRun& run) {
  // Repeated calls with the same result (the probe's dispatches) as one.
  std::string text;
  for (size_t i = 0; i < run.results.size();) {
    size_t same = i + 1;
    while (same < run.results.size() && run.results[same] == run.results[i]) ++same;
    if (!text.empty()) text += " ";
    text += run.results[i].first + "=" + StatusName(run.results[i].second);
    if (same - i > 1) text += " x" + std::to_string(same - i);
    i = same;
  }
  return text;
}

// The runner sends the output to a file, where the C library buffers it: each
// line is pushed out as it is printed, so that a run that never ends shows
// which one it is (the one after the last line).
void Flush() { fflush(stdout); }

class AllocationTortureTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_support::NoConfigurationInDocuments());
    ASSERT_TRUE(folder_.created()) << folder_.path();
    ASSERT_TRUE(folder_.Enter()) << folder_.path();
  }
  void TearDown() override { folder_.Leave(); }

  // One run of the command against a fresh peer, refusing allocation
  // `fail_at` (0: none).
  CommandRun RunOnce(uint32_t fail_at) {
    const Scenario& scenario = GetParam();
    CommandRun run;
    const std::string pipe_name = test_support::UniqueName("bw-torture");
    LoopbackServer server(scenario.transport, scenario.transport == LoopbackKind::Pipe
                                                  ? test_support::PipeAt(test_support::LocalPipePath(pipe_name))
                                                  : LoopbackOptions());
    EXPECT_TRUE(server.Listen()) << GetLastError();
    EXPECT_TRUE(folder_.WriteConfig(Config(scenario, server, pipe_name)));

    std::vector<std::string> arguments = {"brindlewave-direct"};
    arguments.insert(arguments.end(), scenario.arguments.begin(), scenario.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);

    const int32_t blocks_before = halyard::LiveBlockCount();
    {
      FailingAllocations allocations(fail_at);
      g_run = &run;
      g_allocations = &allocations;
      g_handle = nullptr;
      PeerClock clock(server, scenario);
      run.exit_code = RunCommand(static_cast<int>(argv.size()), argv.data(), kTortureOps, clock);
      if (g_handle != nullptr) {
        // The probe leaves its connection to the end of the process; here
        // the process goes on, so the test closes it in its stead.
        allocations.SetPhase("Close at exit");
        run.results.emplace_back("Close at exit", Halyard_Close(g_handle));
        g_handle = nullptr;
      }
      g_allocations = nullptr;
      g_run = nullptr;
      // Every connection and channel object is gone once Close (or a failed
      // Open) has returned: no pool thread can allocate any more.
      run.allocations = allocations.Calls();
    }
    ReadUntilGone(server, &run.sent);
    run.blocks_left = halyard::LiveBlockCount() - blocks_before;
    return run;
  }

  // The checks that hold for every run.
  void Check(uint32_t fail_at, const CommandRun& run) {
    const Scenario& scenario = GetParam();
    const std::string where = "run n=" + std::to_string(fail_at) + ": " + Summary(run);
    EXPECT_EQ(halyard::LiveConnectionCount(), 0) << where;
    EXPECT_EQ(halyard::LiveChannelCount(), 0) << where;
    EXPECT_FALSE(halyard::SocketLibraryStarted()) << where;
    EXPECT_EQ(run.blocks_left, 0) << "blocks of the client never given back; " << where;
    ASSERT_FALSE(run.results.empty()) << where;
    EXPECT_EQ(run.results.front().first, "Open") << where;
    bool closed = false;
    std::vector<uint32_t> handed;
    for (const auto& result : run.results) {
      EXPECT_TRUE(Allowed(result.first, result.second))
          << result.first << " gave " << StatusName(result.second) << "; " << where;
      if (IsCloseStatus(result.second)) closed = true;
      if (result.second == kOk && MessageTypeOf(result.first) != 0) handed.push_back(MessageTypeOf(result.first));
    }
    EXPECT_EQ(run.exit_code, ExpectedExitCode(scenario, run)) << where;
    // A message reported as handed over reaches the peer, also one whose
    // flush could not copy it (the next flush takes it), unless the channel
    // has been closed since.
    if (!closed) {
      EXPECT_EQ(run.sent, handed) << where;
    }
  }

  test_support::ScratchFolder folder_{"bw-torture"};
};

TEST_P(AllocationTortureTest, EveryRefusedAllocationEndsCleanly) {
  const Scenario& scenario = GetParam();
  // A first run without refusals sets up what the process keeps (pool
  // threads, Windows Sockets' own state) and shows the command's success.
  const CommandRun clean = RunOnce(0);
  Check(0, clean);
  for (const auto& result : clean.results) EXPECT_EQ(result.second, kOk) << result.first;
  EXPECT_EQ(clean.exit_code, scenario.probe ? static_cast<int>(kSimState) + 1 : 0);
  printf("[%s] without refusals: %zu allocations; %s; exit %d\n", scenario.name, clean.allocations.size(),
         Summary(clean).c_str(), clean.exit_code);
  Flush();
  bool full_read_record = false;
  for (size_t i = 0; i < clean.allocations.size(); ++i) {
    printf("[%s]   allocation %zu: %s\n", scenario.name, i + 1, Describe(clean.allocations[i]).c_str());
    if (clean.allocations[i].site == halyard::AllocationSite::ReceivedRecord && clean.allocations[i].size >= 60000) {
      full_read_record = true;
    }
  }
  Flush();
  // A flood is read 64 KiB at a time, so the runs below refuse such a record.
  if (scenario.flood_records > 0) {
    EXPECT_TRUE(full_read_record);
  }

  // No SCOPED_TRACE here: its first use on a thread keeps a handle open.
  const long handles_before = test_support::ProcessHandleCount();
  ASSERT_GT(handles_before, 0);
  uint32_t fail_at = 1;
  for (; fail_at <= kMaxRuns; ++fail_at) {
    const CommandRun run = RunOnce(fail_at);
    Check(fail_at, run);
    EXPECT_EQ(test_support::ProcessHandleCount(), handles_before) << "after run n=" << fail_at;
    if (run.allocations.size() < fail_at) {
      // Nothing refused: the command as it runs without failures.
      for (const auto& result : run.results) EXPECT_EQ(result.second, kOk) << result.first;
      printf("[%s] n=%u: nothing refused (%zu allocations); %s; exit %d\n", scenario.name, fail_at,
             run.allocations.size(), Summary(run).c_str(), run.exit_code);
      Flush();
      break;
    }
    printf("[%s] n=%u: refused %s; %s; exit %d; %zu allocations\n", scenario.name, fail_at,
           Describe(run.allocations[fail_at - 1]).c_str(), Summary(run).c_str(), run.exit_code, run.allocations.size());
    Flush();
    if (HasFailure()) break;
  }
  EXPECT_LE(fail_at, kMaxRuns) << "the runs never stopped asking for allocations";
}

const Scenario kScenarios[] = {
    {"Com1OverPipe", LoopbackKind::Pipe, {"com1", "118", "118.00"}, false, 0, 0},
    {"Com1OverTcp4", LoopbackKind::Tcp4, {"com1", "118", "118.00"}, false, 0, 0},
    {"SimRunningOverPipe", LoopbackKind::Pipe, {"SimRunning"}, true, 0, 0},
    {"SimRunningOverTcp4", LoopbackKind::Tcp4, {"SimRunning"}, true, 0, 0},
    // A record longer than the first receive buffer makes it grow.
    {"SimRunningAfterLongRecordOverPipe",
     LoopbackKind::Pipe,
     {"SimRunning"},
     true,
     halyard::kChannelReceiveCapacity + 3000,
     0},
    // 256 records of 1000 bytes ahead of the answer: records of whole 64 KiB reads.
    {"SimRunningAfterFloodOverPipe", LoopbackKind::Pipe, {"SimRunning"}, true, 0, 256},
    {"SimRunningAfterFloodOverTcp4", LoopbackKind::Tcp4, {"SimRunning"}, true, 0, 256},
};

INSTANTIATE_TEST_SUITE_P(Commands, AllocationTortureTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return param.param.name; });

}  // namespace
