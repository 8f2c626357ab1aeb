/*
 * Turns a filled DoctorReport into plain text without changing it. ReportText writes the title and
 * then calls one writer per section in a fixed order; each appends to the same string and ends
 * with a blank line, so the sections need not know of each other. The problems and what to try
 * come last, where a person at a console sees them without scrolling back.
 */
#include "text_report.h"

#include <stdio.h>

#include "client/core/framing.h"
#include "pe_image.h"

namespace doctor {

namespace {

std::string Milliseconds(double ms) {
  char text[32];
  // Rounded to whole milliseconds: 12.4 gives "12 ms".
  snprintf(text, sizeof text, "%.0f ms", ms);
  return text;
}

std::string Padded(const std::string& text, size_t width) {
  // Text that fills or exceeds the column still gets one space, so it cannot run into the next
  // column; the rest of that line then shifts right.
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

void Configuration(const ConfigFindings& config, std::string* out) {
  *out += "Configuration: Halyard.cfg, section [Halyard], weakest first\n";
  for (const ConfigFileFinding& file : config.files) {
    if (!file.located) {
      *out += "  (a folder the system does not know: skipped)\n";
      continue;
    }
    // The order of these steps matters: a read error replaces the whole state, the .txt note
    // included, while the notes on the byte order mark and on ';' are appended after it and so are
    // kept.
    std::string state = !file.exists ? "not there" : file.has_section ? "read" : "there, but no [Halyard] section";
    if (file.txt_beside) state += " (but Halyard.cfg.txt is)";
    if (file.exists && !file.readable) {
      state = "there, but could not be read: error " + std::to_string(file.read_error) + ", " + file.read_message;
    }
    if (file.utf8_bom) state += "; starts with a UTF-8 byte order mark";
    for (const CommentedValue& value : file.commented) state += "; " + value.key + " holds a ';'";
    *out += "  " + file.path + ": " + state + "\n";
  }
  // The index also serves as the ConfigKey, so config.values has to follow the order of that enum.
  for (int k = 0; k < halyard::kConfigKeyCount; ++k) {
    const ConfigValueFinding& value = config.values[k];
    *out += "  " + Padded(halyard::ConfigKeyName(static_cast<halyard::ConfigKey>(k)), 15) +
            Padded(value.value.empty() ? "(empty)" : value.value, 12) + "from " + value.from + "\n";
  }
  *out += "  Largest record accepted: " + std::to_string(config.effective_max_receive_size) + " bytes";
  // A setting equal to the ceiling gets no note.
  if (config.merged.MaxReceiveSize > static_cast<uint32_t>(halyard::kReceiveCeiling)) {
    *out +=
        " (the ceiling; MaxReceiveSize " + std::to_string(config.merged.MaxReceiveSize) + " has no effect above it)";
  }
  *out += "\n\n";
}

void Registry(const RegisteredPortFinding (&registry)[2], std::string* out) {
  *out += std::string("Registered ports: HKEY_CURRENT_USER\\") + halyard::kRegisteredPortKey + "\n";
  for (const RegisteredPortFinding& port : registry) {
    *out += "  " + Padded(port.name, 19);
    // An unusable value stands in quotes, so that an empty one is still visible as "". The reason
    // for it comes from FindOne.
    switch (port.state) {
      case PortState::Absent:
        *out += "absent (" + port.why + ")\n";
        break;
      case PortState::Present:
        *out += port.value + "\n";
        break;
      case PortState::Unusable:
        *out += "\"" + port.value + "\": unusable, " + port.why + "\n";
        break;
    }
  }
  *out += "\n";
}

void Attempts(const std::vector<AttemptFinding>& attempts, std::string* out) {
  *out += "Attempts of the Open sequence\n";
  if (attempts.empty()) *out += "  none\n";
  int number = 0;
  for (const AttemptFinding& attempt : attempts) {
    *out += "  " + std::to_string(++number) + ". " + Padded(attempt.transport, 5) + attempt.target + "\n     " +
            attempt.outcome;
    // The outcome is compared as text, so these words must match those of whoever fills in the
    // attempts. Any other outcome is printed as it stands, with only the time after it. A failure
    // without a message shows its error number alone.
    if (attempt.outcome == "failed") {
      *out += ", error " + std::to_string(attempt.error);
      if (!attempt.message.empty()) *out += ": " + attempt.message;
    } else if (attempt.outcome == "skipped") {
      *out += ": " + attempt.message;
    }
    *out += " (" + Milliseconds(attempt.ms) + ")\n";
  }
  *out += "\n";
}

void Simulator(const DoctorReport& report, std::string* out) {
  *out += "Simulator\n  ";
  // The simulator findings are read only when a connection was made.
  if (!report.connected) {
    *out += "not reached\n\n";
    return;
  }
  const SimFindings& sim = report.sim;
  switch (sim.state) {
    case SimState::NotAsked:
      *out += "connected; not asked (--no-probe)\n";
      break;
    case SimState::Running:
      *out += "running";
      // State 1 is the plain case and goes unmentioned; a state of 2 reads "running (state 2),
      // answered after 12 ms".
      if (sim.data != 1) *out += " (state " + std::to_string(sim.data) + ")";
      *out += ", answered after " + Milliseconds(sim.answer_ms) + "\n";
      break;
    case SimState::Stopped:
      *out += sim.quit ? "stopped: shutting down (a quit record came)" : "stopped";
      *out += ", answered after " + Milliseconds(sim.answer_ms) + "\n";
      break;
    case SimState::NoAnswer:
      *out += "no answer within " + std::to_string(kSimAnswerWindowMs) + " ms\n";
      break;
  }
  *out += "\n";
}

void Library(const LibraryFindings& library, std::string* out) {
  *out += "Halyard.dll for brindlewave-dll (installed assemblies first, then beside the program)\n  ";
  if (library.found) {
    *out += library.path + ", version " +
            (library.version.empty() ? "unknown (no version resource)" : library.version) + "\n  found as " +
            library.how + "\n";
    *out += "  built for " + (library.machine != 0 ? MachineName(library.machine) : std::string("(not an image)"));
    // A machine of 0 means that none is known, and the comparison with the program is then left
    // out.
    if (library.program_machine != 0) *out += ", brindlewave-dll for " + MachineName(library.program_machine);
    *out += library.missing_exports.empty()
                ? std::string("; exports the nine operations by name\n")
                : "; does not export " + std::to_string(library.missing_exports.size()) + " of the nine operations\n";
    // A copy beside the program is mentioned only when another one was chosen over it, which
    // explains why replacing that copy has no effect.
    if (!library.private_copy.empty() && !library.private_copy_used) {
      *out += "  not used: the copy beside the program, " + library.private_copy + "\n";
    }
    *out += "\n";
  } else {
    *out += "not found";
    // Error 0 means there is no system error to quote, so the line stays a bare "not found".
    if (library.error != 0) *out += ": error " + std::to_string(library.error) + ", " + library.message;
    *out += "\n\n";
  }
}

}  // namespace

std::string ReportText(const DoctorReport& report) {
  std::string out = "Brindlewave doctor" + (report.version.empty() ? std::string() : " " + report.version) +
                    ": can a command reach the simulator?\n\n";
  Configuration(report.config, &out);
  Registry(report.registry, &out);
  Attempts(report.attempts, &out);
  Simulator(report, &out);
  Library(report.library, &out);
  if (report.problems.empty()) {
    out += "No problem found.\n";
  } else {
    out += "Problems\n";
    for (const Problem& problem : report.problems) {
      out += "  * " + problem.what + "\n    Try: " + problem.try_this + "\n";
    }
  }
  return out;
}

}  // namespace doctor
