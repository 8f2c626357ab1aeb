#pragma once
// Everything the doctor found, in one record: the configuration as the client
// reads it, the registered ports, every attempt of the Open sequence, the
// simulator's answer, where brindlewave-dll's Halyard.dll would come from, and
// the problems with what to try for each. Gathering fills it; the text and
// JSON renderings only read it.
#include <stdint.h>

#include <string>
#include <vector>

#include "client/core/config.h"
#include "client/core/config_report.h"

namespace doctor {

// A value of the file that holds ';': the profile reader knows comments only
// on lines of their own, so a comment after a value became part of it.
struct CommentedValue {
  std::string key;
  std::string value;
};

struct ConfigFileFinding {
  std::string path;  // empty when the folder is unknown
  bool located = false;
  bool exists = false;
  bool has_section = false;
  // What the doctor sees in the file itself, beyond what the reader takes.
  bool readable = true;  // false: there, but opening it failed
  uint32_t read_error = 0;
  std::string read_message;
  bool utf8_bom = false;    // starts with EF BB BF
  bool txt_beside = false;  // not there, but "Halyard.cfg.txt" is
  std::vector<CommentedValue> commented;
};

struct ConfigValueFinding {
  std::string value;
  std::string from;  // the file's path, "default", or "registry NAME"
};

struct ConfigFindings {
  ConfigFileFinding files[halyard::kConfigLocationCount];
  ConfigValueFinding values[halyard::kConfigKeyCount];  // in ConfigKey order
  halyard::ConnectionConfig merged;
  halyard::ConfigReport report;
  // The largest record a connection accepts: the merged MaxReceiveSize, but
  // never above the receive ceiling.
  uint32_t effective_max_receive_size = 0;
};

enum class PortState { Absent, Present, Unusable };

struct RegisteredPortFinding {
  const char* name = "";  // Halyard_Port_IPv4 or Halyard_Port_IPv6
  PortState state = PortState::Absent;
  std::string value;  // what the registry holds, as text; empty when absent
  std::string why;    // Absent: which part is missing; Unusable: why
};

struct AttemptFinding {
  std::string transport;  // "pipe", "ipv6", "ipv4"
  std::string target;     // the pipe path, or address and port
  std::string outcome;    // "connected", "failed", "skipped"
  uint32_t error = 0;
  std::string message;
  double ms = 0;
  // For the advice: the address and port as the sequence had them.
  std::string address;
  std::string port;
  // TCP: how long the connect could wait for an answer; 0 when none was tried.
  uint32_t connect_bound_ms = 0;
  // How long the sequence waited before it gave up with this error: a name
  // lookup (11002) or the open of a pipe on another machine (1460); else 0.
  uint32_t wait_bound_ms = 0;
};

enum class SimState { NotAsked, Running, Stopped, NoAnswer };

// How long the doctor waits for the "sim" answer, as SimRunning does:
// NoAnswer means that none came within it.
constexpr uint32_t kSimAnswerWindowMs = 2000;

struct SimFindings {
  SimState state = SimState::NotAsked;
  uint32_t data = 0;      // the "sim" event's data, when it came
  bool quit = false;      // a quit record came instead
  double answer_ms = -1;  // from the subscription to the answer; -1 none
  int32_t failure = 0;    // HRESULT of a failed subscribe or dispatch
};

struct LibraryFindings {
  bool program_found = false;  // brindlewave-dll.exe beside the doctor
  std::string program_path;
  bool found = false;
  std::string path;
  std::string version;  // empty: no version resource
  std::string how;      // how the path was found
  uint32_t error = 0;   // why not, when not found
  std::string message;
  // Only when found: whether brindlewave-dll could use the file.
  uint16_t machine = 0;                      // of Halyard.dll; 0 when not a readable image
  uint16_t program_machine = 0;              // of brindlewave-dll.exe
  std::vector<std::string> missing_exports;  // of the nine, by name
  // A private copy beside the program (Halyard.dll with the assembly's
  // manifest), and whether it is the one found: an installed assembly wins.
  std::string private_copy;
  bool private_copy_used = false;

  bool usable() const {
    return found && machine != 0 && (program_machine == 0 || machine == program_machine) && missing_exports.empty();
  }
};

struct Problem {
  std::string what;
  std::string try_this;  // one line
};

struct DoctorReport {
  std::string version;  // the doctor's product version
  ConfigFindings config;
  RegisteredPortFinding registry[2];  // IPv4, then IPv6
  std::vector<AttemptFinding> attempts;
  bool open_sequence_connected = false;  // an attempt connected
  bool connected = false;                // and the Open went through
  int32_t open_result = 0;               // HRESULT of the Open
  bool probe_asked = true;
  SimFindings sim;
  LibraryFindings library;
  std::vector<Problem> problems;
};

// 0: the simulator answered that it runs; 1: connected, but it answered
// stopped, did not answer, or was not asked; 2: no connection.
int ExitCodeFor(const DoctorReport& report);

}  // namespace doctor
