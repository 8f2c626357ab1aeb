/*
 * Turns command_cases.json into the arguments, expected results and message bytes that the
 * end-to-end tests compare against. CommandCases gets the lists from ReadLists, which passes each
 * run to Run, which passes each message to Message; Ascii, Word and Number check the single
 * values. A malformed value ends in Refuse, and the readers further up catch the exception and put
 * their own place in front of its text. The parsed lists then stay in a static map for later
 * calls.
 */
#include "command_cases.h"

#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/support/client_messages.h"
#include "tests/support/test_paths.h"

namespace e2e_test {

namespace {

using nlohmann::json;
using namespace test_support;

// The lists these tests run; the VM suite's reader names the same ones, so a
// list added to the file fails both readers until both run it.
const std::set<std::string> kListNames = {"running", "stopped", "silent", "event", "without_simulator"};

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// Message.
[[noreturn]] void Refuse(const std::string& what) { throw std::runtime_error(what); }

// Has to run before a caller indexes the object, because operator[] on a const json is undefined
// for a missing key; optional fields still need contains first. Unknown keys are refused as well,
// so a misspelt optional field such as "at_most" fails instead of quietly dropping its bound.
void ExpectFields(const json& object, const std::set<std::string>& required,
                  const std::set<std::string>& optional = {}) {
  if (!object.is_object()) Refuse("not an object: " + object.dump());
  for (const auto& item : object.items()) {
    if (required.count(item.key()) == 0 && optional.count(item.key()) == 0) {
      Refuse("unknown field \"" + item.key() + "\"");
    }
  }
  for (const std::string& key : required) {
    if (!object.contains(key)) Refuse("no field \"" + key + "\"");
  }
}

std::string Ascii(const json& value) {
  if (!value.is_string()) Refuse("not a string: " + value.dump());
  const std::string text = value.get<std::string>();
  // The file is UTF-8, which this encoder would send as it is and the VM
  // suite's as Latin-1: outside ASCII the two suites would part.
  for (const unsigned char c : text) {
    if (c >= 0x80) Refuse("not ASCII: " + value.dump());
  }
  return text;
}

// A whole number from 0 to 0xFFFFFFFF, or its "0x..." text.
uint32_t Word(const json& value) {
  uint64_t number = 0;
  // The parser stores only whole numbers without a minus sign as unsigned, so -1 and 1.0 are both
  // refused below.
  if (value.is_number_unsigned()) {
    number = value.get<uint64_t>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    // More than 2 characters rules out a bare "0x", and at most 18 leaves 16 digits, which
    // strtoull can hold without overflow. "0x1FFFFFFFF" therefore passes here and is refused by
    // the range check.
    const bool hex = text.size() > 2 && text.size() <= 18 && text.compare(0, 2, "0x") == 0 &&
                     text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    if (!hex) Refuse("not a 32-bit word (a whole number, or \"0x...\"): " + value.dump());
    number = strtoull(text.c_str() + 2, nullptr, 16);
  } else {
    Refuse("not a 32-bit word (a whole number, or \"0x...\"): " + value.dump());
  }
  if (number > 0xFFFFFFFFu) Refuse("out of the 32-bit range: " + value.dump());
  return static_cast<uint32_t>(number);
}

double Number(const json& value) {
  if (!value.is_number() || value.get<double>() < 0) Refuse("not a number of 0 or more: " + value.dump());
  return value.get<double>();
}

Bytes Message(const json& m) {
  static const std::map<std::string, uint32_t> kEventNameTypes = {
      {"MapClientEventToSimEvent", kMapClientEventToSimEvent}, {"SubscribeToSystemEvent", kSubscribeToSystemEvent}};
  static const std::map<std::string, uint32_t> kFileNameTypes = {{"FlightLoad", kFlightLoad},
                                                                 {"FlightPlanLoad", kFlightPlanLoad}};
  // A value that is no object, or has no text as its type, gives "" here; that matches no branch
  // and reaches the refusal at the end.
  const std::string type =
      m.is_object() && m.contains("type") && m["type"].is_string() ? m["type"].get<std::string>() : "";
  if (type == "Open") {
    ExpectFields(m, {"type", "send_id", "client_name"});
    return OpenMessage(Word(m["send_id"]), Ascii(m["client_name"]));
  }
  if (kEventNameTypes.count(type) != 0) {
    ExpectFields(m, {"type", "send_id", "event_id", "name"});
    return EventNameMessage(kEventNameTypes.at(type), Word(m["send_id"]), Word(m["event_id"]), Ascii(m["name"]));
  }
  if (type == "TransmitClientEvent") {
    ExpectFields(m, {"type", "send_id", "object_id", "event_id", "data", "group_id", "flags"});
    return TransmitMessage(Word(m["send_id"]), Word(m["object_id"]), Word(m["event_id"]), Word(m["data"]),
                           Word(m["group_id"]), Word(m["flags"]));
  }
  if (kFileNameTypes.count(type) != 0) {
    ExpectFields(m, {"type", "send_id", "path"});
    return FileNameMessage(kFileNameTypes.at(type), Word(m["send_id"]), Ascii(m["path"]));
  }
  if (type == "Text") {
    ExpectFields(m, {"type", "send_id", "text_type", "duration_s", "event_id", "text"});
    Bytes text = BytesOf(Ascii(m["text"]));
    // TextMessage takes bytes rather than a string, so the terminating zero is added here.
    text.push_back(0);
    return TextMessage(Word(m["send_id"]), Word(m["text_type"]), static_cast<float>(Number(m["duration_s"])),
                       Word(m["event_id"]), text);
  }
  Refuse("unknown message type " + (m.is_object() && m.contains("type") ? m["type"].dump() : std::string("(none)")));
}

CommandRun Run(const json& r) {
  ExpectFields(r, {"label", "args", "exit_code", "messages"}, {"at_least_ms", "at_most_ms"});
  CommandRun run;
  // Read outside the try because the handler below quotes the label; a bad label is reported with
  // the name of its list only.
  run.label = Ascii(r["label"]);
  try {
    if (!r["args"].is_array() || !r["messages"].is_array()) Refuse("args and messages are lists");
    for (const json& arg : r["args"]) run.args.push_back(Ascii(arg));
    run.exit_code = Word(r["exit_code"]);
    run.at_least_ms = r.contains("at_least_ms") ? Number(r["at_least_ms"]) : 0;
    run.at_most_ms = r.contains("at_most_ms") ? Number(r["at_most_ms"]) : 0;
    // Messages are counted from 1 in errors. With the outer handlers a refusal reads like: PATH:
    // list "running": run "LABEL": message 2: no field "flags".
    for (size_t i = 0; i < r["messages"].size(); ++i) {
      try {
        run.messages.push_back(Message(r["messages"][i]));
      } catch (const std::exception& e) {
        Refuse("message " + std::to_string(i + 1) + ": " + e.what());
      }
    }
  } catch (const std::exception& e) {
    Refuse("run \"" + run.label + "\": " + e.what());
  }
  return run;
}

std::map<std::string, CaseList> ReadLists(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Refuse(path + ": cannot be opened");
  std::ostringstream text;
  text << file.rdbuf();
  try {
    const json data = json::parse(text.str());
    ExpectFields(data, {"about", "lists"});
    const json& lists = data["lists"];
    // Stays empty when "lists" is not an object, so the comparison below refuses that case too.
    std::set<std::string> names;
    if (lists.is_object()) {
      for (const auto& item : lists.items()) names.insert(item.key());
    }
    // Compares whole sets, so a missing list is refused just as an added one is.
    if (names != kListNames) Refuse("the lists are not the ones these tests run (running, stopped, silent, ...)");
    std::map<std::string, CaseList> read;
    for (const auto& item : lists.items()) {
      try {
        const json& entry = item.value();
        ExpectFields(entry, {"sim_state", "runs"});
        CaseList list;
        // A null sim_state leaves the string empty, which stands for a peer that does not answer
        // at all.
        if (!entry["sim_state"].is_null()) list.sim_state = Ascii(entry["sim_state"]);
        // A list without runs would let its test pass without checking anything.
        if (!entry["runs"].is_array() || entry["runs"].empty()) Refuse("runs: a list of one run or more");
        for (const json& run : entry["runs"]) list.runs.push_back(Run(run));
        read[item.key()] = std::move(list);
      } catch (const std::exception& e) {
        Refuse("list \"" + item.key() + "\": " + e.what());
      }
    }
    return read;
  } catch (const std::exception& e) {
    Refuse(path + ": " + e.what());
  }
}

}  // namespace

CaseList CommandCases(const std::string& name) {
  // Read once per test program; a file that cannot be read is read again
  // (and refused again) by the next test that asks.
  static std::map<std::string, CaseList> lists;
  // The assignment happens only when ReadLists returns, so an exception leaves the map empty and
  // never half filled.
  if (lists.empty()) lists = ReadLists(BesideTestProgram("command_cases.json"));
  const auto list = lists.find(name);
  if (list == lists.end()) Refuse("command_cases.json has no list \"" + name + "\"");
  return list->second;
}

}  // namespace e2e_test
