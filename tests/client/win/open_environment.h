#pragma once
// What an Open finds on this machine, under the test's control: no
// "Halyard.cfg" in the shared or personal Documents folders, a fresh current
// directory of the test's own where it may write one, the simulator's
// registered ports only where the test writes them, and a log of every attempt
// that the Open sequence makes. Everything is removed again afterwards.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/win/open_seams.h"
#include "tests/support/config_places.h"
#include "tests/support/simulator_key.h"
#include "tests/support/socket_library.h"

namespace opening_test {

using halyard::OpenAttempt;
using halyard::OpenAttemptKind;

// One attempt as the observer saw it.
struct RecordedAttempt {
  OpenAttemptKind kind;
  std::string address;
  std::string port;
  bool has_pipe_path;
  std::string pipe_path;
  bool connect_tried;
};

std::ostream& operator<<(std::ostream& out, const RecordedAttempt& attempt);
bool operator==(const RecordedAttempt& a, const RecordedAttempt& b);

// The simulator's default pipe on this machine.
extern const char kDefaultPipePath[];

class OpenEnvironment : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "Halyard.cfg" in the current directory.
  void WriteConfig(const std::string& text);
  // The registered ports (REG_SZ); null leaves that value out.
  void RegisterPorts(const char* ipv4, const char* ipv6);

  // The Open sequence's seams from now on, with this fixture's observer in
  // place of `seams`' own; TearDown puts the system's own back.
  void UseSeams(halyard::OpenSeams seams);

  const std::string& current_folder() const { return current_->path(); }
  std::vector<RecordedAttempt> attempts;
  // Per attempt, in the same order: how it ended, the Windows error, the
  // connect's bound and the time taken.
  std::vector<halyard::OpenAttemptOutcome> outcomes;
  std::vector<uint32_t> errors;
  std::vector<uint32_t> connect_bounds;
  std::vector<double> attempt_ms;

 private:
  static void Observe(const OpenAttempt& attempt, void* context);
  void RemoveConfiguration();

  test_support::SocketsForTest sockets_;
  std::string shared_folder_;
  std::string personal_folder_;
  std::unique_ptr<test_support::ScratchFolder> current_;
  test_support::SimulatorKeyState simulator_key_;
};

}  // namespace opening_test
