// How long a pipe attempt on another machine waits for the pipe to open. The
// opener stands in for CreateFileA (no other machine is ever named to the
// system): it waits as the system waits for a machine that is off, then, if
// let go, opens a pipe served in this process. The attempt fails at the 5 s
// bound and cancels the open; a handle the opener still gets afterwards is
// closed by the opening thread.
#include <windows.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client/core/allocation.h"
#include "client/win/bounded_pipe_open.h"
#include "connection_checks.h"
#include "open_environment.h"

namespace opening_test {
namespace {

using halyard::Connection;
using halyard::OpenAttemptOutcome;
using halyard::OpenConnection;
using halyard::OpenStatus;

constexpr char kMachine[] = "BWNOSUCHHOST";
// A pipe on another machine gets 5 s to open.
constexpr double kBoundMs = 5000.0;

// Opens the pipe at `local_path` in place of the remote path it is given,
// after waiting for the "machine" as chosen.
struct RemoteOpener {
  enum class Wait {
    None,         // at once, after delay_ms
    Cancellable,  // a synchronous read that CancelSynchronousIo ends (or, after 12 s, a byte)
    Event,        // until `let_go` is set (at most 12 s), which no cancel ends
  };
  Wait wait = Wait::None;
  DWORD delay_ms = 0;
  std::string local_path;
  std::string path_given;
  HANDLE let_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  volatile LONG finished = 0;
  DWORD wait_error = ERROR_SUCCESS;  // how a cancellable wait ended
  HANDLE opened = INVALID_HANDLE_VALUE;

  RemoteOpener() { CreatePipe(&read_end, &write_end, nullptr, 0); }
  RemoteOpener(const RemoteOpener&) = delete;
  RemoteOpener& operator=(const RemoteOpener&) = delete;
  ~RemoteOpener() {
    // Whatever still waits is let go, and given the time to end.
    SetEvent(let_go);
    DWORD written = 0;
    if (finished == 0) WriteFile(write_end, "x", 1, &written, nullptr);
    WaitUntil([&] { return finished != 0; });
    CloseHandle(let_go);
    CloseHandle(read_end);
    CloseHandle(write_end);
  }

  static HANDLE Open(const char* path, void* context) {
    RemoteOpener* self = static_cast<RemoteOpener*>(context);
    self->path_given = path;
    if (self->wait == Wait::Cancellable) {
      char byte;
      DWORD read = 0;
      self->wait_error = ReadFile(self->read_end, &byte, 1, &read, nullptr) ? ERROR_SUCCESS : GetLastError();
      if (self->wait_error == ERROR_OPERATION_ABORTED) {
        InterlockedExchange(&self->finished, 1);
        SetLastError(ERROR_OPERATION_ABORTED);
        return INVALID_HANDLE_VALUE;
      }
    } else if (self->wait == Wait::Event) {
      WaitForSingleObject(self->let_go, 12000);
    }
    // A scripted time for the machine to answer, not a wait for anything.
    if (self->delay_ms != 0) Sleep(self->delay_ms);
    HANDLE pipe = CreateFileA(self->local_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    const DWORD error = GetLastError();
    self->opened = pipe;
    InterlockedExchange(&self->finished, 1);
    SetLastError(error);
    return pipe;
  }
};

class OpenRemotePipeTest : public OpenEnvironment {
 protected:
  void SetUp() override {
    OpenEnvironment::SetUp();
    blocks_before_ = halyard::LiveBlockCount();
    ASSERT_TRUE(server_.Listen());
    opener_.local_path = server_.pipe_path();
    halyard::OpenSeams seams;
    seams.pipe_opener = &RemoteOpener::Open;
    seams.pipe_opener_context = &opener_;
    UseSeams(seams);
    WriteConfig(std::string("[Halyard]\r\nProtocol=Pipe\r\nAddress=") + kMachine + "\r\nPort=" + pipe_name_ + "\r\n");
  }

  std::string RemotePath() const { return std::string("\\\\") + kMachine + "\\pipe\\" + pipe_name_; }

  // The one attempt failed at the bound, and nothing else was tried.
  void ExpectFailedAtTheBound() {
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].kind, OpenAttemptKind::Pipe);
    EXPECT_EQ(attempts[0].pipe_path, RemotePath());
    EXPECT_EQ(outcomes[0], OpenAttemptOutcome::Failed);
    EXPECT_EQ(errors[0], static_cast<uint32_t>(ERROR_TIMEOUT));
    // The 5 s bound, not the system's time for a machine that is off; the
    // upper figure only tells the two apart on a loaded machine.
    EXPECT_GE(attempt_ms[0], kBoundMs - 20.0);
    EXPECT_LT(attempt_ms[0], kBoundMs + 4000.0);
    EXPECT_EQ(opener_.path_given, RemotePath());
    ExpectNothingLeft();
  }

