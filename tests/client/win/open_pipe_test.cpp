// Pipe attempts of the Open sequence: a busy pipe is waited for, a pipe that
// stays busy ends the attempt after the wait, one that keeps turning busy
// ends it at the deadline, a configured pipe name that is cut or that leads
// out of the pipe namespace opens nothing, and a pipe whose first read fails
// at once is no connection.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/core/config.h"
#include "connection_checks.h"
#include "open_environment.h"

namespace opening_test {
namespace {

using halyard::ChannelKind;
using halyard::Connection;
using halyard::OpenAttemptOutcome;
using halyard::OpenConnection;
using halyard::OpenStatus;

class OpenPipeTest : public OpenEnvironment {
 protected:
  void SetUp() override {
    OpenEnvironment::SetUp();
    static int serial = 0;
    char name[80];
    snprintf(name, sizeof(name), "Brindlewave Opening\\busy-%lu-%d", GetCurrentProcessId(), ++serial);
    pipe_name_ = name;
  }

  // The attempts of an Open whose first pipe attempt failed and that found
  // nothing else: no registered ports, no default pipe.
  std::vector<RecordedAttempt> FallbackAfter(const RecordedAttempt& first) const {
    return {first,
            {OpenAttemptKind::IPv6, "::1", "", false, "", false},
            {OpenAttemptKind::IPv4, "127.0.0.1", "", false, "", false},
            {OpenAttemptKind::Pipe, ".", "", true, kDefaultPipePath, true}};
  }

  RecordedAttempt NamedPipeAttempt(const std::string& name, bool tried = true) const {
    return {OpenAttemptKind::Pipe, "", name, true, LocalPipePath(name).substr(0, 259), tried};
  }

  std::string pipe_name_;
};

// The one instance of the pipe is taken by another client.
struct BusyPipe {
  LoopbackServer server;
  HANDLE other_client = INVALID_HANDLE_VALUE;
  DWORD free_after_ms = 0;
  bool freed = false;
  bool next_client = false;

