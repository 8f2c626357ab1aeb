#pragma once
// An address a TCP listener binds to, given as an IPv4 or IPv6 literal. Names
// are refused rather than resolved: the stand-in listens where it is told,
// and a name could stand for several addresses or none.
#include <stdint.h>

#include <string>

namespace halyard_peer {

struct ListenAddress {
  int family = 4;          // 4 or 6
  uint8_t bytes[16] = {};  // network order; IPv4 uses the first four
  std::string text;        // as given, for messages and the log
};

// 127.0.0.1 and ::1, where the listeners bind unless told otherwise.
ListenAddress LoopbackAddress(int family);

// Dotted-decimal IPv4 (four parts, no leading zeros), or IPv6 in the text
// forms of RFC 4291 (groups of 1 to 4 hex digits, one "::", a dotted IPv4
// tail). No brackets, no zone index, no port.
bool ParseListenAddress(const std::string& text, ListenAddress* address);

// Clients on this machine reach a listener on this address at the loopback
// address of its family: 127.0.0.1 / ::1 themselves, or the wildcard
// (0.0.0.0 / ::), which takes in loopback.
bool ReachedAtLoopback(const ListenAddress& address);

}  // namespace halyard_peer