  const std::string pipe_name_ = test_support::UniqueName("bw-remote-pipe");
  LoopbackServer server_{LoopbackKind::Pipe, PipeAt(LocalPipePath(pipe_name_))};
  RemoteOpener opener_;
  int32_t blocks_before_ = 0;
};

TEST_F(OpenRemotePipeTest, AMachineThatDoesNotAnswerEndsTheAttemptAtTheBoundAndTheOpenIsCancelled) {
  opener_.wait = RemoteOpener::Wait::Cancellable;
  // The system's own time for a machine that is off, should nothing cancel
  // the wait.
  std::thread system_gives_up([&] {
    if (WaitForSingleObject(opener_.let_go, 12000) == WAIT_TIMEOUT) {
      DWORD written = 0;
      WriteFile(opener_.write_end, "x", 1, &written, nullptr);
    }
  });
  Connection* connection = nullptr;
  EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
  EXPECT_EQ(connection, nullptr);
  ExpectFailedAtTheBound();
  // The opening thread's wait was cancelled, not waited out.
  EXPECT_TRUE(WaitUntil([&] { return opener_.finished != 0; }, 2000));
  EXPECT_EQ(opener_.wait_error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_TRUE(WaitUntil([&] { return halyard::LiveBlockCount() == blocks_before_; }));
  SetEvent(opener_.let_go);
  system_gives_up.join();
}

TEST_F(OpenRemotePipeTest, AHandleOpenedAfterTheBoundIsClosedByTheOpeningThread) {
  opener_.wait = RemoteOpener::Wait::Event;
  Connection* connection = nullptr;
  EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
  EXPECT_EQ(connection, nullptr);
  ExpectFailedAtTheBound();
  EXPECT_EQ(halyard::LiveBlockCount(), blocks_before_ + 1);  // shared with the opening thread

  // The machine answers late: the pipe opens, and the opening thread, whose
  // attempt has gone, closes it again.
  SetEvent(opener_.let_go);
  ASSERT_TRUE(server_.WaitClient(5000));
  EXPECT_TRUE(WaitUntil([&] { return opener_.finished != 0; }));
  EXPECT_NE(opener_.opened, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(server_.SeesClientGone(5000));
  EXPECT_TRUE(WaitUntil([&] { return halyard::LiveBlockCount() == blocks_before_; }));
}

// A machine that answers within the 5 s, soon or after a few seconds (a
// machine waking up, a slow network).
class OpenRemotePipeInTime : public OpenRemotePipeTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(OpenRemotePipeInTime, AMachineThatAnswersWithinTheBoundConnects) {
  opener_.delay_ms = GetParam();
  Connection* connection = nullptr;
  ASSERT_EQ(OpenConnection(&connection, 0), OpenStatus::Connected);
  ASSERT_NE(connection, nullptr);
  ASSERT_TRUE(server_.WaitClient(5000));
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(outcomes[0], OpenAttemptOutcome::Connected);
  EXPECT_GE(attempt_ms[0], GetParam() - 10.0);
  EXPECT_EQ(opener_.path_given, RemotePath());
  ExpectReadPendingAndNothingSent(connection, server_);
  CloseAndExpectNothingLeft(connection);
}

INSTANTIATE_TEST_SUITE_P(AnswerAfter, OpenRemotePipeInTime, ::testing::Values(300, 1000, 4000),
                         [](const ::testing::TestParamInfo<DWORD>& param_info) {
                           return std::to_string(param_info.param) + "Ms";
                         });

TEST_F(OpenRemotePipeTest, ALocalPipeOpensOnTheCallersThread) {
  WriteConfig("[Halyard]\r\nProtocol=Pipe\r\nAddress=.\r\nPort=" + pipe_name_ + "\r\n");
  struct Seen {
    DWORD thread = 0;
    std::string path;
    RemoteOpener* opener;
  } seen{0, "", &opener_};
  halyard::OpenSeams seams;
  seams.pipe_opener = [](const char* path, void* context) {
    Seen* s = static_cast<Seen*>(context);
    s->thread = GetCurrentThreadId();
    return RemoteOpener::Open(path, s->opener);
  };
  seams.pipe_opener_context = &seen;
  UseSeams(seams);
  Connection* connection = nullptr;
  ASSERT_EQ(OpenConnection(&connection, 0), OpenStatus::Connected);
  EXPECT_EQ(seen.thread, GetCurrentThreadId());
  EXPECT_EQ(opener_.path_given, server_.pipe_path());
  CloseAndExpectNothingLeft(connection);
}

}  // namespace
}  // namespace opening_test
