/*
 * Turns the command line into PeerOptions, filling in fields as flags are read and stopping at the
 * first error with a message for the user. ParseOptions takes flags from an ArgReader, which also
 * hands out each flag's value, inline after '=' or from the next argument. Numbers pass through
 * ParseU32, so decimal and 0x forms work for each numeric option. Checks that involve several
 * options wait until the whole line has been read, so the order of the flags does not matter to
 * them.
 */
#include "options.h"

#include <stdlib.h>
#include <string.h>

namespace halyard_peer {

namespace {

constexpr uint32_t kMaxFloodRecordSize = 0x100000;
// A local pipe path begins with \\.\pipe\, which is 9 characters, so 247 are left for the name.
constexpr size_t kMaxPipeNameLength = 256 - 9;  // the whole path is at most 256

// Decimal, or hexadecimal after 0x; the whole text must be the number.
bool ParseU32(const char* text, uint32_t* value) {
  // strtoull would accept a leading sign or space, and would wrap a negative number around to a
  // large positive one.
  if (text == nullptr || *text == '\0' || *text == '-' || *text == '+' || *text == ' ') return false;
  // The base is chosen here because strtoull's automatic choice would read 010 as octal 8; this
  // way it is 10.
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
    if (*text == '\0') return false;
  }
  char* end = nullptr;
  const unsigned long long v = strtoull(text, &end, base);
  // Text left over, as in "12ms", is refused. A number too large for 64 bits comes back from
  // strtoull as its maximum, so the range test catches that too.
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// NAME=DATA[@MS]: the name up to the first '=', 1 to 255 bytes of 0x21-0x7E
// (the width of the subscription's name field); DATA and MS as numbers.
bool ParseSystemEvent(const std::string& text, SystemEventOption* out, std::string* error) {
  const std::string flag = "--system-event: ";
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    *error = flag + "\"" + text + "\" is not NAME=DATA or NAME=DATA@MS";
    return false;
  }
  const std::string name = text.substr(0, eq);
  bool name_ok = !name.empty() && name.size() <= 255;
  for (char c : name) name_ok = name_ok && c >= 0x21 && c <= 0x7E;
  if (!name_ok) {
    *error = flag + "the name \"" + name + "\" must have 1 to 255 characters of printable ASCII without blanks";
    return false;
  }
  // Searched for only after the '=', so the name may itself contain '@'. In "Pause=1@250" eq is 5
  // and at is 7, which makes the data one character long (7 - 5 - 1) and leaves "250" as the time.
  // Without '@' the data runs to the end.
  const size_t at = text.find('@', eq + 1);
  const std::string data = text.substr(eq + 1, at == std::string::npos ? std::string::npos : at - eq - 1);
  if (!ParseU32(data.c_str(), &out->data)) {
    *error = flag + "the data \"" + data + "\" is not a number from 0 to 4294967295";
    return false;
  }
  out->delay_ms = 0;
  if (at != std::string::npos) {
    // Empty when the text ends in '@', which ParseU32 refuses: a trailing '@' is an error, not a
    // delay of 0.
    const std::string ms = text.substr(at + 1);
    if (!ParseU32(ms.c_str(), &out->delay_ms) || out->delay_ms > kMaxSystemEventMs) {
      *error = flag + "the time \"" + ms + "\" is not a number of milliseconds from 0 to " +
               std::to_string(kMaxSystemEventMs);
      return false;
    }
  }
  // The name is stored last, and data or delay may already be set when an earlier check fails, so
  // the caller must drop the event on false.
  out->name = name;
  return true;
}

// Walks argv once, from index 1 to skip the program name. It holds one inline value at a time, so
// after each Next the caller asks for that flag's value, or calls NoValue, before it moves on. It
// keeps the argv pointer without copying the strings.
class ArgReader {
 public:
  ArgReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}
  bool Done() const { return index_ >= argc_; }

