// The session as the hub's work: it already serves several clients, each
// answered in its own order, with the watch lines of what it watches.
#include "hub/session_work.h"

#include "frontend/session.h"

namespace {

class SessionWork final : public HubWork {
 public:
  SessionWork(const HalyardOps& ops, FrontendClock& clock, void* wake) : session_(ops, clock) {
    session_.SetWakeEvent(wake);
  }
  void Line(SessionClient* client, const InputLine& line) override { session_.Line(client, line); }
  bool Waiting(const SessionClient* client) const override { return session_.Waiting(client); }
  void Idle() override { session_.Idle(); }
  void Forget(SessionClient* client) override { session_.Forget(client); }
  void End() override { session_.End(); }

 private:
  Session session_;
};

}  // namespace

std::unique_ptr<HubWork> MakeSessionWork(const HalyardOps& ops, FrontendClock& clock, void* wake) {
  return std::unique_ptr<HubWork>(new SessionWork(ops, clock, wake));
}
