// Stand-in for the platform library "Halyard.dll", for tests of brindlewave-dll.
// It records every call with its arguments as one line in the file named by
// HALYARD_STANDIN_LOG, and is steered by environment variables:
//   HALYARD_STANDIN_OPEN_RESULT        result of Halyard_Open (e.g. 0x80004005)
//   HALYARD_STANDIN_SUBSCRIBE_RESULT   result of Halyard_SubscribeToSystemEvent
//   HALYARD_STANDIN_RECORDS            records handed to the dispatch callback:
//                                      hex bytes per record, records separated by ','
//   HALYARD_STANDIN_RECORDS_AT_CALL    the Halyard_CallDispatch call (1-based) that
//                                      hands them over (default 1)
//   HALYARD_STANDIN_SYSTEM_EVENTS      system events played to subscribers:
//                                      NAME=DATA[@MS], entries separated by ','
//                                      (DATA decimal or 0x hex, MS decimal, 0 by
//                                      default). A successful
//                                      Halyard_SubscribeToSystemEvent to NAME (any
//                                      case) queues an event record (record id 4,
//                                      the subscription's event id, DATA) due MS ms
//                                      later; the first Halyard_CallDispatch at or
//                                      after that time hands it over, after the
//                                      records above, and the event handle given
//                                      to Halyard_Open (if any) is set when it
//                                      falls due. Halyard_Close and Halyard_Open
//                                      drop what is queued.
// Line format: "<tick ms> <operation> key=value ... -> 0x<result>"; strings are
// quoted with \xHH escapes for bytes outside printable ASCII, text as hex.
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <list>
#include <string>
#include <vector>

#include "halyard/halyard.h"

struct HalyardConnection {
  int unused;
};

namespace {

HalyardConnection g_connection;
unsigned g_dispatch_calls = 0;

// A system event record waiting for its time. Only the caller's thread
// touches the queue; a timer of the queue's own sets the caller's event
// when the record falls due, and is deleted (its callback waited for)
// before the record goes.
struct PendingEvent {
  std::vector<unsigned char> record;
  ULONGLONG due;
  HANDLE timer;  // null without an event to set
  HANDLE notify;
  volatile LONG fired;
};

std::list<PendingEvent> g_pending;  // by due time, ties in the order queued
HANDLE g_timers = nullptr;          // the timer queue, made at first need
HANDLE g_notify_event = nullptr;    // the event handle given to Halyard_Open

std::string Env(const char* name) {
  char buffer[32768];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  return std::string(buffer, n);
}

HRESULT EnvResult(const char* name) {
  std::string v = Env(name);
  if (v.empty()) return S_OK;
  return static_cast<HRESULT>(strtoul(v.c_str(), nullptr, 0));
}

std::string Quote(const char* s) {
  if (s == nullptr) return "null";
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\') {
      out += static_cast<char>(*p);
    } else {
      char esc[8];
      snprintf(esc, sizeof esc, "\\x%02x", *p);
      out += esc;
    }
  }
  return out + "\"";
}

std::string Hex(const void* data, uint32_t size) {
  if (data == nullptr) return "null";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (uint32_t i = 0; i < size; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string Pointer(const void* p) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%s", p ? "set" : "0");
  return buffer;
}

HRESULT Record(const std::string& line, HRESULT result) {
  std::string path = Env("HALYARD_STANDIN_LOG");
  if (!path.empty()) {
    FILE* f = fopen(path.c_str(), "ab");
    if (f) {
      fprintf(f, "%llu %s -> 0x%08lx\n", static_cast<unsigned long long>(GetTickCount64()), line.c_str(),
              static_cast<unsigned long>(result));
      fclose(f);
    }
  }
  return result;
}

std::string Handle(ConnectionHandle h) { return h == &g_connection ? "handle=ok" : "handle=bad"; }

std::vector<std::vector<unsigned char>> ScriptedRecords() {
  std::vector<std::vector<unsigned char>> records(1);
  std::string hex = Env("HALYARD_STANDIN_RECORDS");
  if (hex.empty()) return {};
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ',') {
      records.emplace_back();
      ++i;
    } else if (i + 1 < hex.size()) {
      records.back().push_back(static_cast<unsigned char>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      break;
    }
  }
  return records;
}

