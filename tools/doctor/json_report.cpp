/*
 * Turns a finished DoctorReport into one JSON text. ReportJson owns the writer and passes it to
 * one helper per section, so the order of the calls is the order of the fields in the output. The
 * helpers rely on the outer object being open already, and each closes what it opens. Several
 * facts that may be missing keep their key and go out as null, so a reader need not test whether
 * the key exists.
 */
#include "json_report.h"

#include "client/core/framing.h"
#include "json/json_writer.h"
#include "pe_image.h"

namespace doctor {

namespace {

// NotAsked has no word: the null pointer tells ReportJson to write a JSON null instead.
const char* SimText(SimState state) {
  switch (state) {
    case SimState::Running:
      return "running";
    case SimState::Stopped:
      return "stopped";
    case SimState::NoAnswer:
      return "no answer";
    case SimState::NotAsked:
      break;
  }
  return nullptr;
}

const char* PortStateText(PortState state) {
  switch (state) {
    case PortState::Absent:
      return "absent";
    case PortState::Present:
      return "present";
    case PortState::Unusable:
      return "unusable";
  }
  // Reached only by a value that is none of the three enumerators, so the caller still gets a
  // printable text.
  return "?";
}

// The member's text, or null where it has none.
void StringOrNull(JsonWriter& json, const char* key, bool present, const std::string& text) {
  if (present) {
    json.Member(key, text);
  } else {
    json.NullMember(key);
  }
}

void WriteConfig(JsonWriter& json, const ConfigFindings& config) {
  json.BeginObject("config");
  json.BeginArray("files");
  for (const ConfigFileFinding& file : config.files) {
    if (!file.located) continue;  // the system knows no such folder
    json.BeginObject();
    json.Member("path", file.path);
    json.Member("exists", file.exists);
    json.Member("has_section", file.has_section);
    // A file that does not exist counts as readable, so false means a file that is there but could
    // not be read. The "exists" member tells the two true cases apart.
    json.Member("readable", !file.exists || file.readable);
    json.Member("read_error", file.read_error);
    json.Member("utf8_bom", file.utf8_bom);
    json.Member("txt_beside", file.txt_beside);
    json.BeginArray("values_with_semicolon");
    for (const CommentedValue& value : file.commented) {
      json.BeginObject();
      json.Member("key", value.key);
      json.Member("value", value.value);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.BeginObject("values");
  // The index serves both as the ConfigKey and as the position in `values`, so the keys must run
  // from 0 without gaps and the array must keep their order.
  for (int k = 0; k < halyard::kConfigKeyCount; ++k) {
    json.BeginObject(halyard::ConfigKeyName(static_cast<halyard::ConfigKey>(k)));
    json.Member("value", config.values[k].value);
    json.Member("from", config.values[k].from);
    json.EndObject();
  }
  json.EndObject();
  json.BeginObject("max_receive_size");
  json.Member("configured", config.merged.MaxReceiveSize);
  json.Member("ceiling", halyard::kReceiveCeiling);
  json.Member("effective", config.effective_max_receive_size);
  json.EndObject();
  json.EndObject();
}

// Walks the same two ports twice. The first object gives just the text of each port, null when it
// is absent; the second explains the state. An unusable port therefore shows its text in
// "registry" and is marked as unusable only in "registry_state".
void WriteRegistry(JsonWriter& json, const RegisteredPortFinding (&registry)[2]) {
  json.BeginObject("registry");
  for (const RegisteredPortFinding& port : registry) {
    StringOrNull(json, port.name, port.state != PortState::Absent, port.value);
  }
  json.EndObject();
  json.BeginObject("registry_state");
  for (const RegisteredPortFinding& port : registry) {
    json.BeginObject(port.name);
    json.Member("state", PortStateText(port.state));
    json.Member("why", port.why);
    json.EndObject();
  }
  json.EndObject();
}

void WriteAttempts(JsonWriter& json, const std::vector<AttemptFinding>& attempts) {
  json.BeginArray("attempts");
  for (const AttemptFinding& attempt : attempts) {
    json.BeginObject();
    json.Member("transport", attempt.transport);
    json.Member("target", attempt.target);
    json.Member("outcome", attempt.outcome);
    json.Member("error", attempt.error);
    json.Member("message", attempt.message);
    json.Member("ms", attempt.ms);
    json.EndObject();
  }
  json.EndArray();
}

void WriteLibrary(JsonWriter& json, const LibraryFindings& library) {
  json.BeginObject("library");
  json.Member("found", library.found);
  StringOrNull(json, "path", library.found, library.path);
  // Null covers two cases: no library was found, or the one found gave no version. "found" tells
  // them apart.
  StringOrNull(json, "version", library.found && !library.version.empty(), library.version);
  json.Member("how", library.how);
  json.Member("program", library.program_path);
  json.Member("error", library.error);
  json.Member("message", library.message);
  // Machine 0 stands for an image that was not read. MachineName would print it as "0x0000", so
  // the test for 0 makes it null instead.
  StringOrNull(json, "machine", library.found && library.machine != 0, MachineName(library.machine));
  StringOrNull(json, "program_machine", library.program_machine != 0, MachineName(library.program_machine));
  json.BeginArray("missing_exports");
  for (const std::string& name : library.missing_exports) json.String(name);
  json.EndArray();
  json.Member("usable", library.usable());
  StringOrNull(json, "private_copy", !library.private_copy.empty(), library.private_copy);
  json.Member("private_copy_used", library.private_copy_used);
  json.EndObject();
}

}  // namespace

std::string ReportJson(const DoctorReport& report) {
  JsonWriter json;
  json.BeginObject();
  json.Member("version", report.version);
  WriteConfig(json, report.config);
  WriteRegistry(json, report.registry);
  WriteAttempts(json, report.attempts);
  json.Member("connected", report.connected);
  const char* sim = SimText(report.sim.state);
  // The argument is built even when `present` is false, and a std::string must not be made from a
  // null pointer, hence the second test.
  StringOrNull(json, "sim", sim != nullptr, sim != nullptr ? sim : "");
  // A negative time marks that no answer came. 0 ms is a real answer and is written as a number.
  const bool answered = report.sim.answer_ms >= 0;
  if (answered) {
    json.Member("sim_ms", report.sim.answer_ms);
  } else {
    json.NullMember("sim_ms");
  }
  json.Member("sim_quit", report.sim.quit);
  // When the simulator quit, its data is withheld although "sim_ms" may still hold a number.
  if (answered && !report.sim.quit) {
    json.Member("sim_data", report.sim.data);
  } else {
    json.NullMember("sim_data");
  }
  WriteLibrary(json, report.library);
  json.BeginArray("problems");
  for (const Problem& problem : report.problems) {
    json.BeginObject();
    json.Member("problem", problem.what);
    json.Member("try", problem.try_this);
    json.EndObject();
  }
  json.EndArray();
  json.Member("exit_code", ExitCodeFor(report));
  json.EndObject();
  return json.text();
}

}  // namespace doctor
