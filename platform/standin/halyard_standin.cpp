// Stand-in for the platform library "Halyard.dll", for tests of brindlewave-dll.
// It records every call with its arguments as one line in the file named by
// HALYARD_STANDIN_LOG, and is steered by environment variables:
//   HALYARD_STANDIN_OPEN_RESULT        result of Halyard_Open (e.g. 0x80004005)
//   HALYARD_STANDIN_SUBSCRIBE_RESULT   result of Halyard_SubscribeToSystemEvent
//   HALYARD_STANDIN_RECORDS            records handed to the dispatch callback:
//                                      hex bytes per record, records separated by ','
//   HALYARD_STANDIN_RECORDS_AT_CALL    the Halyard_CallDispatch call (1-based) that
//                                      hands them over (default 1)
// Line format: "<tick ms> <operation> key=value ... -> 0x<result>"; strings are
// quoted with \xHH escapes for bytes outside printable ASCII, text as hex.
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "halyard/halyard.h"

// Only the address of an instance matters: it serves as the handle, and nothing here reads the
// member.
struct HalyardConnection {
  int unused;
};

namespace {

// Every successful Halyard_Open hands out this one address, so two open connections share a handle
// value.
HalyardConnection g_connection;
// Counts over the whole process and all handles; opening or closing does not reset it, so a second
// connection goes on from the count of the first.
unsigned g_dispatch_calls = 0;

std::string Env(const char* name) {
  char buffer[32768];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  // The call returns 0 for an unset variable and the needed size for one that does not fit. Both
  // come back as an empty string, which callers take as "not set".
  if (n == 0 || n >= sizeof buffer) return std::string();
  return std::string(buffer, n);
}

HRESULT EnvResult(const char* name) {
  std::string v = Env(name);
  if (v.empty()) return S_OK;
  // Parsed as unsigned because 0x80004005 is above the largest long: strtol would clamp it to
  // 0x7fffffff, which is a success code. Base 0 accepts hex and decimal; text that is no number
  // gives 0, S_OK.
  return static_cast<HRESULT>(strtoul(v.c_str(), nullptr, 0));
}

std::string Quote(const char* s) {
  if (s == nullptr) return "null";
  std::string out = "\"";
  // Read as unsigned char so that bytes from 0x80 up compare as large values and print as two
  // digits: 0xE9 becomes \xe9. Escaping a line feed as \x0a keeps a call on one line.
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

// Takes exactly size bytes and does not stop at a NUL: "Hi" with size 3 gives 486900.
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

// Tells only set from null; an address would differ from run to run and could not be compared.
std::string Pointer(const void* p) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%s", p ? "set" : "0");
  return buffer;
}

// Hands the result back so that callers log and return in one statement. The file is opened and
// closed for each line, so lines already written survive a sudden end of the process. With no log,
// or one that cannot be opened, the result is still returned.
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

// Compares addresses and never follows the handle, so a null or stray one is merely logged as bad.
std::string Handle(ConnectionHandle h) { return h == &g_connection ? "handle=ok" : "handle=bad"; }

std::vector<std::vector<unsigned char>> ScriptedRecords() {
  // Starts with one empty record for the first digits to fill; each comma opens another. "0102,03"
  // gives {01 02} and {03}, and "01,,02" has an empty record in the middle. A single digit left at
  // the end is dropped.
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

}  // namespace

extern "C" {

HRESULT WINAPI Halyard_Open(ConnectionHandle* handle, const char* name, HWND notify_window, uint32_t notify_message,
                            HANDLE notify_event, uint32_t section_index) {
  HRESULT result = EnvResult("HALYARD_STANDIN_OPEN_RESULT");
  // The sign decides: a failure code such as 0x80004005 is negative as an HRESULT and gives a null
  // handle, while S_OK and positive codes give a usable one.
  if (handle) *handle = result < 0 ? nullptr : &g_connection;
  char args[160];
  snprintf(args, sizeof args, " window=%s message=%lu event=%s section=%lu", Pointer(notify_window).c_str(),
           static_cast<unsigned long>(notify_message), Pointer(notify_event).c_str(),
           static_cast<unsigned long>(section_index));
  return Record(std::string("Halyard_Open name=") + Quote(name) + args, result);
}

HRESULT WINAPI Halyard_Close(ConnectionHandle handle) { return Record("Halyard_Close " + Handle(handle), S_OK); }

HRESULT WINAPI Halyard_CallDispatch(ConnectionHandle handle, DispatchCallback callback, void* context) {
  ++g_dispatch_calls;
  unsigned at = 1;
  std::string at_text = Env("HALYARD_STANDIN_RECORDS_AT_CALL");
  if (!at_text.empty()) at = static_cast<unsigned>(strtoul(at_text.c_str(), nullptr, 0));
  size_t handed = 0;
  // Equality, not "at least", so the records are not handed over again on the next call: with 3,
  // calls 1 and 2 deliver nothing, call 3 delivers all records, and call 4 nothing.
  if (g_dispatch_calls == at && callback != nullptr) {
    for (const auto& record : ScriptedRecords()) {
      // Runs on the caller's thread before this call returns. The records go away after the loop,
      // so a callback must copy the bytes it wants to keep.
      callback(record.data(), static_cast<uint32_t>(record.size()), context);
      ++handed;
    }
  }
  // Only the calls that hand records over are recorded: a probe polls every millisecond.
  if (handed == 0 && g_dispatch_calls != 1) return S_OK;
  // The first call gets here even without records and logs records=0. With the records due at call
  // 3, calls 1 and 3 leave a line and call 2 none.
  char args[96];
  snprintf(args, sizeof args, " call=%u callback=%s context=%s records=%u", g_dispatch_calls, callback ? "set" : "0",
           context ? "set" : "0", static_cast<unsigned>(handed));
  return Record("Halyard_CallDispatch " + Handle(handle) + args, S_OK);
}

HRESULT WINAPI Halyard_SubscribeToSystemEvent(ConnectionHandle handle, uint32_t event_id, const char* name) {
  return Record("Halyard_SubscribeToSystemEvent " + Handle(handle) + " event=" + std::to_string(event_id) +
                    " name=" + Quote(name),
                EnvResult("HALYARD_STANDIN_SUBSCRIBE_RESULT"));
}

HRESULT WINAPI Halyard_MapClientEventToSimEvent(ConnectionHandle handle, uint32_t event_id, const char* name) {
  return Record("Halyard_MapClientEventToSimEvent " + Handle(handle) + " event=" + std::to_string(event_id) +
                    " name=" + Quote(name),
                S_OK);
}

HRESULT WINAPI Halyard_TransmitClientEvent(ConnectionHandle handle, uint32_t object_id, uint32_t event_id,
                                           uint32_t data, uint32_t group_id, uint32_t flags) {
  char args[128];
  // The data is padded to eight hex digits, so 0x1830 appears as 0x00001830; the flags are not
  // padded.
  snprintf(args, sizeof args, " object=%lu event=%lu data=0x%08lx group=%lu flags=0x%lx",
           static_cast<unsigned long>(object_id), static_cast<unsigned long>(event_id),
           static_cast<unsigned long>(data), static_cast<unsigned long>(group_id), static_cast<unsigned long>(flags));
  return Record("Halyard_TransmitClientEvent " + Handle(handle) + args, S_OK);
}

HRESULT WINAPI Halyard_FlightLoad(ConnectionHandle handle, const char* file_name) {
  // Quote escapes backslashes too, so the path C:\a is logged as "C:\x5ca".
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
  // The text is appended outside args because its length is up to the caller; the fixed buffer
  // holds numbers only.
  return Record("Halyard_Text " + Handle(handle) + args + Hex(text, text_size), S_OK);
}

}  // extern "C"
