// Where a pipe channel's "CreateEvent failed with %d." goes: standard output
// in a one-command run, standard error once brindlewave-direct's session
// start has moved the client's own lines there (its standard output then
// carries nothing but the session's answers). CreateEventA fails through the
// program's import, and both streams are captured into files while the
// channel starts.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>

#include "client/win/diagnostics.h"
#include "frontend/session_start.h"
#include "tests/support/create_event_failures.h"
#include "test_connection.h"

namespace halyard_test {
namespace {

// Standard output and standard error of the process (descriptors 1 and 2)
// go to files of their own while this lives.
class CapturedStreams {
 public:
  CapturedStreams() {
    for (int i = 0; i < 2; ++i) {
      char folder[MAX_PATH];
      GetTempPathA(MAX_PATH, folder);
      GetTempFileNameA(folder, "bws", 0, paths_[i]);
      fflush(i == 0 ? stdout : stderr);
      saved_[i] = _dup(i + 1);
      const int file = _open(paths_[i], _O_WRONLY | _O_TRUNC | _O_BINARY);
      _dup2(file, i + 1);
      _close(file);
    }
  }
  ~CapturedStreams() {
    Restore();
    for (const char* path : paths_) DeleteFileA(path);
  }
  // Ends the capture; what each stream got.
  void Restore() {
    if (restored_) return;
    restored_ = true;
    for (int i = 0; i < 2; ++i) {
      fflush(i == 0 ? stdout : stderr);
      _dup2(saved_[i], i + 1);
      _close(saved_[i]);
      texts_[i] = ReadAll(paths_[i]);
    }
  }
  const std::string& out() const { return texts_[0]; }
  const std::string& err() const { return texts_[1]; }

 private:
  static std::string ReadAll(const char* path) {
    std::string text;
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return text;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    return text;
  }

  char paths_[2][MAX_PATH] = {};
  int saved_[2] = {-1, -1};
  std::string texts_[2];
  bool restored_ = false;
};

// Starts a pipe channel whose two block events cannot be made; what the
// streams got meanwhile.
void StartWithoutEvents(CapturedStreams& streams) {
  TestConnection c(LoopbackKind::Pipe);
  ASSERT_TRUE(c.OpenClientEnd());
  test_support::FailNextCreateEvents(2, ERROR_NO_SYSTEM_RESOURCES);
  // The channel works without them: nothing waits on the events.
  ASSERT_TRUE(c.FinishOpen());
  test_support::FailNextCreateEvents(0, 0);
  streams.Restore();
  ASSERT_TRUE(QueueBytes(c.get(), MakeMessage(32, 1)));
  std::vector<uint8_t> got(32);
  EXPECT_TRUE(c.peer().Receive(got.data(), got.size(), kWaitMs));
  c.Close();
}

const std::string kTwoLines = "CreateEvent failed with 1450.\nCreateEvent failed with 1450.\n";

TEST(DiagnosticStreamTest, AOneCommandRunPrintsTheLineOnStandardOutput) {
  ASSERT_TRUE(test_support::RouteCreateEventThroughFailures());
  halyard::SendDiagnosticsToStandardError(false);
  CapturedStreams streams;
  StartWithoutEvents(streams);
  EXPECT_EQ(streams.out(), kTwoLines);
  EXPECT_EQ(streams.err(), "");
}

TEST(DiagnosticStreamTest, BrindlewaveDirectsSessionStartMovesItToStandardError) {
  ASSERT_TRUE(test_support::RouteCreateEventThroughFailures());
  halyard::SendDiagnosticsToStandardError(false);
  PrepareClientForSession();  // brindlewave-direct's definition
  CapturedStreams streams;
  StartWithoutEvents(streams);
  halyard::SendDiagnosticsToStandardError(false);
  EXPECT_EQ(streams.out(), "");
  EXPECT_EQ(streams.err(), kTwoLines);
}

}  // namespace
}  // namespace halyard_test