  explicit BusyPipe(const std::string& path) : server(LoopbackKind::Pipe, PipeAt(path)) {}
  ~BusyPipe() {
    if (other_client != INVALID_HANDLE_VALUE) CloseHandle(other_client);
  }
  bool Occupy() {
    if (!server.Listen()) return false;
    other_client = CreateFileA(server.pipe_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    return other_client != INVALID_HANDLE_VALUE && server.WaitClient(2000);
  }
  // On another thread: after a while the server drops the other client and
  // waits for the next one. (Dropped first: a client that merely closes its
  // end could let the next client in before the server disconnects it.) The
  // thread stays until that client comes, since leaving would cancel the wait
  // that it issued.
  static DWORD WINAPI FreeLater(void* context) {
    auto* self = static_cast<BusyPipe*>(context);
    Sleep(self->free_after_ms);
    self->freed = self->server.Relisten();
    CloseHandle(self->other_client);
    self->other_client = INVALID_HANDLE_VALUE;
    self->next_client = self->freed && self->server.WaitClient(10000);
    return 0;
  }
};

TEST_F(OpenPipeTest, BusyPipeIsWaitedFor) {
  WriteConfig("[Halyard]\nPort=" + pipe_name_ + "\n");
  BusyPipe pipe(LocalPipePath(pipe_name_));
  ASSERT_TRUE(pipe.Occupy());
  // The open finds the pipe busy: it is still busy on the first try.
  HANDLE probe = CreateFileA(pipe.server.pipe_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
  EXPECT_EQ(probe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);

  pipe.free_after_ms = 300;
  HANDLE freer = CreateThread(nullptr, 0, &BusyPipe::FreeLater, &pipe, 0, nullptr);
  ASSERT_NE(freer, nullptr);
  Connection* connection = nullptr;
  const DWORD start = GetTickCount();
  const OpenStatus status = OpenConnection(&connection, 0);
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(WaitForSingleObject(freer, 10000), WAIT_OBJECT_0);
  CloseHandle(freer);
  ASSERT_TRUE(pipe.freed);

  EXPECT_EQ(attempts, std::vector<RecordedAttempt>{NamedPipeAttempt(pipe_name_)});
  EXPECT_GE(elapsed, 250u);
  ASSERT_EQ(status, OpenStatus::Connected);
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(pipe.next_client);
  ExpectReadPendingAndNothingSent(connection, pipe.server);
  CloseAndExpectNothingLeft(connection);
}

TEST_F(OpenPipeTest, PipeThatStaysBusyFailsAfterTheWait) {
  WriteConfig("[Halyard]\nPort=" + pipe_name_ + "\n");
  BusyPipe pipe(LocalPipePath(pipe_name_));
  ASSERT_TRUE(pipe.Occupy());

  Connection* connection = nullptr;
  const DWORD start = GetTickCount();
  EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(attempts, FallbackAfter(NamedPipeAttempt(pipe_name_)));
  // One wait of 5 s (none of the attempts opened anything, so none pauses
  // after it); not forever.
  EXPECT_GE(elapsed, 4900u);
  EXPECT_LT(elapsed, 30000u);
  ExpectNothingLeft();
}

// "..\" in a pipe name walks out of the pipe namespace to a file on disk.
// Whatever opens there is not a pipe: the attempt fails and the file is left
// as it was (not written to, not held open).
TEST_F(OpenPipeTest, PipeNameLeadingToAFileOpensNothing) {
  const std::string target = current_folder() + "\\not-a-pipe.bin";
  const std::string content = "simulator data that must survive";
  {
    HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    CloseHandle(file);
  }
  const std::string name = "..\\" + target;
  WriteConfig("[Halyard]\nPort=" + name + "\n");

  Connection* connection = nullptr;
  EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
  EXPECT_EQ(connection, nullptr);
  if (connection != nullptr) connection->Teardown();
  EXPECT_EQ(attempts, FallbackAfter(NamedPipeAttempt(name)));
  ExpectNothingLeft();

  char read_back[128] = {};
  DWORD read = 0;
  HANDLE file = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the file is still held open";
  EXPECT_TRUE(ReadFile(file, read_back, sizeof(read_back), &read, nullptr));
  CloseHandle(file);
  EXPECT_EQ(std::string(read_back, read), content);
  EXPECT_TRUE(DeleteFileA(target.c_str()));
}

// "\\.\pipe\" and a name of 250 characters fill the 259 characters of a pipe
// path: such a name is opened. One character more would be cut to the name of
// another pipe (served here): nothing is opened.
TEST_F(OpenPipeTest, PipePathMustFit) {
  char prefix[64];
  snprintf(prefix, sizeof(prefix), "bw-opening-%lu-", GetCurrentProcessId());
  const std::string fitting = prefix + std::string(250 - strlen(prefix), 'x');
  const std::string too_long = fitting + "y";
  LoopbackServer server(LoopbackKind::Pipe, PipeAt(LocalPipePath(fitting)));
  ASSERT_TRUE(server.Listen());

  WriteConfig("[Halyard]\nPort=" + too_long + "\n");
  Connection* connection = nullptr;
  EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
  EXPECT_EQ(connection, nullptr);
  if (connection != nullptr) connection->Teardown();
  EXPECT_EQ(attempts, FallbackAfter(NamedPipeAttempt(too_long, false)));
  EXPECT_FALSE(server.WaitClient(0));
  ExpectNothingLeft();

  attempts.clear();
  WriteConfig("[Halyard]\nPort=" + fitting + "\n");
  ASSERT_EQ(OpenConnection(&connection, 0), OpenStatus::Connected);
  EXPECT_EQ(attempts, std::vector<RecordedAttempt>{NamedPipeAttempt(fitting)});
  EXPECT_TRUE(server.WaitClient(2000));
  ExpectReadPendingAndNothingSent(connection, server);
  CloseAndExpectNothingLeft(connection);
}

// Pipe names that lead out of the pipe namespace, or to another pipe than the
// one they name, are refused before anything is opened: the attempt fails
// with ERROR_INVALID_NAME, not with what opening the path gives (a file held
// without sharing would give a sharing violation; the served pipe would see
// a client).
struct HostileName {
  const char* name;
  const char* address;
  const char* port;  // {file}: a file of the test; {pipe}: a pipe it serves
};

void PrintTo(const HostileName& c, std::ostream* out) { *out << c.name; }

const HostileName kHostileNames[] = {
    {"DotDotToAFile", "", "..\\{file}"},      {"DotDotToAnotherPipe", "", "elsewhere\\..\\{pipe}"},
    {"DotSegment", "", ".\\{pipe}"},          {"SlashSeparators", "", "elsewhere/../{pipe}"},
    {"Colon", "", "{pipe}:stream"},           {"DotDotMachine", "..", "{pipe}"},
    {"MachineWithSlash", "./pipe", "{pipe}"},
};

class OpenHostilePipeNameTest : public OpenPipeTest, public ::testing::WithParamInterface<HostileName> {};

TEST_P(OpenHostilePipeNameTest, IsRefusedBeforeAnythingIsOpened) {
  const std::string target = current_folder() + "\\held.bin";
  HANDLE held = CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  LoopbackServer server(LoopbackKind::Pipe, PipeAt(LocalPipePath(pipe_name_)));
  ASSERT_TRUE(server.Listen());

  std::string port = GetParam().port;
  const struct {
    const char* key;
    const std::string& value;
  } fields[] = {{"{file}", target}, {"{pipe}", pipe_name_}};
  for (const auto& field : fields) {
    const size_t at = port.find(field.key);
    if (at != std::string::npos) port.replace(at, strlen(field.key), field.value);
  }
  WriteConfig(std::string("[Halyard]\nAddress=") + GetParam().address + "\nPort=" + port + "\n");

  Connection* connection = nullptr;
  EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
  if (connection != nullptr) connection->Teardown();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(outcomes[0], OpenAttemptOutcome::Failed);
  EXPECT_EQ(errors[0], static_cast<uint32_t>(ERROR_INVALID_NAME));
  EXPECT_FALSE(server.WaitClient(0));
  ExpectNothingLeft();
  CloseHandle(held);
  EXPECT_TRUE(DeleteFileA(target.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Names, OpenHostilePipeNameTest, ::testing::ValuesIn(kHostileNames),
                         [](const ::testing::TestParamInfo<HostileName>& param_info) { return param_info.param.name; });

// The server's end is gone before the first read is issued: the read fails
// at once, so the connect fails with the read's error, and the Open sequence
// takes that as a failed attempt.
TEST_F(OpenPipeTest, FirstReadThatFailsAtOnceFailsTheConnect) {
  HANDLE client = INVALID_HANDLE_VALUE;
  {
    LoopbackServer server(LoopbackKind::Pipe, PipeAt(LocalPipePath(pipe_name_)));
    ASSERT_TRUE(server.Listen());
    client = CreateFileA(server.pipe_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(server.WaitClient(2000));
  }
  Connection* connection = Connection::Create(ChannelKind::PipeChannel);
  ASSERT_NE(connection, nullptr);
  SetLastError(0);
  EXPECT_FALSE(connection->FinishConnect(client, halyard::kDefaultMaxReceiveSize, false));
  const DWORD error = GetLastError();
  EXPECT_TRUE(error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) << error;
  EXPECT_TRUE(connection->IsClosed());
  connection->Teardown();
  ExpectNothingLeft();
}

// Another client takes the one instance each time it is free, so every wait
// ends with the pipe busy again. The attempt ends at the deadline for all
// waits together (30 s; here a short one), instead of holding the Open for as
// long as that goes on. The other client cannot lose the race: the Open's
// wait for the pipe is this test's, which frees the instance, lets the
// system's wait see it free, and takes it with the other client before the
// Open tries again. After many such waits it stops taking it, so an Open
// without a deadline connects then instead of hanging.
struct ChurningWait {
  static constexpr int kGiveUpAfter = 200;  // waits; some 2 s of them
  BusyPipe* pipe;
  int waits = 0;
  int taken = 0;
  uint32_t longest_ms = 0;
  bool other_path = false;

  static bool Wait(const char* path, uint32_t timeout_ms, void* context) {
    auto* self = static_cast<ChurningWait*>(context);
    ++self->waits;
    if (timeout_ms > self->longest_ms) self->longest_ms = timeout_ms;
    if (path != self->pipe->server.pipe_path()) self->other_path = true;
    // Dropped by the server first, as in BusyPipe::FreeLater.
    if (!self->pipe->server.Relisten()) return false;
    CloseHandle(self->pipe->other_client);
    self->pipe->other_client = INVALID_HANDLE_VALUE;
    Sleep(10);  // time passes between the waits, as it would
    const BOOL freed = WaitNamedPipeA(path, timeout_ms);
    const DWORD error = GetLastError();
    if (freed && self->waits < kGiveUpAfter) {
      self->pipe->other_client =
          CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
      if (self->pipe->other_client != INVALID_HANDLE_VALUE && self->pipe->server.WaitClient(1000)) ++self->taken;
    }
    SetLastError(error);
    return freed != FALSE;
  }
};

TEST_F(OpenPipeTest, PipeThatKeepsTurningBusyEndsAtTheDeadline) {
  constexpr uint32_t kDeadlineMs = 300;
  WriteConfig("[Halyard]\nPort=" + pipe_name_ + "\n");
  BusyPipe pipe(LocalPipePath(pipe_name_));
  ASSERT_TRUE(pipe.Occupy());
  ChurningWait churn{&pipe};
  halyard::OpenSeams seams;
  seams.pipe_wait = &ChurningWait::Wait;
  seams.pipe_wait_context = &churn;
  seams.pipe_busy_deadline_ms = kDeadlineMs;
  UseSeams(seams);

  Connection* connection = nullptr;
  const DWORD start = GetTickCount();
  const OpenStatus status = OpenConnection(&connection, 0);
  const DWORD elapsed = GetTickCount() - start;
  UseSeams(halyard::OpenSeams());
  if (connection != nullptr) connection->Teardown();

  EXPECT_FALSE(churn.other_path);
  ASSERT_GT(churn.waits, 1);
  EXPECT_EQ(churn.taken, churn.waits) << "the other client did not take the pipe each time";
  EXPECT_EQ(status, OpenStatus::Failed) << "connected after " << churn.waits << " waits";
  EXPECT_GE(elapsed, kDeadlineMs);
  EXPECT_LE(churn.longest_ms, kDeadlineMs) << "a wait went past the deadline";
  EXPECT_EQ(attempts, FallbackAfter(NamedPipeAttempt(pipe_name_)));
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], static_cast<uint32_t>(ERROR_PIPE_BUSY));
  ExpectNothingLeft();
}

}  // namespace
}  // namespace opening_test