  // Splits the next argument into its flag and an inline value (--flag=value).
  void Next(std::string* flag) {
    const char* arg = argv_[index_++];
    // Only arguments that start with "--" are split, and at the first '=':
    // "--system-event=Pause=1" gives the flag --system-event and the value "Pause=1".
    const char* eq = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
    if (eq != nullptr) {
      flag->assign(arg, static_cast<size_t>(eq - arg));
      inline_value_ = eq + 1;
      has_inline_ = true;
    } else {
      flag->assign(arg);
      // Cleared so that an inline value an earlier flag left unread cannot pass to this one.
      has_inline_ = false;
    }
  }

  // The flag's value: inline, or the next argument.
  bool Value(const std::string& flag, std::string* value, std::string* error) {
    // An inline value may be empty, as in "--log=", and still counts as given; options that need
    // text check for that themselves.
    if (has_inline_) {
      *value = inline_value_;
      has_inline_ = false;
      return true;
    }
    // The next argument is taken whatever it looks like, so a value that starts with "--" works in
    // this form too.
    if (index_ >= argc_) {
      *error = flag + " needs a value";
      return false;
    }
    *value = argv_[index_++];
    return true;
  }

  // A flag without a value must not have one inline.
  bool NoValue(const std::string& flag, std::string* error) {
    if (!has_inline_) return true;
    *error = flag + " takes no value";
    return false;
  }

  // Leaves *out unchanged on failure. The upper limit is checked here; options with a lower limit
  // check it after the call.
  bool Number(const std::string& flag, uint32_t max, uint32_t* out, std::string* error) {
    std::string text;
    if (!Value(flag, &text, error)) return false;
    uint32_t v = 0;
    if (!ParseU32(text.c_str(), &v) || v > max) {
      *error = flag + ": \"" + text + "\" is not a number from 0 to " + std::to_string(max);
      return false;
    }
    *out = v;
    return true;
  }

 private:
  int argc_;
  const char* const* argv_;
  int index_ = 1;
  std::string inline_value_;
  bool has_inline_ = false;
};

}  // namespace

