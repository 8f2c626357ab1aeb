#pragma once
// A recording implementation of the nine operations and a clock that advances
// without sleeping, for in-process runs of the front end.
#include <stdint.h>

#include <string>
#include <vector>

#include "frontend/clock.h"
#include "frontend/halyard_ops.h"

struct FakeHalyard {
  // One line per call, e.g. "Map 1 COM_RADIO_SET", "Text 0x101 5.0 0 26 'Tuning...\0'",
  // "Dispatch context" for every dispatch call (a probe that waits out its
  // window makes 2000), and "Sleep 5000" for the front end's wait (the probe's
  // 1 ms sleeps are counted only).
  std::vector<std::string> calls;
  HRESULT open_result = S_OK;
  HRESULT subscribe_result = S_OK;
  // What the five sending operations return; the one-command run ignores it.
  HRESULT send_result = E_FAIL;
  // The simulator has gone: dispatch and every send fail with E_ABORT (the
  // close status) until an Open succeeds.
  bool connection_lost = false;
  // The dispatch call (1-based) from which connection_lost is set; 0: never.
  unsigned lost_at_dispatch = 0;
  // Records handed over per CallDispatch call: dispatch_script[i] on call i.
  std::vector<std::vector<std::vector<uint8_t>>> dispatch_script;
  unsigned dispatch_calls = 0;
  unsigned probe_sleeps = 0;

  static FakeHalyard& Current();
  void Reset();
};

const HalyardOps& FakeOps();

class FakeClock final : public FrontendClock {
 public:
  explicit FakeClock(uint32_t start = 1000) : now_(start) {}
  uint32_t TickCount() override { return now_; }
  void Sleep(uint32_t milliseconds) override;
  uint32_t now() const { return now_; }

 private:
  uint32_t now_;
};

// Builds a record: RecvHeader (size, version 11, record id) + 32-bit words.
std::vector<uint8_t> MakeRecord(uint32_t record_id, std::vector<uint32_t> words = {});
// An event record (record id 4): group 0, the event id and the data.
std::vector<uint8_t> EventRecord(uint32_t event_id, uint32_t data);
