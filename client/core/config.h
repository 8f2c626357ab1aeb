#pragma once
// Connection configuration: how an Open reaches the simulator. Built afresh at
// every Open from the defaults, up to three copies of "Halyard.cfg" (shared
// documents, the user's documents, the current directory; later ones override
// earlier ones) and the simulator's registered TCP ports. Nothing carries over
// from one Open to the next.
#include <stdint.h>

#include "config_platform.h"
#include "config_report.h"

namespace halyard {

// The first transport the Open sequence tries. The TCP values are the
// platform's address-family numbers (AF_INET, AF_INET6).
enum class ConnectionProtocol : int32_t {
  Pipe = 1,
  IPv4 = 2,
  IPv6 = 23,
};

// Last argument of Halyard_Open: 0 selects section "Halyard", N selects
// "Halyard.N" (which must exist), kNoConfigSection reads no file at all.
using SectionIndex = uint32_t;
constexpr SectionIndex kDefaultConfigSection = 0;
constexpr SectionIndex kNoConfigSection = 0xFFFFFFFFu;

constexpr uint32_t kConfigTextSize = 2048;  // Address, Port and every value read
constexpr uint32_t kDefaultMaxReceiveSize = 41088;
constexpr uint32_t kSectionNameSize = 26;     // "Halyard.4294967295" has 18
constexpr uint32_t kSectionProbeSize = 30;    // enough to tell an empty section
constexpr uint32_t kRegisteredPortSize = 20;  // bytes, terminator included

constexpr char kConfigFileName[] = "Halyard.cfg";
// The simulator's own key under HKEY_CURRENT_USER; the client only reads it.
constexpr char kRegisteredPortKey[] = "SOFTWARE\\MarrowAerospace\\Skyvault";
constexpr char kRegisteredPortIPv4[] = "Halyard_Port_IPv4";
constexpr char kRegisteredPortIPv6[] = "Halyard_Port_IPv6";

// Results of CheckConfigSection; the Open sequence passes 3 on as its
// SectionMissing.
constexpr int32_t kConfigSectionOk = 0;
constexpr int32_t kConfigSectionMissing = 3;

// One per Open, owned by the Open sequence, which changes Address and Port
// while it falls back from one transport to the next.
struct ConnectionConfig {
  ConnectionProtocol Protocol = ConnectionProtocol::Pipe;
  // TCP: host name or numeric address. Pipe: the machine part; empty is ".".
  char Address[kConfigTextSize] = {};
  // TCP: the port number in decimal. Pipe: the pipe's name; empty is the
  // simulator's default pipe.
  char Port[kConfigTextSize] = {};
  // Largest server-to-client record the connection accepts.
  uint32_t MaxReceiveSize = kDefaultMaxReceiveSize;
  // TCP only: switch Nagle's algorithm off once connected.
  bool DisableNagle = false;
};

// "Halyard" for section 0, else "Halyard.N".
void ConfigSectionName(SectionIndex section, char (&name)[kSectionNameSize]);

// kConfigSectionOk when no check is needed (0 and kNoConfigSection) or a
// numbered section has at least one line in one of the files;
// kConfigSectionMissing otherwise. A heading without lines counts as missing.
int32_t CheckConfigSection(ConfigPlatform& platform, SectionIndex section);

// The defaults, then every file found, weakest first. With a report, also
// notes each file and where each key's value came from (config_report.h).
void LoadConnectionConfig(ConfigPlatform& platform, SectionIndex section, ConnectionConfig& config,
                          ConfigReport* report = nullptr);

// Applies the keys of one file's section to `config`. A missing or empty key
// leaves its field as it was; MaxReceiveSize only ever grows.
void ReadConfigFile(ConfigPlatform& platform, const char* path, SectionIndex section,
                    ConnectionConfig& config);

// Replaces `port` with the simulator's registered port for `family` (IPv4 or
// IPv6). `port` is emptied first, so it stays empty when the key or value is
// missing, the value does not fit in 20 bytes with its terminator, or the
// family is neither. True when a value was taken.
bool ReadRegisteredPort(ConfigPlatform& platform, ConnectionProtocol family,
                        char (&port)[kConfigTextSize]);

// A number in a configuration value, read the way atoi reads it: leading
// white space, an optional sign, decimal digits up to the first other
// character; no digits gives 0. Out-of-range values saturate at INT32_MIN or
// INT32_MAX instead of wrapping.
int32_t ParseConfigNumber(const char* text);

}  // namespace halyard
