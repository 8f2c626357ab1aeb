// Fuzzes the command front end: any argument vector, Open and the probe's
// subscription succeeding or failing, and any records the probe's dispatch
// calls hand over, through the recording stand-in of the nine operations. The
// calls made and the exit code must equal the command table written plainly
// (below): at most one Open, nothing after a refused Open, the row's calls,
// then the text, the 5000 ms wait and the close after every row but the probe,
// and the probe's exit code from the first records that end it; Event's
// argument rules, its calls and its exit code from a model of their own, and
// so for WaitFor's and Watch's (a Watch's connection is lost after the
// records given, so that it ends).
//
// Input layout, so seeds can be written by hand:
//   byte 0     bit 0: Open fails; bit 1: the subscription fails;
//              bit 2: the sending operations succeed (else they fail);
//              bits 4-6: the argument count (0..7)
//   bytes 1-4  the clock's start, little-endian (a counter near its wrap)
//   then       the arguments, each ended by a zero byte (missing ones are empty)
//   then       records: [calls since the previous record][length][bytes], the
//              first counted from the first dispatch call
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/one_command.h"
#include "frontend/probe.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/fake_halyard.h"

namespace {

using Calls = std::vector<std::string>;

struct Input {
  bool open_fails = false;
  bool subscribe_fails = false;
  bool sends_succeed = false;
  uint32_t clock_start = 0;
  std::vector<std::string> args;
  // dispatch_script[i]: the records dispatch call i hands over.
  std::vector<std::vector<std::vector<uint8_t>>> script;
};

Input Decode(const uint8_t* data, size_t size) {
  uint8_t header[5] = {};
  memcpy(header, data, size < 5 ? size : 5);
  Input in;
  in.open_fails = (header[0] & 1) != 0;
  in.subscribe_fails = (header[0] & 2) != 0;
  in.sends_succeed = (header[0] & 4) != 0;
  const int argc = (header[0] >> 4) & 7;
  in.clock_start = static_cast<uint32_t>(header[1]) | static_cast<uint32_t>(header[2]) << 8 |
                   static_cast<uint32_t>(header[3]) << 16 | static_cast<uint32_t>(header[4]) << 24;
  size_t at = size < 5 ? size : 5;
  for (int i = 0; i < argc; ++i) {
    const uint8_t* zero = static_cast<const uint8_t*>(memchr(data + at, 0, size - at));
    const size_t end = zero != nullptr ? static_cast<size_t>(zero - data) : size;
    in.args.emplace_back(reinterpret_cast<const char*>(data) + at, end - at);
    at = end < size ? end + 1 : size;
  }
  size_t call = 0;
  while (size - at >= 2) {
    call += data[at];
    const size_t length = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    if (call >= in.script.size()) in.script.resize(call + 1);
    in.script[call].emplace_back(data + at + 2, data + at + 2 + length);
    at += 2 + length;
  }
  return in;
}

// ---- The command table, plainly ----------------------------------------

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// One nibble per character, the last character lowest: only the last eight
// count; a character adds its code (as a signed byte) minus 48 at its place.
uint32_t FrequencyValue(const std::string& digits) {
  uint32_t value = 0;
  const size_t n = digits.size();
  for (size_t i = n > 8 ? n - 8 : 0; i < n; ++i) {
    const int32_t nibble = static_cast<signed char>(digits[i]) - 48;
    value += static_cast<uint32_t>(nibble) << (4 * (n - 1 - i));
  }
  return value;
}

uint32_t ReadWord(const std::vector<uint8_t>& r, size_t at) {
  return static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 |
         static_cast<uint32_t>(r[at + 2]) << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}

struct TuningWord {
  const char* word;
  uint32_t event;
  const char* sim_event;
  const char* text;
};

const TuningWord kCourses[] = {
    {"vor1", 5, "VOR1_SET", "Course on VOR 1 will be set to "},
    {"vor2", 6, "VOR2_SET", "Course on VOR 2 will be set to "},
};
const TuningWord kRadios[] = {
    {"com1", 1, "COM_RADIO_SET", "Tuning COM 1 to "},
    {"com2", 2, "COM_STBY_RADIO_SET", "Tuning COM 1 standby to "},
    {"com3", 3, "COM2_RADIO_SET", "Tuning COM 2 to "},
    {"com4", 4, "COM2_STBY_RADIO_SET", "Tuning COM 2 standby to "},
    {"nav1", 7, "NAV1_RADIO_SET", "Tuning NAV 1 to "},
    {"nav2", 8, "NAV1_STBY_SET", "Tuning NAV 1 standby to "},
    {"nav3", 9, "NAV2_RADIO_SET", "Tuning NAV 2 to "},
    {"nav4", 10, "NAV2_STBY_SET", "Tuning NAV 2 standby to "},
};

struct Outcome {
  int exit_code = 0;
  Calls calls;
  // A course beyond the 32-bit range: C leaves atoi's value open there, so
  // the transmitted value is not compared.
  bool any_course_value = false;
  unsigned dispatch_calls = 0;
};

// The probe: records are seen in order within a dispatch call, all of them;
// a quit record or a "sim" event record ends the polling after that call, and
// the last event's data decides. The window is 2000 dispatch calls, one per
// millisecond of the clock.
void Probe(const Input& in, Outcome* o) {
  o->calls.push_back("Subscribe 0 sim");
  if (in.subscribe_fails) return;
  uint32_t state = 0;
  bool finished = false;
  unsigned call = 0;
  for (; call < kProbeWindowMs && !finished; ++call) {
    if (call >= in.script.size()) continue;
    for (const std::vector<uint8_t>& r : in.script[call]) {
      if (r.size() < 12) continue;
      const uint32_t id = ReadWord(r, 8);
      if (id == 3) finished = true;
      if (id == 4 && r.size() >= 24 && ReadWord(r, 16) == 0) {
        state = ReadWord(r, 20);
        finished = true;
      }
    }
  }
  o->dispatch_calls = call;
  o->calls.insert(o->calls.end(), call, "Dispatch context");  // the recorder lists every one
  o->exit_code = static_cast<int>(state + 1);
}

// Event's VALUE: decimal with an optional sign, -2^31 to 2^32-1, or 0x and 1
// to 8 hexadecimal digits; nothing else.
bool EventValue(const std::string& text, uint32_t* value) {
  if (text.size() >= 2 && text.compare(0, 2, "0x") == 0) {
    const std::string digits = text.substr(2);
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits) {
      if (strchr("0123456789abcdefABCDEF", c) == nullptr || c == '\0') return false;
    }
    *value = static_cast<uint32_t>(strtoul(digits.c_str(), nullptr, 16));
    return true;
  }
  std::string digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  const size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.size() > 10) return false;
  const long long magnitude = strtoll(digits.c_str(), nullptr, 10);
  if (negative ? magnitude > 2147483648LL : magnitude > 4294967295LL) return false;
  *value = static_cast<uint32_t>(negative ? -magnitude : magnitude);
  return true;
}

