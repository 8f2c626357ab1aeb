#pragma once
// One party that sends lines and reads what the session writes: the
// session's standard output, or one client of a hub. The session's own
// header declares this same class once multi-client sessions land; until
// then the hub declares it here.
#include <string>

class SessionClient {
 public:
  virtual ~SessionClient() = default;
  // One whole line, its line feed included. Called on the session's thread.
  virtual void Write(const std::string& line) = 0;
};
