// Over today's single-client Session: each answer goes to the client whose
// line is being carried out. The wake event waits for a session that takes
// one (until then Idle runs every kIdleDispatchMs).
#include "hub/session_work.h"

#include "frontend/session.h"

namespace {

class SessionWork final : public HubWork {
 public:
  SessionWork(const HalyardOps& ops, FrontendClock& clock)
      : session_(ops, clock, [this](const std::string& answer) {
          if (current_ != nullptr) current_->Write(answer);
        }) {}
  void Line(SessionClient* client, const InputLine& line) override {
    current_ = client;
    session_.Line(line);
    current_ = nullptr;
  }
  bool Waiting(const SessionClient*) const override { return false; }
  void Idle() override { session_.Idle(); }
  void Forget(SessionClient*) override {}
  void End() override { session_.End(); }

 private:
  SessionClient* current_ = nullptr;
  Session session_;
};

}  // namespace

std::unique_ptr<HubWork> MakeSessionWork(const HalyardOps& ops, FrontendClock& clock, void* /*wake*/) {
  return std::unique_ptr<HubWork>(new SessionWork(ops, clock));
}