// Event NAME [VALUE]: refused arguments open nothing (2); no connection or a
// failed operation is 1; else client event 11 mapped and transmitted, and
// the close at once (0).
void Event(const Input& in, Outcome* o) {
  const std::string name = in.args.size() > 2 ? in.args[2] : "";
  bool name_ok = !name.empty() && name.size() <= 255;
  for (char c : name) name_ok = name_ok && c >= 0x21 && c <= 0x7E;
  uint32_t value = 0;
  if (!name_ok || (in.args.size() > 3 && !EventValue(in.args[3], &value))) {
    o->exit_code = 2;
    return;
  }
  o->calls.push_back("Open Brindlewave window=0 message=0 event=0 section=0");
  o->exit_code = 1;
  if (in.open_fails) return;
  o->calls.push_back("Map 11 " + name);
  if (in.sends_succeed) {
    o->calls.push_back("Transmit 0 11 " + Hex(value) + " 1 0x10");
    o->exit_code = 0;
  }
  o->calls.push_back("Close ");
}

// WaitFor NAME [MS] and Watch NAME: NAME as Event's, MS 1 to 86400000 in
// decimal digits (Watch takes none); refused arguments open nothing (2).
// Then Open, the subscription with client event 11, and turns of one
// dispatch call and a wait of at most 100 ms (WaitFor: at most what is left
// of MS): WaitFor ends with 0 after the call that brought an event record of
// event 11, with 1 once MS have passed; Watch ends with 1 after the call that
// found the connection lost. No connection, or a refused subscription: 1.
// The close follows in every case that opened.
void Listen(const Input& in, unsigned lost_at, Outcome* o) {
  const bool watch = in.args[1] == "Watch";
  const std::string name = in.args.size() > 2 ? in.args[2] : "";
  bool name_ok = !name.empty() && name.size() <= 255;
  for (char c : name) name_ok = name_ok && c >= 0x21 && c <= 0x7E;
  uint32_t ms = 60000;
  bool ms_ok = true;
  if (in.args.size() > 3) {
    const std::string& text = in.args[3];
    ms_ok = !watch && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (ms_ok) {
      const size_t first = text.find_first_not_of('0');
      const std::string digits = first == std::string::npos ? "0" : text.substr(first);
      const unsigned long long value =
          digits.size() > 9 ? 0 : strtoull(digits.c_str(), nullptr, 10);
      ms_ok = value >= 1 && value <= 86400000;
      ms = static_cast<uint32_t>(value);
    }
  }
  if (!name_ok || !ms_ok) {
    o->exit_code = 2;
    return;
  }
  o->calls.push_back("Open Brindlewave window=0 message=0 event=0 section=0");
  o->exit_code = 1;
  if (in.open_fails) return;
  o->calls.push_back("Subscribe 11 " + name);
  if (!in.subscribe_fails) {
    uint32_t elapsed = 0;
    unsigned call = 0;
    for (;;) {
      bool heard = false;
      if (call < in.script.size()) {
        for (const std::vector<uint8_t>& r : in.script[call]) {
          if (r.size() >= 24 && ReadWord(r, 8) == 4 && ReadWord(r, 16) == 11) heard = true;
        }
      }
      const bool lost = watch && call + 1 >= lost_at;
      o->calls.push_back("Dispatch context");
      ++call;
      if (heard && !watch) {
        o->exit_code = 0;
        break;
      }
      if (lost) break;
      uint32_t turn = 100;
      if (!watch) {
        if (elapsed >= ms) break;
        if (ms - elapsed < turn) turn = ms - elapsed;
      }
      if (turn != 1) o->calls.push_back("Sleep " + std::to_string(turn));
      elapsed += turn;
    }
    o->dispatch_calls = call;
  }
  o->calls.push_back("Close ");
}

