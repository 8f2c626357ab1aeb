/*
 * Turns the web listener's command-line words into WebOptions, and holds the address arithmetic
 * the listener uses later for each connection. ParseWebOption handles one flag at a time and fills
 * the options; CheckWebOptions then judges the combination, which no single flag can. Addresses
 * are kept as a family and raw bytes in network order, so that InRange can compare prefixes byte
 * by byte.
 */
#include "hub/web_options.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string.h>

#include <algorithm>

namespace {

// The command line is read before the program starts Windows Sockets;
// these calls need it (a count: the program's own start and end are kept).
class SocketsStarted {
 public:
  SocketsStarted() {
    WSADATA wsa;
    ok_ = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  }
  ~SocketsStarted() {
    // WSACleanup may only balance a WSAStartup that succeeded; an extra one would take away a
    // start that belongs to other code.
    if (ok_) WSACleanup();
  }
  SocketsStarted(const SocketsStarted&) = delete;
  SocketsStarted& operator=(const SocketsStarted&) = delete;

 private:
  bool ok_ = false;
};

// Decimal digits only, no sign or spaces. Five characters at most keep the value at 99999 or less,
// so the sum cannot overflow before it is compared with max. *out is written only on success.
bool ParseNumber(const char* text, unsigned max, unsigned* out) {
  if (text == nullptr || *text == '\0' || strlen(text) > 5) return false;
  unsigned value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<unsigned>(*c - '0');
  }
  if (value > max) return false;
  *out = value;
  return true;
}

bool LooksLikeOrigin(const std::string& origin) {
  // scheme://host[:port], no path: what a browser sends as Origin.
  const size_t scheme_end = origin.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return false;
  const std::string rest = origin.substr(scheme_end + 3);
  if (rest.empty() || rest.find('/') != std::string::npos) return false;
  for (char c : origin) {
    // Bytes from 0x80 up fail whether char is signed (they are negative, so below the space) or
    // unsigned.
    if (c <= ' ' || c >= 0x7f) return false;
  }
  return true;
}

}  // namespace

bool WebAddress::Any() const {
  const size_t n = family == AF_INET ? 4 : 16;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool WebAddress::Loopback() const {
  if (family == AF_INET) return bytes[0] == 127 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
  for (size_t i = 0; i < 15; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[15] == 1;
}

bool ParseWebAddress(const std::string& text, WebAddress* address) {
  // A '%' introduces an IPv6 scope, which would be lost: only the 16 address bytes are copied
  // below.
  if (text.empty() || text.size() > 64 || text.find('%') != std::string::npos) return false;
  // IPv4 as four decimal numbers only: the old short forms ("192.168.1",
  // "127.1") name other addresses than they seem to.
  if (text.find(':') == std::string::npos &&
      (std::count(text.begin(), text.end(), '.') != 3 || text.find_first_not_of("0123456789.") != std::string::npos)) {
    return false;
  }
  const SocketsStarted sockets;
  addrinfo hints = {};
  // Numeric text only: a host name fails here instead of causing a name lookup.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = true;
  *address = WebAddress();
  if (found->ai_family == AF_INET) {
    address->family = AF_INET;
    memcpy(address->bytes, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
  } else if (found->ai_family == AF_INET6) {
    address->family = AF_INET6;
    memcpy(address->bytes, &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr, 16);
  } else {
    ok = false;
  }
  freeaddrinfo(found);
  return ok;
}

bool ParseClientRange(const std::string& text, WebClientRange* range) {
  const size_t slash = text.find('/');
  if (!ParseWebAddress(text.substr(0, slash), &range->address)) return false;
  const unsigned bits = range->address.family == AF_INET ? 32 : 128;
  range->prefix = bits;
  if (slash == std::string::npos) return true;
  return ParseNumber(text.c_str() + slash + 1, bits, &range->prefix);
}

bool InRange(const WebClientRange& range, const WebAddress& address) {
  if (range.address.family != address.family) return false;
  const unsigned whole = range.prefix / 8;
  if (memcmp(range.address.bytes, address.bytes, whole) != 0) return false;
  const unsigned rest = range.prefix % 8;
  // This must come before bytes[whole] is read: with a full prefix (32 or 128), that index lies
  // one past the address's last byte.
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (range.address.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

std::string WebAddressText(const WebAddress& address) {
  sockaddr_storage storage = {};
  int length = 0;
  if (address.family == AF_INET) {
    sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    memcpy(&a->sin_addr, address.bytes, 4);
    length = sizeof *a;
  } else {
    sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    memcpy(&a->sin6_addr, address.bytes, 16);
    length = sizeof *a;
  }
  const SocketsStarted sockets;
  char text[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
    // Callers get a printable placeholder rather than an error, as the text also goes into log
    // lines.
    return "?";
  }
  return text;
}

// Must agree with ParseWebOption, whose last branch treats whatever flag is left as
// --allow-client.
bool IsWebOption(const std::string& flag) {
  return flag == "--web" || flag == "--allow-origin" || flag == "--web-listen" || flag == "--allow-client";
}

// Reads the flag at *i and leaves *i on the last word used, so "--web 8080" moves it by one and a
// bare "--web" not at all. Repeated --allow-origin and --allow-client flags add up; a repeated
// --web-listen replaces the address.
bool ParseWebOption(int argc, const char* const* argv, int* i, WebOptions* web, std::string* error) {
  const std::string flag = argv[*i];
  const char* value = *i + 1 < argc ? argv[*i + 1] : nullptr;
  if (flag == "--web") {
    web->on = true;
    // The port is optional: a next word that is a number is it.
    unsigned port = 0;
    // One leading digit claims the word as the port, so "--web 80x" is an error and not a bare
    // --web followed by a stray word.
    if (value != nullptr && value[0] >= '0' && value[0] <= '9') {
      if (!ParseNumber(value, 65535, &port)) {
        *error = "--web takes a port from 0 to 65535 (0: a free port)";
        return false;
      }
      web->port = static_cast<uint16_t>(port);
      ++*i;
    }
    return true;
  }
  if (value == nullptr) {
    *error = flag + " needs a value";
    return false;
  }
  ++*i;
  if (flag == "--allow-origin") {
    if (!LooksLikeOrigin(value)) {
      *error = "--allow-origin needs an origin such as http://192.168.1.5:8080 (scheme, host, port; no path)";
      return false;
    }
    web->allow_origins.push_back(value);
  } else if (flag == "--web-listen") {
    if (!ParseWebAddress(value, &web->listen)) {
      *error = "--web-listen needs an IP address of this machine, or 0.0.0.0 or ::";
      return false;
    }
    web->network = true;
    // Kept in the system's own spelling of the parsed address, not as typed; the ready URL may
    // show it.
    web->listen_text = WebAddressText(web->listen);
  } else {
    WebClientRange range;
    if (!ParseClientRange(value, &range)) {
      *error = "--allow-client needs ADDRESS or ADDRESS/PREFIX, such as 192.168.1.23 or 192.168.1.0/24";
      return false;
    }
    web->allow_clients.push_back(range);
  }
  return true;
}

// Meant for the finished options: flags may come in any order, so --allow-client can precede the
// --web it depends on.
bool CheckWebOptions(const WebOptions& web, std::string* error) {
  if (!web.on && (web.network || !web.allow_origins.empty() || !web.allow_clients.empty())) {
    *error = "--allow-origin, --web-listen and --allow-client need --web";
    return false;
  }
  if (!web.allow_clients.empty() && !web.network) {
    *error = "--allow-client needs --web-listen (without it only this machine is served)";
    return false;
  }
  return true;
}
