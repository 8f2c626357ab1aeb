#include "json_report.h"

#include "client/core/framing.h"
#include "json/json_writer.h"
#include "pe_image.h"

namespace doctor {

namespace {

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
  return "?";
}

void StringOrNull(JsonWriter& json, bool present, const std::string& text) {
  if (present) {
    json.String(text);
  } else {
    json.Null();
  }
}

void WriteConfig(JsonWriter& json, const ConfigFindings& config) {
  json.Key("config");
  json.BeginObject();
  json.Key("files");
  json.BeginArray();
  for (const ConfigFileFinding& file : config.files) {
    if (!file.located) continue;  // the system knows no such folder
    json.BeginObject();
    json.Key("path");
    json.String(file.path);
    json.Key("exists");
    json.Bool(file.exists);
    json.Key("has_section");
    json.Bool(file.has_section);
    json.Key("readable");
    json.Bool(!file.exists || file.readable);
    json.Key("read_error");
    json.Integer(file.read_error);
    json.Key("utf8_bom");
    json.Bool(file.utf8_bom);
    json.Key("txt_beside");
    json.Bool(file.txt_beside);
    json.Key("values_with_semicolon");
    json.BeginArray();
    for (const CommentedValue& value : file.commented) {
      json.BeginObject();
      json.Key("key");
      json.String(value.key);
      json.Key("value");
      json.String(value.value);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.Key("values");
  json.BeginObject();
  for (int k = 0; k < halyard::kConfigKeyCount; ++k) {
    json.Key(halyard::ConfigKeyName(static_cast<halyard::ConfigKey>(k)));
    json.BeginObject();
    json.Key("value");
    json.String(config.values[k].value);
    json.Key("from");
    json.String(config.values[k].from);
    json.EndObject();
  }
  json.EndObject();
  json.Key("max_receive_size");
  json.BeginObject();
  json.Key("configured");
  json.Integer(config.merged.MaxReceiveSize);
  json.Key("ceiling");
  json.Integer(halyard::kReceiveCeiling);
  json.Key("effective");
  json.Integer(config.effective_max_receive_size);
  json.EndObject();
  json.EndObject();
}

void WriteRegistry(JsonWriter& json, const RegisteredPortFinding (&registry)[2]) {
  json.Key("registry");
  json.BeginObject();
  for (const RegisteredPortFinding& port : registry) {
    json.Key(port.name);
    StringOrNull(json, port.state != PortState::Absent, port.value);
  }
  json.EndObject();
  json.Key("registry_state");
  json.BeginObject();
  for (const RegisteredPortFinding& port : registry) {
    json.Key(port.name);
    json.BeginObject();
    json.Key("state");
    json.String(PortStateText(port.state));
    json.Key("why");
    json.String(port.why);
    json.EndObject();
  }
  json.EndObject();
}

void WriteAttempts(JsonWriter& json, const std::vector<AttemptFinding>& attempts) {
  json.Key("attempts");
  json.BeginArray();
  for (const AttemptFinding& attempt : attempts) {
    json.BeginObject();
    json.Key("transport");
    json.String(attempt.transport);
    json.Key("target");
    json.String(attempt.target);
    json.Key("outcome");
    json.String(attempt.outcome);
    json.Key("error");
    json.Integer(attempt.error);
    json.Key("message");
    json.String(attempt.message);
    json.Key("ms");
    json.Number(attempt.ms);
    json.EndObject();
  }
  json.EndArray();
}

void WriteLibrary(JsonWriter& json, const LibraryFindings& library) {
  json.Key("library");
  json.BeginObject();
  json.Key("found");
  json.Bool(library.found);
  json.Key("path");
  StringOrNull(json, library.found, library.path);
  json.Key("version");
  StringOrNull(json, library.found && !library.version.empty(), library.version);
  json.Key("how");
  json.String(library.how);
  json.Key("program");
  json.String(library.program_path);
  json.Key("error");
  json.Integer(library.error);
  json.Key("message");
  json.String(library.message);
  json.Key("machine");
  StringOrNull(json, library.found && library.machine != 0, MachineName(library.machine));
  json.Key("program_machine");
  StringOrNull(json, library.program_machine != 0, MachineName(library.program_machine));
  json.Key("missing_exports");
  json.BeginArray();
  for (const std::string& name : library.missing_exports) json.String(name);
  json.EndArray();
  json.Key("usable");
  json.Bool(library.usable());
  json.Key("private_copy");
  StringOrNull(json, !library.private_copy.empty(), library.private_copy);
  json.Key("private_copy_used");
  json.Bool(library.private_copy_used);
  json.EndObject();
}

}  // namespace

std::string ReportJson(const DoctorReport& report) {
  JsonWriter json;
  json.BeginObject();
  json.Key("version");
  json.String(report.version);
  WriteConfig(json, report.config);
  WriteRegistry(json, report.registry);
  WriteAttempts(json, report.attempts);
  json.Key("connected");
  json.Bool(report.connected);
  json.Key("sim");
  const char* sim = SimText(report.sim.state);
  StringOrNull(json, sim != nullptr, sim != nullptr ? sim : "");
  json.Key("sim_ms");
  if (report.sim.answer_ms >= 0) {
    json.Number(report.sim.answer_ms);
  } else {
    json.Null();
  }
  json.Key("sim_quit");
  json.Bool(report.sim.quit);
  json.Key("sim_data");
  if (report.sim.answer_ms >= 0 && !report.sim.quit) {
    json.Integer(report.sim.data);
  } else {
    json.Null();
  }
  WriteLibrary(json, report.library);
  json.Key("problems");
  json.BeginArray();
  for (const Problem& problem : report.problems) {
    json.BeginObject();
    json.Key("problem");
    json.String(problem.what);
    json.Key("try");
    json.String(problem.try_this);
    json.EndObject();
  }
  json.EndArray();
  json.Key("exit_code");
  json.Integer(ExitCodeFor(report));
  json.EndObject();
  return json.text();
}

}  // namespace doctor