Outcome Expect(const Input& in, unsigned lost_at) {
  Outcome o;
  const size_t argc = in.args.size();
  if (argc < 2 || argc > 4) return o;
  if (in.args[1] == "Event") {
    Event(in, &o);
    return o;
  }
  if (in.args[1] == "WaitFor" || in.args[1] == "Watch") {
    Listen(in, lost_at, &o);
    return o;
  }
  o.calls.push_back("Open Brindlewave window=0 message=0 event=0 section=0");
  if (in.open_fails) return o;
  const std::string& word = in.args[1];
  const std::string arg2 = argc > 2 ? in.args[2] : "";
  const std::string arg3 = argc > 3 ? in.args[3] : "";
  std::string text;
  if (word == "SimRunning") {
    Probe(in, &o);
    return o;
  }
  if (word == "LoadFlight") {
    o.calls.push_back("FlightLoad " + arg2);
    text = "Loading flight " + arg2 + " ...";
  } else if (word == "LoadFlightPlan") {
    o.calls.push_back("FlightPlanLoad " + arg2);
    text = "Flightplan " + arg2 + " loaded";
  } else if (word == "Message") {
    text = arg2;
  } else {
    for (const TuningWord& c : kCourses) {
      if (word != c.word) continue;
      o.calls.push_back("Map " + std::to_string(c.event) + " " + c.sim_event);
      const long long course = strtoll(arg2.c_str(), nullptr, 10);
      o.any_course_value = course < INT32_MIN || course > INT32_MAX;
      o.calls.push_back("Transmit 0 " + std::to_string(c.event) + " " +
                        Hex(static_cast<uint32_t>(course)) + " 1 0x10");
      text = c.text + arg2;
    }
    for (const TuningWord& r : kRadios) {
      if (word != r.word) continue;
      o.calls.push_back("Map " + std::to_string(r.event) + " " + r.sim_event);
      o.calls.push_back("Transmit 0 " + std::to_string(r.event) + " " + Hex(FrequencyValue(arg2)) +
                        " 1 0x10");
      text = r.text + arg3 + "...";
    }
  }
  o.calls.push_back("Text 0x101 5.0 0 " + std::to_string(text.size() + 1) + " '" + text + "\\0'");
  o.calls.push_back("Sleep 5000");
  o.calls.push_back("Close ");
  return o;
}

// "Transmit 0 5 0x1E 1 0x10" without its value.
std::string WithoutValue(const std::string& transmit) {
  const size_t value = transmit.find(" 0x");
  const size_t rest = transmit.find(' ', value + 1);
  if (value == std::string::npos || rest == std::string::npos) return transmit;
  return transmit.substr(0, value) + transmit.substr(rest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = Decode(data, size);
  FakeHalyard& fake = FakeHalyard::Current();
  fake.Reset();
  fake.open_result = in.open_fails ? E_FAIL : S_OK;
  fake.subscribe_result = in.subscribe_fails ? E_FAIL : S_OK;
  if (in.sends_succeed) fake.send_result = S_OK;
  fake.dispatch_script = in.script;
  // A Watch listens until its connection is lost: after the records given.
  const bool watch = in.args.size() > 1 && in.args[1] == "Watch";
  const unsigned lost_at = watch ? static_cast<unsigned>(in.script.size()) + 1 : 0;
  fake.lost_at_dispatch = lost_at;

  // Each argument in a block of its own size, so a read past its end shows.
  std::vector<char*> argv;
  for (const std::string& a : in.args) {
    char* copy = static_cast<char*>(malloc(a.size() + 1));
    FUZZ_CHECK(copy != nullptr);
    memcpy(copy, a.c_str(), a.size() + 1);
    argv.push_back(copy);
  }
  argv.push_back(nullptr);
  FakeClock clock(in.clock_start);
  const int exit_code = RunCommand(static_cast<int>(in.args.size()), argv.data(), FakeOps(), clock);
  for (char* a : argv) free(a);

  Outcome expected = Expect(in, lost_at);
  Calls calls = fake.calls;
  if (expected.any_course_value) {
    for (std::string& c : calls) c = c.rfind("Transmit", 0) == 0 ? WithoutValue(c) : c;
    for (std::string& c : expected.calls) c = c.rfind("Transmit", 0) == 0 ? WithoutValue(c) : c;
  }
  FUZZ_CHECK(exit_code == expected.exit_code);
  FUZZ_CHECK(calls == expected.calls);
  FUZZ_CHECK(fake.dispatch_calls == expected.dispatch_calls);
  return 0;
}