void CALLBACK OnEventDue(void* param, BOOLEAN) {
  PendingEvent* event = static_cast<PendingEvent*>(param);
  HANDLE notify = event->notify;
  InterlockedExchange(&event->fired, 1);
  SetEvent(notify);
}

// ASCII letters compared in any case, every other byte as it is.
bool SameName(const std::string& a, const char* b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || fold(a[i]) != fold(b[i])) return false;
  }
  return b[i] == '\0';
}

// Drops every queued event: the timers are deleted first, their callbacks
// waited for.
void DropPendingEvents() {
  if (g_timers != nullptr) DeleteTimerQueueEx(g_timers, INVALID_HANDLE_VALUE);
  g_timers = nullptr;
  g_pending.clear();
}

void QueueSystemEvents(uint32_t event_id, const char* name) {
  if (name == nullptr) return;
  const std::string spec = Env("HALYARD_STANDIN_SYSTEM_EVENTS");
  size_t start = 0;
  while (start < spec.size()) {
    size_t end = spec.find(',', start);
    if (end == std::string::npos) end = spec.size();
    const std::string entry = spec.substr(start, end - start);
    start = end + 1;
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || !SameName(entry.substr(0, eq), name)) continue;
    const uint32_t data = static_cast<uint32_t>(strtoul(entry.c_str() + eq + 1, nullptr, 0));
    const size_t at = entry.find('@', eq);
    const DWORD delay = at == std::string::npos ? 0 : static_cast<DWORD>(strtoul(entry.c_str() + at + 1, nullptr, 10));

    // RecvEvent: size 24, version 11, record id 4, group 0, event id, data.
    const uint32_t words[6] = {24, 11, 4, 0, event_id, data};
    PendingEvent event;
    for (uint32_t w : words) {
      for (int b = 0; b < 4; ++b) event.record.push_back(static_cast<unsigned char>(w >> (8 * b)));
    }
    event.due = GetTickCount64() + delay;
    event.timer = nullptr;
    event.notify = g_notify_event;
    event.fired = 0;
    auto place = g_pending.begin();
    while (place != g_pending.end() && place->due <= event.due) ++place;
    PendingEvent& queued = *g_pending.insert(place, event);
    if (g_notify_event == nullptr) continue;
    if (delay == 0) {
      queued.fired = 1;
      SetEvent(g_notify_event);
      continue;
    }
    if (g_timers == nullptr) g_timers = CreateTimerQueue();
    if (g_timers == nullptr ||
        !CreateTimerQueueTimer(&queued.timer, g_timers, &OnEventDue, &queued, delay, 0, WT_EXECUTEDEFAULT)) {
      queued.timer = nullptr;
    }
  }
}

// Hands every queued event that is due to the callback, oldest first. They
// leave the queue before the first callback, which may call in again.
size_t HandDueEvents(DispatchCallback callback, void* context) {
  std::vector<std::vector<unsigned char>> due;
  const ULONGLONG now = GetTickCount64();
  for (auto it = g_pending.begin(); it != g_pending.end();) {
    // The timer may fire a little before the tick count shows the time.
    if (it->fired == 0 && it->due > now) {
      ++it;
      continue;
    }
    if (it->timer != nullptr) DeleteTimerQueueTimer(g_timers, it->timer, INVALID_HANDLE_VALUE);
    due.push_back(it->record);
    it = g_pending.erase(it);
  }
  for (const auto& record : due) callback(record.data(), static_cast<uint32_t>(record.size()), context);
  return due.size();
}

}  // namespace

