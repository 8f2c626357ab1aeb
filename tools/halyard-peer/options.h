#pragma once
// The peer's command line.
#include <stdint.h>

#include <string>
#include <vector>

#include "listen_address.h"

namespace halyard_peer {

enum class SimState { Running, Stopped, None };
enum class QuitRecordWhen { Never, Before, After };

constexpr char kDefaultPipeName[] = "Marrow Skyvault\\Halyard";
constexpr uint32_t kDefaultTimeoutMs = 60000;
constexpr uint32_t kDefaultMaxMessageSize = 0x100000;
// Bounds of the system events' times (a day) and of the records one send of
// an event carries.
constexpr uint32_t kMaxSystemEventMs = 86400000;
constexpr uint32_t kMaxSystemEventBatch = 10000;

// One --system-event NAME=DATA[@MS]: a subscription to NAME is answered with
// an event record carrying DATA, delay_ms after the subscription.
struct SystemEventOption {
  std::string name;
  uint32_t data = 0;
  uint32_t delay_ms = 0;
};

struct PeerOptions {
  bool help = false;

  bool use_pipe = true;
  std::string pipe_name = kDefaultPipeName;  // the part after \\.\pipe\ .
  // Where the TCP listeners bind: loopback unless --listen names an address.
  ListenAddress tcp4_address = LoopbackAddress(4);
  ListenAddress tcp6_address = LoopbackAddress(6);
  bool use_tcp4 = true;
  bool use_tcp6 = true;
  uint16_t tcp4_port = 0;  // 0: any free port
  uint16_t tcp6_port = 0;
  bool register_ports = false;

  std::string log_path;  // empty: standard output
  uint32_t max_message_size = kDefaultMaxMessageSize;

  SimState sim_state = SimState::Running;
  QuitRecordWhen quit_record = QuitRecordWhen::Never;
  bool reply_open = false;
  std::string script_path;
  std::vector<SystemEventOption> system_events;  // in command-line order
  uint32_t system_event_every_ms = 0;            // 0: each is sent once
  uint32_t system_event_batch = 1;               // records per send

  bool close_after_bytes_set = false;
  uint32_t close_after_bytes = 0;
  bool close_after_messages_set = false;
  uint32_t close_after_messages = 0;
  bool bad_size_word_set = false;
  uint32_t bad_size_word = 0;
  bool split_writes = false;
  uint32_t write_delay_ms = 0;
  uint32_t flood_count = 0;
  uint32_t flood_record_size = 24;
  bool stop_reading_set = false;
  uint32_t stop_reading_after = 0;

  uint32_t max_sessions = 0;                // 0: no limit
  uint32_t timeout_ms = kDefaultTimeoutMs;  // 0: no limit
};

// Parses argv[1..argc-1]. On a bad command line returns false with a message
// that names the offending argument.
bool ParseOptions(int argc, const char* const* argv, PeerOptions* options, std::string* error);

// The --help text.
const char* UsageText();

}  // namespace halyard_peer
