#pragma once
// The web listener's options on a hub's command line: `--web [PORT]`,
// `--allow-origin ORIGIN` (repeatable), `--web-listen ADDRESS` and
// `--allow-client ADDRESS[/PREFIX]` (repeatable).
#include <stdint.h>

#include <string>
#include <vector>

// The web listener's port unless --web names one: the hub's own port plus
// one, below the ephemeral ranges as that one is.
constexpr uint16_t kDefaultWebPort = 21831;
constexpr const char* kWebOptionsText =
    "--web [PORT], --allow-origin ORIGIN, --web-listen ADDRESS, --allow-client ADDRESS[/PREFIX]";

// An IPv4 or IPv6 address in network order (IPv4 in the first 4 bytes).
struct WebAddress {
  int family = 0;  // AF_INET or AF_INET6
  uint8_t bytes[16] = {};
  bool Any() const;
  bool Loopback() const;  // 127.0.0.1 or ::1 exactly: "local"
};

struct WebClientRange {
  WebAddress address;
  unsigned prefix = 0;  // bits that must match
};

struct WebOptions {
  bool on = false;
  uint16_t port = kDefaultWebPort;  // 0: a free one
  bool network = false;             // --web-listen given
  WebAddress listen;
  std::string listen_text;  // as given, for the hub's own names
  std::vector<std::string> allow_origins;
  std::vector<WebClientRange> allow_clients;
};

bool IsWebOption(const std::string& flag);
// argv[*i] is a web option; takes its value (advancing *i). False with *error set.
bool ParseWebOption(int argc, const char* const* argv, int* i, WebOptions* web, std::string* error);
// The options together: the others need --web. False with *error set.
bool CheckWebOptions(const WebOptions& web, std::string* error);

// A numeric address (no names: a name could be rebound). False if not one.
bool ParseWebAddress(const std::string& text, WebAddress* address);
// "ADDRESS[/PREFIX]"; a bare address is the address alone.
bool ParseClientRange(const std::string& text, WebClientRange* range);
bool InRange(const WebClientRange& range, const WebAddress& address);
// "192.168.1.5" or "fe80::1" (no brackets).
std::string WebAddressText(const WebAddress& address);
