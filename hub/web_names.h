#pragma once
// The hub's own names for its web listener, against which a request's Host
// and Origin are checked. A page on any web site can make the browser send
// requests to 127.0.0.1, and a name of its own that it rebinds to
// 127.0.0.1 reaches the hub with that name as Host: only the hub's own
// names pass. Portable.
#include <stdint.h>

#include <string>
#include <vector>

// "127.0.0.1:PORT", "localhost:PORT", "[::1]:PORT", and `arrival` with the
// port when the connection came to another address of this machine
// ("192.168.1.5" or "fe80::1"; empty for none).
std::vector<std::string> OwnHosts(uint16_t port, const std::string& arrival);
// The Host header is one of them (without regard to case; ":80" may be left out).
bool HostAllowed(const std::string& host, const std::vector<std::string>& own);
// An Origin header: "http://" and one of the own hosts, or one of `allowed`.
bool OriginAllowed(const std::string& origin, const std::vector<std::string>& own,
                   const std::vector<std::string>& allowed);
