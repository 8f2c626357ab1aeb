/*
 * Stands in for the client's operations with functions that log each call as a line in one global
 * recorder and return the results a test has set there. The front end reaches them through a table
 * of function pointers. Dispatch replays scripted records through the callback and can lose the
 * connection at a chosen call; dispatch, subscribe and the sends then report the closed status
 * until an Open succeeds. The state outlives a single run, so a test calls Reset to start afresh,
 * and since nothing locks it, calls must not overlap between threads.
 */
#include "tests/support/fake_halyard.h"

#include <stdio.h>

namespace {

FakeHalyard g_fake;
struct HalyardConnectionTag {
  int unused;
} g_connection_object;
// The address of a dummy object gives a handle that is not null; it is only ever compared, and the
// object is never read.
ConnectionHandle const kHandle = reinterpret_cast<ConnectionHandle>(&g_connection_object);

std::string Str(const char* s) { return s == nullptr ? std::string("(null)") : std::string(s); }

// A good handle adds nothing to the log line, so a wrong one shows up as a differing line.
std::string Handle(ConnectionHandle h) { return h == kHandle ? "" : "(bad handle) "; }

void Log(const std::string& line) { g_fake.calls.push_back(line); }

// The status a closed connection reports (E_ABORT; the native build has no
// name for it).
const HRESULT kClosedStatus = static_cast<HRESULT>(0x80004004u);

HRESULT SendResult() { return g_fake.connection_lost ? kClosedStatus : g_fake.send_result; }

HRESULT WINAPI FakeOpen(ConnectionHandle* handle, const char* name, HWND window, uint32_t message, HANDLE event,
                        uint32_t section) {
  *handle = g_fake.open_result < 0 ? nullptr : kHandle;
  // Neither dispatch_calls nor lost_at_dispatch changes here, so after a scripted loss the next
  // dispatch call loses the connection again unless the test alters them.
  if (g_fake.open_result >= 0) g_fake.connection_lost = false;
  char extra[96];
  snprintf(extra, sizeof extra, " window=%d message=%u event=%d section=%u", window != nullptr,
           static_cast<unsigned>(message), event != nullptr, static_cast<unsigned>(section));
  Log("Open " + Str(name) + extra);
  return g_fake.open_result;
}

HRESULT WINAPI FakeClose(ConnectionHandle h) {
  Log("Close " + Handle(h));
  return S_OK;
}

HRESULT WINAPI FakeCallDispatch(ConnectionHandle h, DispatchCallback callback, void* context) {
  const unsigned call = g_fake.dispatch_calls++;
  // `call` counts from 0 and lost_at_dispatch from 1: with lost_at_dispatch 3, the third call has
  // index 2, and 2 + 1 >= 3 marks the loss.
  if (g_fake.lost_at_dispatch != 0 && call + 1 >= g_fake.lost_at_dispatch) g_fake.connection_lost = true;
  Log("Dispatch " + Handle(h) + (context ? "context" : "null"));
  // The call that loses the connection still hands over its records before it returns the closed
  // status. The callback must not change the script or call Reset, as the loop walks the live
  // vectors.
  if (call < g_fake.dispatch_script.size()) {
    for (const auto& record : g_fake.dispatch_script[call]) {
      callback(record.data(), static_cast<uint32_t>(record.size()), context);
    }
  }
  return g_fake.connection_lost ? kClosedStatus : S_OK;
}

HRESULT WINAPI FakeSubscribe(ConnectionHandle h, uint32_t id, const char* name) {
  Log("Subscribe " + Handle(h) + std::to_string(id) + " " + Str(name));
  // Does not use SendResult, because send_result is a failure by default while a subscription
  // succeeds by default.
  return g_fake.connection_lost ? kClosedStatus : g_fake.subscribe_result;
}

HRESULT WINAPI FakeMap(ConnectionHandle h, uint32_t id, const char* name) {
  Log("Map " + Handle(h) + std::to_string(id) + " " + Str(name));
  return SendResult();
}

HRESULT WINAPI FakeTransmit(ConnectionHandle h, uint32_t object, uint32_t id, uint32_t data, uint32_t group,
                            uint32_t flags) {
  char line[128];
  snprintf(line, sizeof line, "Transmit %s%u %u 0x%X %u 0x%X", Handle(h).c_str(), static_cast<unsigned>(object),
           static_cast<unsigned>(id), static_cast<unsigned>(data), static_cast<unsigned>(group),
           static_cast<unsigned>(flags));
  Log(line);
  return SendResult();
}

HRESULT WINAPI FakeFlightLoad(ConnectionHandle h, const char* path) {
  Log("FlightLoad " + Handle(h) + Str(path));
  return SendResult();
}

HRESULT WINAPI FakeFlightPlanLoad(ConnectionHandle h, const char* path) {
  Log("FlightPlanLoad " + Handle(h) + Str(path));
  return SendResult();
}

HRESULT WINAPI FakeText(ConnectionHandle h, uint32_t type, float duration, uint32_t event, uint32_t size,
                        const void* text) {
  char head[96];
  snprintf(head, sizeof head, "Text %s0x%X %.1f %u %u '", Handle(h).c_str(), static_cast<unsigned>(type),
           static_cast<double>(duration), static_cast<unsigned>(event), static_cast<unsigned>(size));
  // Exactly `size` bytes; the terminating zero shows as \0.
  std::string body;
  const char* p = static_cast<const char*>(text);
  for (uint32_t i = 0; i < size; ++i) body += p[i] == '\0' ? std::string("\\0") : std::string(1, p[i]);
  Log(head + body + "'");
  return SendResult();
}

// The entries must follow the order of the members in HalyardOps. Some share a signature, such as
// FakeSubscribe and FakeMap, so the compiler would accept a swap.
const HalyardOps kOps = {&FakeOpen,     &FakeClose,      &FakeCallDispatch,   &FakeSubscribe, &FakeMap,
                         &FakeTransmit, &FakeFlightLoad, &FakeFlightPlanLoad, &FakeText};

}  // namespace

FakeHalyard& FakeHalyard::Current() { return g_fake; }

// Assigning a fresh object restores every field's initial value while the address stays the same,
// so references from Current remain good.
void FakeHalyard::Reset() { *this = FakeHalyard(); }

const HalyardOps& FakeOps() { return kOps; }

// The whole time passes at once. A sleep of exactly 1 is only counted, which keeps a long probe
// from flooding the log.
void FakeClock::Sleep(uint32_t milliseconds) {
  if (milliseconds == 1) {
    ++g_fake.probe_sleeps;
  } else {
    g_fake.calls.push_back("Sleep " + std::to_string(milliseconds));
  }
  now_ += milliseconds;
}

std::vector<uint8_t> MakeRecord(uint32_t record_id, std::vector<uint32_t> words) {
  // The size covers the three header words too: an event record has three more, so 12 + 4 * 3 =
  // 24.
  std::vector<uint32_t> all = {static_cast<uint32_t>(12 + 4 * words.size()), 11, record_id};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<uint8_t> bytes;
  for (uint32_t w : all) {
    // Writes the low byte first whatever the host's byte order: 24 becomes 18 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return bytes;
}

std::vector<uint8_t> EventRecord(uint32_t event_id, uint32_t data) { return MakeRecord(4, {0, event_id, data}); }
