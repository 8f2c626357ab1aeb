/*
 * Gives each Open test a known starting state and a record of what the Open sequence tried. SetUp
 * remembers the registry state, enters a scratch folder, clears configuration and installs an
 * observer, which appends every reported attempt to parallel vectors in the fixture. TearDown
 * undoes this in an order that matters: the observer goes first, then files and registered ports,
 * then the registry state is restored and the folder removed.
 */
#include "open_environment.h"

namespace opening_test {
namespace {

const char* KindName(OpenAttemptKind kind) {
  switch (kind) {
    case OpenAttemptKind::Pipe:
      return "pipe";
    case OpenAttemptKind::IPv6:
      return "IPv6";
    case OpenAttemptKind::IPv4:
      return "IPv4";
  }
  return "?";
}

}  // namespace

const char kDefaultPipePath[] = "\\\\.\\pipe\\Marrow Skyvault\\Halyard";

// Lets a failed comparison of attempt lists print readable entries; the path appears only where
// the attempt had one.
std::ostream& operator<<(std::ostream& out, const RecordedAttempt& a) {
  out << "{" << KindName(a.kind) << " address \"" << a.address << "\" port \"" << a.port << "\"";
  if (a.has_pipe_path) out << " path \"" << a.pipe_path << "\"";
  return out << (a.connect_tried ? " tried" : " not tried") << "}";
}

bool operator==(const RecordedAttempt& a, const RecordedAttempt& b) {
  // has_pipe_path is compared as well, so a null path and an empty one count as different.
  return a.kind == b.kind && a.address == b.address && a.port == b.port && a.has_pipe_path == b.has_pipe_path &&
         a.pipe_path == b.pipe_path && a.connect_tried == b.connect_tried;
}

void OpenEnvironment::Observe(const OpenAttempt& attempt, void* context) {
  // A static function has no object of its own; UseSeams passed the fixture as the context.
  auto* self = static_cast<OpenEnvironment*>(context);
  // A std::string cannot be built from a null pointer, so a missing path is stored as "" with
  // has_pipe_path false.
  self->attempts.push_back({attempt.kind, attempt.address, attempt.port, attempt.pipe_path != nullptr,
                            attempt.pipe_path != nullptr ? attempt.pipe_path : "", attempt.connect_tried});
  self->outcomes.push_back(attempt.outcome);
  self->errors.push_back(attempt.error);
  self->connect_bounds.push_back(attempt.connect_bound_ms);
  self->attempt_ms.push_back(attempt.elapsed_ms);
}

void OpenEnvironment::SetUp() {
  ASSERT_TRUE(sockets_.started());
  ASSERT_TRUE(test_support::DocumentsInPrefix(&shared_folder_, &personal_folder_));
  // Must come before RemoveConfiguration, which deletes the registered ports that are to be
  // restored later.
  simulator_key_.Remember();
  current_.reset(new test_support::ScratchFolder("bw-opening"));
  ASSERT_TRUE(current_->created()) << current_->path();
  ASSERT_TRUE(current_->Enter()) << current_->path();
  // A run that died halfway may have left its files or values behind.
  RemoveConfiguration();
  UseSeams(halyard::OpenSeams());
}

void OpenEnvironment::TearDown() {
  // Done before the early return, because the installed observer holds a pointer to this fixture,
  // which is about to be destroyed.
  halyard::SetOpenSeams(halyard::OpenSeams());
  if (!current_ || !current_->created()) return;  // SetUp stopped before it changed anything
  RemoveConfiguration();
  simulator_key_.Restore();
  EXPECT_EQ(test_support::KeyExists(test_support::kSimulatorKey), simulator_key_.simulator_key_existed());
  // Windows does not remove a folder that is still the process's current directory, so it is left
  // first.
  current_->Leave();
  EXPECT_TRUE(current_->Remove()) << current_->path() << " is not empty";
}

void OpenEnvironment::UseSeams(halyard::OpenSeams seams) {
  seams.observer = &OpenEnvironment::Observe;
  seams.observer_context = this;
  halyard::SetOpenSeams(seams);
}

void OpenEnvironment::WriteConfig(const std::string& text) {
  // A failed ASSERT returns from this helper only; the calling test goes on unless it checks for
  // the failure itself.
  ASSERT_TRUE(test_support::WriteFileText(current_->ConfigPath(), text));
}

void OpenEnvironment::RegisterPorts(const char* ipv4, const char* ipv6) {
  ASSERT_TRUE(test_support::RegisterPorts(ipv4, ipv6));
}

void OpenEnvironment::RemoveConfiguration() {
  for (const std::string& path :
       {shared_folder_ + "\\Halyard.cfg", personal_folder_ + "\\Halyard.cfg", current_->ConfigPath()}) {
    EXPECT_TRUE(test_support::DeleteIfThere(path));
  }
  test_support::RemoveRegisteredPorts();
}

}  // namespace opening_test
