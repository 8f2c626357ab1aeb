/*
 * Turns a finished DoctorReport into a list of problems, each pairing what is wrong with what to
 * do about it. FindProblems runs four passes over the report, for configuration, registry,
 * simulator and library, and they append to one vector, so the order of the calls is the order of
 * the list. The simulator pass adds at most one problem; when there is no connection it leaves the
 * choice to ConnectionProblem, a chain of cases in which the first match wins.
 */
#include "advice.h"

#include <winerror.h>

#include <stdio.h>

#include "client/core/framing.h"
#include "config_findings.h"
#include "pe_image.h"

namespace doctor {

namespace {

using halyard::ConfigKey;

// Windows Sockets numbers, so this file needs no socket headers.
constexpr uint32_t kConnectionRefused = 10061;  // WSAECONNREFUSED
constexpr uint32_t kTimedOut = 10060;           // WSAETIMEDOUT
constexpr uint32_t kHostNotFound = 11001;       // WSAHOST_NOT_FOUND
constexpr uint32_t kNameNotResolved = 11002;    // WSATRY_AGAIN: no name server answered in time
constexpr uint32_t kNoData = 11004;             // WSANO_DATA
constexpr uint32_t kTypeNotFound = 10109;       // WSATYPE_NOT_FOUND: a service name that is not a port

// The key's number is the index into config.values, so the enum and that array have to keep the
// same order.
const ConfigValueFinding& Value(const DoctorReport& report, ConfigKey key) {
  return report.config.values[static_cast<int>(key)];
}

// A connect that ran into its bound: nothing answered, not even to refuse.
std::string NoAnswer(const AttemptFinding& attempt) {
  // A bound of 0 counts as not known, and the text then says "in time" rather than "within 0 ms".
  const std::string within =
      attempt.connect_bound_ms != 0 ? "within " + std::to_string(attempt.connect_bound_ms) + " ms" : "in time";
  return "no answer " + within + " (a machine that is off, or a firewall that drops)";
}

// 127.0.0.0/8, ::1, or the name Windows keeps for them: this machine, where
// no firewall stands between the command and the simulator.
bool IsLoopback(const std::string& address) {
  std::string lower = address;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "::1" || lower == "localhost") return true;
  return address.rfind("127.", 0) == 0 && address.find_first_not_of("0123456789.") == std::string::npos;
}

std::string Within(uint32_t bound_ms) { return "within " + std::to_string(bound_ms) + " ms"; }

std::string Hresult(int32_t status) {
  char text[16];
  // Going through uint32_t prints the bit pattern, not a signed number: -2147467259 becomes
  // 0x80004005. Those ten characters and the terminator fit the buffer.
  snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  return text;
}

// Looks first at the state of each file, then at the MaxReceiveSize each one gives, which can be
// judged only against the merged result. One file can bring several problems, since apart from an
// unreadable file no finding ends the checks on it.
void ConfigurationProblems(const DoctorReport& report, std::vector<Problem>* problems) {
  const ConfigFindings& config = report.config;
  for (int i = 0; i < halyard::kConfigLocationCount; ++i) {
    const ConfigFileFinding& file = config.files[i];
    if (file.txt_beside) {
      problems->push_back({file.path + " is not there, but " + file.path +
                               ".txt is: Windows hides the .txt at the end of the name, and that file is not read",
                           "rename it to Halyard.cfg (in Explorer, show file name extensions first)"});
    }
    if (file.exists && !file.readable) {
      problems->push_back({file.path + " is there, but could not be read (error " + std::to_string(file.read_error) +
                               ": " + file.read_message + "), so none of its keys counts",
                           "let your user read the file, or remove it"});
      // What follows describes the file's content, which says nothing when the file could not be
      // read.
      continue;
    }
    if (file.utf8_bom) {
      problems->push_back({file.path +
                               " starts with a UTF-8 byte order mark: Windows reads Halyard.cfg as ANSI text, so "
                               "the mark becomes part of the first line, and a [Halyard] heading there is missed",
                           "save the file as ANSI (Notepad: Save As, Encoding ANSI), or begin it with a comment line"});
    }
    // A file that does not exist is no problem in itself, hence the test for exists.
    if (file.exists && !file.has_section) {
      problems->push_back({file.path + " has no [Halyard] section with keys in it, so none of its lines is read",
                           "put the keys under a line that reads [Halyard]"});
    }
    for (const CommentedValue& value : file.commented) {
      problems->push_back({value.key + " in " + file.path + " reads \"" + value.value +
                               "\": a ';' after a value does not start a comment, it is part of the value",
                           "put the comment on a line of its own that starts with ;"});
    }
  }
  const uint32_t ceiling = static_cast<uint32_t>(halyard::kReceiveCeiling);
  for (int i = 0; i < halyard::kConfigLocationCount; ++i) {
    const halyard::ConfigFileReport& file = config.report.files[i];
    // A file that leaves the key out has asked for nothing, so its number must not be judged.
    if (!file.max_receive_size_given) continue;
    const uint32_t asked = file.max_receive_size;
    // The three cases exclude each other: above the ceiling, not above the default, and in between
    // but beaten by a larger value. A number in between that equals the merged one is in force and
    // brings no problem, so two files that both give that number stay unmentioned.
    if (asked > ceiling) {
      problems->push_back({"MaxReceiveSize " + std::to_string(asked) + " in " + file.path +
                               " is above the ceiling of " + std::to_string(ceiling) +
                               " bytes and has no effect beyond it",
                           "set MaxReceiveSize to " + std::to_string(ceiling) + " or less"});
    } else if (asked <= halyard::kDefaultMaxReceiveSize) {
      // A value equal to the default lands here too, as it raises nothing.
      problems->push_back(
          {"MaxReceiveSize " + std::to_string(asked) + " in " + file.path +
               " has no effect: the setting can only raise the limit above " +
               std::to_string(halyard::kDefaultMaxReceiveSize) + " bytes",
           "remove the line, or give a number above " + std::to_string(halyard::kDefaultMaxReceiveSize)});
    } else if (asked < config.merged.MaxReceiveSize) {
      // The merged value exceeds this one, which already exceeds the default, so the winner came
      // from a file. That is what allows its source number to serve as an index into the files.
      const int larger = static_cast<int>(config.report.SourceOf(ConfigKey::MaxReceiveSize));
      problems->push_back({"MaxReceiveSize " + std::to_string(asked) + " in " + file.path +
                               " has no effect: the largest value of all files stands, " +
                               std::to_string(config.merged.MaxReceiveSize) + " in " + config.report.files[larger].path,
                           "give MaxReceiveSize in one file only"});
    }
  }
}

void RegistryProblems(const DoctorReport& report, std::vector<Problem>* problems) {
  for (const RegisteredPortFinding& port : report.registry) {
    // Ports in another state are passed over; ConnectionProblem uses one that is Present for its
    // advice.
    if (port.state != PortState::Unusable) continue;
    // Wrapping the name in std::string makes == compare the text, where two character pointers
    // would be compared by address.
    const bool ipv4 = std::string(port.name) == halyard::kRegisteredPortIPv4;
    problems->push_back({std::string("the ") + (ipv4 ? "IPv4" : "IPv6") + " port in the registry (" + port.name +
                             ") is of no use: " + port.why,
                         "start the simulator so that it registers its port again, or set Port in Halyard.cfg"});
  }
}

// The advice for the attempt that decides the outcome: the first one the
// configuration asked for, unless it was the default pipe, then the last.
Problem ConnectionProblem(const DoctorReport& report) {
  // The cases run from the specific to the general, and each returns as soon as it matches: no
  // attempt at all, another machine, a configured pipe, a first TCP step, then a telling error in
  // any attempt, and last the general advice. Several conditions overlap, so moving a case up can
  // hide the ones it passes.
  const ConfigValueFinding& port = Value(report, ConfigKey::Port);
  const ConfigValueFinding& address = Value(report, ConfigKey::Address);
  const std::string& protocol = Value(report, ConfigKey::Protocol).value;
  const AttemptFinding* first = report.attempts.empty() ? nullptr : &report.attempts.front();
  // An empty address, "." and the loopback forms all mean this machine. The remote block returns
  // on each of its paths, so the cases after it can speak of this machine.
  const bool remote = !address.value.empty() && address.value != "." && !IsLoopback(address.value);

  // Has to come before the rest, which dereferences first without another check.
  if (first == nullptr) {
    return {"the Open sequence made no attempt (Windows Sockets did not start, or memory ran out)",
            "restart the computer, then try again"};
  }
  if (remote) {
    std::string what = "Address " + address.value + " (from " + address.from + ") names another machine, and the " +
                       first->transport + " attempt to " + first->target + " failed";
    if (first->error == kTimedOut) {
      return {what + ": " + NoAnswer(*first),
              "check that " + address.value + " is on and reachable from here, that the simulator runs there, and " +
                  "that its firewall lets TCP port " + first->port + " in"};
    }
    // A bound other than 0 tells a lookup that ran out of time under a known limit. Without one,
    // the same error goes on to the general remote advice, with its number and message.
    if (first->error == kNameNotResolved && first->wait_bound_ms != 0) {
      const std::string ip_instead = "give Address as the IP address of " + address.value;
      return {
          what + ": the name was not resolved " + Within(first->wait_bound_ms) + " (no name server answered in time)",
          "check this machine's network connection and its name server (DNS), or " + ip_instead};
    }
    // ERROR_TIMEOUT is the Windows error for a wait that ran out, a different number from the
    // sockets' 10060, so the first timeout case has not caught it.
    if (first->transport == "pipe" && first->error == ERROR_TIMEOUT && first->wait_bound_ms != 0) {
      // A pipe on another machine goes through its file sharing.
      return {what + ": the pipe did not open " + Within(first->wait_bound_ms) +
                  " (a machine that is off or out of reach, or a firewall that drops file sharing)",
              "check that " + address.value + " is on and reachable from here and that its firewall lets File " +
                  "and Printer Sharing in, or reach the simulator there over TCP (Protocol=IPv4 and its Port)"};
    }
    // Appended only here because the cases above put the error into words of their own. From here
    // on the text may read "failed with error 11001: " and the message; an error of 0 adds
    // nothing.
    if (first->error != 0) what += " with error " + std::to_string(first->error) + ": " + first->message;
    if (first->error == kHostNotFound || first->error == kNoData) {
      return {what, "check Address: the name cannot be resolved"};
    }
    if (first->transport == "pipe" && first->error == ERROR_INVALID_NAME) {
      return {what, "give Address a plain machine name (no \\, / or :, not ..), or empty it for this machine"};
    }
    return {what, "check that the simulator on " + address.value +
                      " runs and accepts connections, or empty Address to use this machine"};
  }
  // Needs a Port and the protocol Pipe, so the simulator's default pipe is not judged here: that
  // one missing just means no simulator is running, which the last return says. Errors not listed
  // in this block go on to the loop over all attempts.
  if (first->transport == "pipe" && !port.value.empty() && protocol == "Pipe") {
    // A named pipe of the configuration: the fallbacks hide what went wrong.
    if (first->error == ERROR_FILE_NOT_FOUND || first->error == ERROR_PATH_NOT_FOUND) {
      return {
          "Port names a pipe that nobody serves (" + first->target + ", from " + port.from + ")",
          "correct Port in " + port.from + ", or empty it to use the simulator's own pipe, then start the simulator"};
    }
    if (first->error == ERROR_INVALID_NAME || first->error == ERROR_BAD_PIPE ||
        first->error == ERROR_FILENAME_EXCED_RANGE) {
      return {"Port does not name a usable pipe (" + first->target + ", from " + port.from + ")",
              "give Port a plain pipe name (no . or .. parts, no / or :), or empty it"};
    }
  }
  // ipv4 is false for a pipe as well, so ipv4 and family mean something only together with
  // tcp_first.
  const bool tcp_first = first->transport == "ipv4" || first->transport == "ipv6";
  const bool ipv4 = first->transport == "ipv4";
  const char* family = ipv4 ? "IPv4" : "IPv6";
  if (tcp_first && first->outcome == "skipped") {
    // The first TCP step takes its port from the configuration only; the
    // registered ports come in with the fallbacks (IPv4's after IPv6's step).
    const RegisteredPortFinding& registered = report.registry[ipv4 ? 0 : 1];
    // The registry findings are read by position, IPv4 at 0 and IPv6 at 1, so their order in the
    // report matters here.
    std::string what = std::string("Protocol ") + family + " without a Port: the first attempt tries nothing";
    if (address.value.empty()) {
      what += ", and with an empty Address nothing else is tried";
    } else {
      what += std::string(" (") + registered.name + " is used only when an earlier step falls back to " + family + ")";
    }
    std::string try_this =
        registered.state == PortState::Present
            ? "set Port=" + registered.value + " (the port the simulator registered as " + registered.name + ")"
            : std::string("set Port to the simulator's ") + family + " port";
    // A loopback address is proposed only when none is configured; one that is given stays as it
    // is.
    try_this += address.value.empty() ? std::string(" and Address=") + (ipv4 ? "127.0.0.1" : "::1") : "";
    try_this += ", or remove Protocol so that the pipe is tried first and the registered ports after it";
    return {what, try_this};
  }
  // The skipped case has returned by now, so the step was not passed over for want of a port. The
  // error plays no part: with an empty Address the advice is the same for a refusal and for a
  // timeout.
  if (tcp_first && address.value.empty()) {
    // An empty name asks Windows for every address registered for this
    // machine, which leaves out loopback; and only the pipe step falls back
    // from an empty address.
    return {std::string("Protocol ") + family +
                " with an empty Address: Windows takes that for all of this machine's own " + family +
                " addresses, which leave out loopback, so the one attempt went to the first of them and nothing "
                "else is tried",
            std::string("set Address to ") + (ipv4 ? "127.0.0.1" : "::1") + " for the simulator on this machine"};
  }
  // Address is neither empty nor remote by now, so it is "." or a loopback form. Of the two
  // timeout cases below, the loopback one has to stay first, because the plain one matches the
  // same error and would send the user to the firewall. An error none of them knows falls through
  // to the loop.
  if (tcp_first && first->outcome == "failed") {
    if (first->error == kTypeNotFound) {
      return {"Port " + first->port + " (from " + port.from + ") is not a TCP port number",
              "set Port to the simulator's TCP port number, or empty it"};
    }
    if (first->error == kConnectionRefused) {
      return {"nothing listens on " + first->target + " (Port from " + port.from + ")",
              "start the simulator, or correct Port to the port the simulator uses"};
    }
    if (first->error == kTimedOut && IsLoopback(first->address)) {
      // This machine's own port: no firewall drops there. Windows 7 refuses
      // a closed loopback port only after the connect's retries, past the
      // bound, so a simulator that is not running ends here, not in 10061.
      return {"nothing answered on this machine's port " + first->port +
                  ": the simulator is not running, or not listening there (" + first->target + ", " + first->message +
                  ", Port from " + port.from + ")",
              "start the simulator, or correct Port to the port the simulator uses"};
    }
    // Reached when the address the attempt itself carries is not a loopback form.
    if (first->error == kTimedOut) {
      // Refused would have come back at once: something holds the packets.
      return {first->target + ": " + NoAnswer(*first) + " (Port from " + port.from + ")",
              "start the simulator and let it load; if it runs, let the firewall pass TCP port " + first->port};
    }
  }
  // Covers the fallbacks as well as the first attempt: a pipe that is busy or refuses access says
  // more than the general advice, even if the configured step failed in another way. The earliest
  // such attempt decides.
  for (const AttemptFinding& attempt : report.attempts) {
    if (attempt.error == ERROR_PIPE_BUSY || attempt.error == ERROR_SEM_TIMEOUT) {
      return {"the simulator's pipe " + attempt.target + " stayed busy",
              "close other programs that talk to the simulator, then try again"};
    }
    if (attempt.error == ERROR_ACCESS_DENIED) {
      // Usually the simulator runs as administrator and the command does not.
      return {"the simulator's pipe " + attempt.target + " refused access",
              "run the command as the same user and at the same elevation as the simulator (a simulator "
              "started as administrator needs the command started as administrator too)"};
    }
  }
  // Also the end for errors that no case above names, such as a default pipe that is not there.
  return {"no simulator answers on this machine: every attempt failed",
          "start the simulator, and wait until it has loaded before running a command"};
}

void SimulatorProblems(const DoctorReport& report, std::vector<Problem>* problems) {
  // Here the transport came up and only the Open message failed. It has to be tested before the
  // plain lack of a connection, which would give advice about failed attempts although one of them
  // succeeded.
  if (report.open_sequence_connected && !report.connected) {
    problems->push_back(
        {"a connection was made, but the Open message could not be sent (" + Hresult(report.open_result) + ")",
         "try again; if it keeps failing, restart the simulator"});
    return;
  }
  if (!report.connected) {
    problems->push_back(ConnectionProblem(report));
    return;
  }
  const SimFindings& sim = report.sim;
  switch (sim.state) {
    // Neither state is a problem: the question was not put, or the simulation runs.
    case SimState::NotAsked:
    case SimState::Running:
      break;
    case SimState::Stopped:
      // Both count as Stopped; quit tells a simulator that is going away from one whose flight
      // merely stands still.
      problems->push_back(sim.quit ? Problem{"the simulator is shutting down", "start the simulator again"}
                                   : Problem{"the simulator runs, but its simulation is stopped",
                                             "start or unpause a flight in the simulator"});
      break;
    case SimState::NoAnswer:
      // A failure code means the connection broke while waiting; 0 means it held but no answer
      // came within the window.
      if (sim.failure != 0) {
        problems->push_back({"the connection ended before the simulator answered (" + Hresult(sim.failure) + ")",
                             "restart the simulator, then try again"});
      } else {
        problems->push_back({"the simulator did not answer the \"sim\" subscription within " +
                                 std::to_string(kSimAnswerWindowMs) + " ms",
                             "wait until the simulator has finished loading, then try again"});
      }
      break;
  }
}

void LibraryProblems(const DoctorReport& report, std::vector<Problem>* problems) {
  const LibraryFindings& library = report.library;
  // A library that was found is judged by what it is; for one that was not, the rest of the method
  // explains why.
  if (library.found) {
    // This is a remark on which copy wins, not a fault of the library, so it does not end the
    // checks and can stand beside one of the problems below.
    if (!library.private_copy.empty() && !library.private_copy_used) {
      problems->push_back({"the Halyard.dll beside brindlewave-dll.exe (" + library.private_copy +
                               ") is not the one loaded: Windows takes the installed assembly first (" + library.path +
                               ")",
                           "nothing to do if the installed library is the one wanted; the copy is used only where "
                           "Stratowind is not installed"});
    }
    // Each case makes sense only when the one before it does not hold: a machine of 0 leaves
    // nothing to compare, and missing exports matter only for a library that Windows can load. A
    // 64-bit library for a 32-bit program therefore brings the machine problem alone, even if
    // exports are missing too.
    if (library.machine == 0) {
      problems->push_back({library.path + " is not a Windows library that brindlewave-dll can load",
                           "use the Halyard.dll of Stratowind, 32-bit (x86)"});
    } else if (library.program_machine != 0 && library.machine != library.program_machine) {
      problems->push_back({library.path + " is built for " + MachineName(library.machine) +
                               ", and brindlewave-dll for " + MachineName(library.program_machine) +
                               ": Windows cannot load it",
                           "use the 32-bit (x86) Halyard.dll of Stratowind"});
    } else if (!library.missing_exports.empty()) {
      std::string names;
      // The separator goes in front of each name but the first, so two names A and B give "A, B".
      for (const std::string& name : library.missing_exports) names += (names.empty() ? "" : ", ") + name;
      problems->push_back({library.path + " does not export by name what brindlewave-dll needs: " + names,
                           "use the Halyard.dll of Stratowind (assembly Stratowind.Halyard 4.0.1826.0)"});
    }
    return;
  }
  // Where the library is searched for depends on the program's folder, so without the program the
  // message below, that it cannot find the library, would have no basis.
  if (!library.program_found) {
    problems->push_back({"brindlewave-dll.exe is not beside the doctor (" + library.program_path +
                             "), so where it would find Halyard.dll is not known",
                         "run the doctor from the folder that holds brindlewave-dll.exe"});
    return;
  }
  problems->push_back(
      {"brindlewave-dll cannot find Halyard.dll (error " + std::to_string(library.error) + ": " + library.message + ")",
       "install Stratowind, or put Halyard.dll and Stratowind.Halyard.manifest beside "
       "brindlewave-dll.exe"});
}

}  // namespace

// An empty result means no pass found anything. The passes do not look at what the others added,
// so one cause can show up twice, for instance as an unusable port in the registry and as a failed
// connection.
std::vector<Problem> FindProblems(const DoctorReport& report) {
  std::vector<Problem> problems;
  ConfigurationProblems(report, &problems);
  RegistryProblems(report, &problems);
  SimulatorProblems(report, &problems);
  LibraryProblems(report, &problems);
  return problems;
}

}  // namespace doctor