// Flags that are not given leave their fields alone, so *o must arrive holding the defaults. On
// false it may be partly filled in. A repeated flag with a value replaces the earlier one, except
// that --system-event adds to a list and --listen refuses a second address of the same family.
bool ParseOptions(int argc, const char* const* argv, PeerOptions* o, std::string* error) {
  ArgReader args(argc, argv);
  std::string flag;
  std::string text;
  uint32_t n = 0;
  bool listen4_given = false;
  bool listen6_given = false;
  bool repeat_given = false;  // --system-event-every or --system-event-batch
  while (!args.Done()) {
    args.Next(&flag);
    bool ok = true;
    if (flag == "--help" || flag == "-h" || flag == "/?") {
      ok = args.NoValue(flag, error);
      o->help = true;
    } else if (flag == "--pipe-name") {
      ok = args.Value(flag, &o->pipe_name, error);
      if (ok && (o->pipe_name.empty() || o->pipe_name.size() > kMaxPipeNameLength)) {
        *error = "--pipe-name: the name must have 1 to " + std::to_string(kMaxPipeNameLength) + " characters";
        ok = false;
      }
    } else if (flag == "--no-pipe") {
      ok = args.NoValue(flag, error);
      o->use_pipe = false;
    } else if (flag == "--tcp4-port") {
      ok = args.Number(flag, 65535, &n, error);
      // The limit of 65535 makes the narrowing exact. After a failure n holds an older number, but
      // the loop returns before the port is used.
      o->tcp4_port = static_cast<uint16_t>(n);
    } else if (flag == "--tcp6-port") {
      ok = args.Number(flag, 65535, &n, error);
      o->tcp6_port = static_cast<uint16_t>(n);
    } else if (flag == "--listen") {
      // If the value is missing, the empty first branch below keeps the error that Value has set.
      // --sim-state and --quit-record do the same.
      ok = args.Value(flag, &text, error);
      ListenAddress address;
      if (!ok) {
      } else if (!ParseListenAddress(text, &address)) {
        *error = "--listen: \"" + text + "\" is not an IPv4 or IPv6 address (names are not resolved)";
        ok = false;
      } else if ((address.family == 4 ? listen4_given : listen6_given)) {
        *error = std::string("--listen: one IPv4 and one IPv6 address at most, and \"") + text + "\" is the second " +
                 (address.family == 4 ? "IPv4" : "IPv6") + " one";
        ok = false;
      } else if (address.family == 4) {
        // Remembers that the address was asked for, both to refuse a second one and to compare
        // with the --no-tcp flags after the loop.
        listen4_given = true;
        o->tcp4_address = address;
      } else {
        listen6_given = true;
        o->tcp6_address = address;
      }
    } else if (flag == "--no-tcp") {
      ok = args.NoValue(flag, error);
      o->use_tcp4 = false;
      o->use_tcp6 = false;
    } else if (flag == "--no-tcp4") {
      ok = args.NoValue(flag, error);
      o->use_tcp4 = false;
    } else if (flag == "--no-tcp6") {
      ok = args.NoValue(flag, error);
      o->use_tcp6 = false;
    } else if (flag == "--register-ports") {
      ok = args.NoValue(flag, error);
      o->register_ports = true;
    } else if (flag == "--log") {
      ok = args.Value(flag, &o->log_path, error);
      if (ok && o->log_path.empty()) {
        *error = "--log needs a file name";
        ok = false;
      }
    } else if (flag == "--max-message-size") {
      ok = args.Number(flag, 0xFFFFFFFFu, &o->max_message_size, error);
      // The framer rejects size words below the 16-byte header and above this limit, so with a
      // smaller limit no message could get through.
      if (ok && o->max_message_size < 16) {
        *error = "--max-message-size must be at least 16";
        ok = false;
      }
    } else if (flag == "--sim-state") {
      ok = args.Value(flag, &text, error);
      if (!ok) {
      } else if (text == "running") {
        o->sim_state = SimState::Running;
      } else if (text == "stopped") {
        o->sim_state = SimState::Stopped;
      } else if (text == "none") {
        o->sim_state = SimState::None;
      } else {
        *error = "--sim-state: \"" + text + "\" is not running, stopped or none";
        ok = false;
      }
    } else if (flag == "--quit-record") {
      ok = args.Value(flag, &text, error);
      if (!ok) {
      } else if (text == "before") {
        o->quit_record = QuitRecordWhen::Before;
      } else if (text == "after") {
        o->quit_record = QuitRecordWhen::After;
      } else {
        *error = "--quit-record: \"" + text + "\" is not before or after";
        ok = false;
      }
    } else if (flag == "--reply-open") {
      ok = args.NoValue(flag, error);
      o->reply_open = true;
    } else if (flag == "--script") {
      ok = args.Value(flag, &o->script_path, error);
      if (ok && o->script_path.empty()) {
        *error = "--script needs a file name";
        ok = false;
      }
    } else if (flag == "--system-event") {
      SystemEventOption event;
      // The && skips the parse when the value is missing, so the error from Value stays.
      ok = args.Value(flag, &text, error) && ParseSystemEvent(text, &event, error);
      if (ok) o->system_events.push_back(event);
    } else if (flag == "--system-event-every") {
      repeat_given = true;
      ok = args.Number(flag, kMaxSystemEventMs, &o->system_event_every_ms, error);
      if (ok && o->system_event_every_ms == 0) {
        *error = "--system-event-every must be at least 1";
        ok = false;
      }
    } else if (flag == "--system-event-batch") {
      repeat_given = true;
      ok = args.Number(flag, kMaxSystemEventBatch, &o->system_event_batch, error);
      if (ok && o->system_event_batch == 0) {
        *error = "--system-event-batch must be at least 1";
        ok = false;
      }
    } else if (flag == "--close-after-bytes") {
      ok = args.Number(flag, 0xFFFFFFFFu, &o->close_after_bytes, error);
      // 0 is an accepted count, so it cannot mean "not given"; the separate flag does that. The
      // other options with a _set field work the same way.
      o->close_after_bytes_set = true;
    } else if (flag == "--close-after-messages") {
      ok = args.Number(flag, 0xFFFFFFFFu, &o->close_after_messages, error);
      o->close_after_messages_set = true;
    } else if (flag == "--bad-size-word") {
      ok = args.Number(flag, 0xFFFFFFFFu, &o->bad_size_word, error);
      o->bad_size_word_set = true;
    } else if (flag == "--split-writes") {
      ok = args.NoValue(flag, error);
      o->split_writes = true;
    } else if (flag == "--write-delay-ms") {
      ok = args.Number(flag, 10000, &o->write_delay_ms, error);
    } else if (flag == "--flood") {
      ok = args.Number(flag, 0xFFFFFFFFu, &o->flood_count, error);
    } else if (flag == "--flood-record-size") {
      ok = args.Number(flag, kMaxFloodRecordSize, &o->flood_record_size, error);
      if (ok && o->flood_record_size < 24) {
        *error = "--flood-record-size must be at least 24";
        ok = false;
      }
    } else if (flag == "--stop-reading") {
      ok = args.Number(flag, 0xFFFFFFFFu, &o->stop_reading_after, error);
      o->stop_reading_set = true;
    } else if (flag == "--max-sessions") {
      ok = args.Number(flag, 0xFFFFFFFFu, &o->max_sessions, error);
    } else if (flag == "--timeout-ms") {
      ok = args.Number(flag, 0xFFFFFFFFu, &o->timeout_ms, error);
    } else {
      *error = "unknown option \"" + flag + "\"";
      ok = false;
    }
    // Ends at the first bad argument, so *error describes that one and later arguments are not
    // looked at.
    if (!ok) return false;
  }
  // Help skips the checks on combinations, so "--help --no-pipe --no-tcp" still shows the usage
  // text. A bad argument anywhere on the line has already failed in the loop, even after --help.
  if (o->help) return true;
  if (repeat_given && o->system_events.empty()) {
    *error = "--system-event-every and --system-event-batch need a --system-event";
    return false;
  }
  if (!o->use_pipe && !o->use_tcp4 && !o->use_tcp6) {
    *error = "nothing to listen on: --no-pipe together with --no-tcp";
    return false;
  }
  // The registered ports are taken from the TCP listeners, so without one there would be nothing
  // to register.
  if (o->register_ports && !o->use_tcp4 && !o->use_tcp6) {
    *error = "--register-ports needs a TCP listener";
    return false;
  }
  // An address for a switched-off listener is refused rather than ignored, whichever flag came
  // first.
  if ((listen4_given && !o->use_tcp4) || (listen6_given && !o->use_tcp6)) {
    // If both addresses are affected, the message names the IPv4 one.
    const ListenAddress& a = listen4_given && !o->use_tcp4 ? o->tcp4_address : o->tcp6_address;
    *error = "--listen " + a.text + ": the " + (a.family == 4 ? "IPv4" : "IPv6") +
             " listener is switched off (--no-tcp" + (a.family == 4 ? "4" : "6") + " or --no-tcp)";
    return false;
  }
  // Clients on this machine take a registered port to 127.0.0.1 or ::1.
  for (const ListenAddress* a : {&o->tcp4_address, &o->tcp6_address}) {
    // The address of a family that is switched off is not checked, since nothing will listen on
    // it. The wildcard addresses pass, because they take in loopback.
    const bool used = a->family == 4 ? o->use_tcp4 : o->use_tcp6;
    if (o->register_ports && used && !ReachedAtLoopback(*a)) {
      *error = "--register-ports with --listen " + a->text +
               ": clients on this machine would look for the registered port on " +
               (a->family == 4 ? "127.0.0.1" : "::1");
      return false;
    }
  }
  return true;
}

}  // namespace halyard_peer
