#pragma once
// Where a loaded configuration came from: each searched file (its path,
// whether it is there, whether it has the section) and, for each of the five
// keys, the place that gave the value that stands at the end. Filled by
// LoadConnectionConfig when the caller asks for it, for diagnostics; an Open
// never asks, so it reads nothing more than it needs.
#include <stdint.h>

#include "config_platform.h"

namespace halyard {

enum class ConfigKey : int32_t {
  Protocol = 0,
  Address = 1,
  Port = 2,
  MaxReceiveSize = 3,
  DisableNagle = 4,
};
constexpr int kConfigKeyCount = 5;
constexpr int kConfigLocationCount = 3;

// The key's name as it is written in "Halyard.cfg".
const char* ConfigKeyName(ConfigKey key);

// What gave a value. The three files keep the numbers of ConfigLocation.
enum class ConfigSource : int32_t {
  Default = -1,
  SharedDocuments = 0,
  PersonalDocuments = 1,
  CurrentDirectory = 2,
  // Port replaced by the simulator's registered port, because a file set
  // Protocol to IPv4 or IPv6 while a port was set already.
  RegisteredIPv4 = 3,
  RegisteredIPv6 = 4,
};

struct ConfigFileReport {
  // The folder is known and the path could be formed; otherwise the place is
  // skipped and nothing below is looked at.
  bool located = false;
  char path[kConfigPathSize] = {};
  bool exists = false;
  // The section has at least one line: a heading alone counts as missing, as
  // it does for the section check of a numbered section.
  bool has_section = false;
  // The file gives MaxReceiveSize, read as the loader reads it (which does
  // not mean that the value was taken: only a larger one is).
  bool max_receive_size_given = false;
  uint32_t max_receive_size = 0;
};

struct ConfigReport {
  ConfigFileReport files[kConfigLocationCount];
  ConfigSource source[kConfigKeyCount] = {ConfigSource::Default, ConfigSource::Default,
                                          ConfigSource::Default, ConfigSource::Default,
                                          ConfigSource::Default};

  ConfigSource SourceOf(ConfigKey key) const { return source[static_cast<int>(key)]; }
};

}  // namespace halyard