extern "C" {

HRESULT WINAPI Halyard_Open(ConnectionHandle* handle, const char* name, HWND notify_window, uint32_t notify_message,
                            HANDLE notify_event, uint32_t section_index) {
  HRESULT result = EnvResult("HALYARD_STANDIN_OPEN_RESULT");
  if (handle) *handle = result < 0 ? nullptr : &g_connection;
  DropPendingEvents();
  g_notify_event = result < 0 ? nullptr : notify_event;
  char args[160];
  snprintf(args, sizeof args, " window=%s message=%lu event=%s section=%lu", Pointer(notify_window).c_str(),
           static_cast<unsigned long>(notify_message), Pointer(notify_event).c_str(),
           static_cast<unsigned long>(section_index));
  return Record(std::string("Halyard_Open name=") + Quote(name) + args, result);
}

HRESULT WINAPI Halyard_Close(ConnectionHandle handle) {
  if (handle == &g_connection) {
    DropPendingEvents();
    g_notify_event = nullptr;
  }
  return Record("Halyard_Close " + Handle(handle), S_OK);
}

HRESULT WINAPI Halyard_CallDispatch(ConnectionHandle handle, DispatchCallback callback, void* context) {
  ++g_dispatch_calls;
  unsigned at = 1;
  std::string at_text = Env("HALYARD_STANDIN_RECORDS_AT_CALL");
  if (!at_text.empty()) at = static_cast<unsigned>(strtoul(at_text.c_str(), nullptr, 0));
  size_t handed = 0;
  if (g_dispatch_calls == at && callback != nullptr) {
    for (const auto& record : ScriptedRecords()) {
      callback(record.data(), static_cast<uint32_t>(record.size()), context);
      ++handed;
    }
  }
  if (handle == &g_connection && callback != nullptr) handed += HandDueEvents(callback, context);
  // Only the calls that hand records over are recorded: a probe polls every millisecond.
  if (handed == 0 && g_dispatch_calls != 1) return S_OK;
  char args[96];
  snprintf(args, sizeof args, " call=%u callback=%s context=%s records=%u", g_dispatch_calls, callback ? "set" : "0",
           context ? "set" : "0", static_cast<unsigned>(handed));
  return Record("Halyard_CallDispatch " + Handle(handle) + args, S_OK);
}

HRESULT WINAPI Halyard_SubscribeToSystemEvent(ConnectionHandle handle, uint32_t event_id, const char* name) {
  const HRESULT result = EnvResult("HALYARD_STANDIN_SUBSCRIBE_RESULT");
  if (result >= 0 && handle == &g_connection) QueueSystemEvents(event_id, name);
  return Record("Halyard_SubscribeToSystemEvent " + Handle(handle) + " event=" + std::to_string(event_id) +
                    " name=" + Quote(name),
                result);
}

HRESULT WINAPI Halyard_MapClientEventToSimEvent(ConnectionHandle handle, uint32_t event_id, const char* name) {
  return Record("Halyard_MapClientEventToSimEvent " + Handle(handle) + " event=" + std::to_string(event_id) +
                    " name=" + Quote(name),
                S_OK);
}

HRESULT WINAPI Halyard_TransmitClientEvent(ConnectionHandle handle, uint32_t object_id, uint32_t event_id,
                                           uint32_t data, uint32_t group_id, uint32_t flags) {
  char args[128];
  snprintf(args, sizeof args, " object=%lu event=%lu data=0x%08lx group=%lu flags=0x%lx",
           static_cast<unsigned long>(object_id), static_cast<unsigned long>(event_id),
           static_cast<unsigned long>(data), static_cast<unsigned long>(group_id), static_cast<unsigned long>(flags));
  return Record("Halyard_TransmitClientEvent " + Handle(handle) + args, S_OK);
}

HRESULT WINAPI Halyard_FlightLoad(ConnectionHandle handle, const char* file_name) {
  return Record("Halyard_FlightLoad " + Handle(handle) + " path=" + Quote(file_name), S_OK);
}

HRESULT WINAPI Halyard_FlightPlanLoad(ConnectionHandle handle, const char* file_name) {
  return Record("Halyard_FlightPlanLoad " + Handle(handle) + " path=" + Quote(file_name), S_OK);
}

HRESULT WINAPI Halyard_Text(ConnectionHandle handle, uint32_t text_type, float duration_seconds, uint32_t event_id,
                            uint32_t text_size, const void* text) {
  char args[128];
  snprintf(args, sizeof args,
           " type=0x%lx duration=%.1f event=%lu size=%lu text=", static_cast<unsigned long>(text_type),
           static_cast<double>(duration_seconds), static_cast<unsigned long>(event_id),
           static_cast<unsigned long>(text_size));
  return Record("Halyard_Text " + Handle(handle) + args + Hex(text, text_size), S_OK);
}

}  // extern "C"
