#pragma once
// The hub's work as a recorder: every line it is given, in the order given,
// answered at once with {"line":N,"text":TEXT}; the clients forgotten and the
// end. Optionally slow, so that a test can see the turns clients take.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "hub/hub_work.h"

namespace hub_test {

struct Carried {
  SessionClient* client;
  uint64_t number;
  std::string text;
};

class EchoWork final : public HubWork {
 public:
  explicit EchoWork(DWORD ms_per_line = 0) : ms_per_line_(ms_per_line) {}
  void Line(SessionClient* client, const InputLine& line) override;
  bool Waiting(const SessionClient*) const override { return false; }
  void Idle() override;
  void Forget(SessionClient* client) override;
  void End() override;

  std::vector<Carried> carried();
  size_t forgotten();
  int ends();
  int idles();

 private:
  const DWORD ms_per_line_;
  std::mutex lock_;
  std::vector<Carried> carried_;
  std::vector<SessionClient*> forgotten_;
  int ends_ = 0;
  int idles_ = 0;
};

}  // namespace hub_test
