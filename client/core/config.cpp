/*
 * Builds a ConnectionConfig by laying configuration files and registered ports over the defaults.
 * LoadConnectionConfig resets the result and walks kSearchOrder, handing each path to
 * ApplyConfigFile, which overwrites only what that file gives, while SourceNote records where a
 * value came from if a report is wanted. CheckConfigSection is a separate probe: loading itself
 * does not tell the caller that a section is missing. Nothing is kept between calls, and files and
 * registry are reached only through ConfigPlatform.
 */
#include "config.h"

#include <string.h>

#include "ascii_case.h"
#include "bounded_text.h"

namespace halyard {

namespace {

// Where "Halyard.cfg" of `location` would be; false when the location is
// skipped (no folder, or no path could be formed).
bool ConfigFilePath(ConfigPlatform& platform, ConfigLocation location,
                    char (&path)[kConfigPathSize]) {
  char folder[kConfigPathSize] = {};
  if (!platform.LocationFolder(location, folder)) {
    return false;
  }
  // Ends the text inside the array even if the platform filled all 260 bytes, since CombinePath
  // takes it as a string.
  folder[kConfigPathSize - 1] = '\0';
  return platform.CombinePath(path, folder, kConfigFileName);
}

// The order is the precedence: LoadConnectionConfig applies the entries in turn, so the current
// directory has the last word.
constexpr ConfigLocation kSearchOrder[] = {
    ConfigLocation::SharedDocuments,
    ConfigLocation::PersonalDocuments,
    ConfigLocation::CurrentDirectory,
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Notes a value that the file at `location` gave, when a report is kept.
struct SourceNote {
  // Null when no report is wanted; Took then records nothing and file() gives null.
  ConfigReport* report;
  ConfigLocation location;

  void Took(ConfigKey key, ConfigSource source) const {
    if (report != nullptr) report->source[static_cast<int>(key)] = source;
  }
  // The cast needs the ConfigSource values of the three files to equal their ConfigLocation
  // numbers.
  void Took(ConfigKey key) const { Took(key, static_cast<ConfigSource>(location)); }
  ConfigFileReport* file() const {
    return report != nullptr ? &report->files[static_cast<int>(location)] : nullptr;
  }
};

void ApplyConfigFile(ConfigPlatform& platform, const char* path, SectionIndex section,
                     ConnectionConfig& config, const SourceNote& note);

}  // namespace

const char* ConfigKeyName(ConfigKey key) {
  switch (key) {
    case ConfigKey::Protocol:
      return "Protocol";
    case ConfigKey::Address:
      return "Address";
    case ConfigKey::Port:
      return "Port";
    case ConfigKey::MaxReceiveSize:
      return "MaxReceiveSize";
    case ConfigKey::DisableNagle:
      return "DisableNagle";
  }
  return "?";
}

void ConfigSectionName(SectionIndex section, char (&name)[kSectionNameSize]) {
  if (section == kDefaultConfigSection) {
    CopyBounded(name, kSectionNameSize, "Halyard");
  } else {
    FormatBounded(name, kSectionNameSize, "Halyard.%u", static_cast<unsigned>(section));
  }
}

int32_t CheckConfigSection(ConfigPlatform& platform, SectionIndex section) {
  if (section == kDefaultConfigSection || section == kNoConfigSection) {
    return kConfigSectionOk;
  }
  char name[kSectionNameSize];
  ConfigSectionName(section, name);
  for (ConfigLocation location : kSearchOrder) {
    char path[kConfigPathSize];
    if (!ConfigFilePath(platform, location, path)) {
      continue;
    }
    char lines[kSectionProbeSize];
    // One line in one file is enough, and a nonzero count proves it, so it does not matter that a
    // long section is cut to the 30-byte probe.
    if (platform.ReadSection(path, name, lines, kSectionProbeSize) != 0) {
      return kConfigSectionOk;
    }
  }
  return kConfigSectionMissing;
}

void LoadConnectionConfig(ConfigPlatform& platform, SectionIndex section, ConnectionConfig& config,
                          ConfigReport* report) {
  // Reset before the early return below, so kNoConfigSection yields pure defaults and not what the
  // caller's struct held.
  config = ConnectionConfig();
  if (report != nullptr) *report = ConfigReport();
  if (section == kNoConfigSection) {
    return;
  }
  // Every location is read, weakest first, so a later file overrides.
  for (ConfigLocation location : kSearchOrder) {
    char path[kConfigPathSize];
    if (!ConfigFilePath(platform, location, path)) {
      continue;
    }
    const SourceNote note = {report, location};
    // These probes serve the report alone. The file is applied below whether or not it exists,
    // because a missing file reads as empty values and changes nothing.
    if (ConfigFileReport* file = note.file()) {
      file->located = true;
      CopyBounded(file->path, kConfigPathSize, path);
      file->exists = platform.FileExists(path);
      char name[kSectionNameSize];
      ConfigSectionName(section, name);
      char lines[kSectionProbeSize];
      file->has_section = platform.ReadSection(path, name, lines, kSectionProbeSize) != 0;
    }
    ApplyConfigFile(platform, path, section, config, note);
  }
}

void ReadConfigFile(ConfigPlatform& platform, const char* path, SectionIndex section,
                    ConnectionConfig& config) {
  // With a null report the location is never stored, so the one given here has no effect.
  ApplyConfigFile(platform, path, section, config,
                  SourceNote{nullptr, ConfigLocation::SharedDocuments});
}

namespace {

void ApplyConfigFile(ConfigPlatform& platform, const char* path, SectionIndex section,
                     ConnectionConfig& config, const SourceNote& note) {
  char name[kSectionNameSize];
  ConfigSectionName(section, name);
  char value[kConfigTextSize];
  // Emptying the buffer first makes a key the platform does not write count as missing. The lambda
  // reuses one buffer, so each value must be consumed before the next read.
  auto read = [&](const char* key) {
    value[0] = '\0';
    platform.ReadString(path, name, key, value, kConfigTextSize);
    value[kConfigTextSize - 1] = '\0';
    return value[0] != '\0';
  };

  // Protocol comes before Port, so a port in the same file beats the registry;
  // a port from an earlier file is replaced by the registered one.
  if (read("Protocol")) {
    // A word that matches none of the branches leaves the protocol from an earlier file or the
    // default in place.
    if (SameAsciiWord(value, "Auto")) {  // NOLINT(bugprone-branch-clone): Auto means Pipe
      config.Protocol = ConnectionProtocol::Pipe;
      note.Took(ConfigKey::Protocol);
    } else if (SameAsciiWord(value, "IPv4")) {
      config.Protocol = ConnectionProtocol::IPv4;
      note.Took(ConfigKey::Protocol);
      // Only a port already set by an earlier file is replaced. With 500 from the shared file,
      // Protocol=IPv4 here and 4510 registered, the port becomes 4510; with nothing registered it
      // becomes empty, because ReadRegisteredPort clears it first. An empty port stays empty.
      if (config.Port[0] != '\0') {
        ReadRegisteredPort(platform, ConnectionProtocol::IPv4, config.Port);
        note.Took(ConfigKey::Port, ConfigSource::RegisteredIPv4);
      }
    } else if (SameAsciiWord(value, "IPv6")) {
      config.Protocol = ConnectionProtocol::IPv6;
      note.Took(ConfigKey::Protocol);
      if (config.Port[0] != '\0') {
        ReadRegisteredPort(platform, ConnectionProtocol::IPv6, config.Port);
        note.Took(ConfigKey::Port, ConfigSource::RegisteredIPv6);
      }
    } else if (SameAsciiWord(value, "Pipe")) {
      config.Protocol = ConnectionProtocol::Pipe;
      note.Took(ConfigKey::Protocol);
    }
  }
  if (read("Address")) {
    CopyBounded(config.Address, kConfigTextSize, value);
    note.Took(ConfigKey::Address);
  }
  if (read("Port")) {
    CopyBounded(config.Port, kConfigTextSize, value);
    note.Took(ConfigKey::Port);
  }
  if (read("MaxReceiveSize")) {
    // A file can raise the limit, never lower it.
    uint32_t size = static_cast<uint32_t>(ParseConfigNumber(value));
    // Noted before the comparison, so the report shows a value even when it is ignored: against
    // the default 41088, 20000 is recorded but changes nothing, while 65536 is recorded and taken.
    if (ConfigFileReport* file = note.file()) {
      file->max_receive_size_given = true;
      file->max_receive_size = size;
    }
    if (size > config.MaxReceiveSize) {
      config.MaxReceiveSize = size;
      note.Took(ConfigKey::MaxReceiveSize);
    }
  }
  if (read("DisableNagle")) {
    // Only a nonzero number switches it on: "1" does, but "true" has no digits, parses as 0 and
    // switches it off, even if an earlier file had set it.
    config.DisableNagle = ParseConfigNumber(value) != 0;
    note.Took(ConfigKey::DisableNagle);
  }
}

}  // namespace

bool ReadRegisteredPort(ConfigPlatform& platform, ConnectionProtocol family,
                        char (&port)[kConfigTextSize]) {
  port[0] = '\0';
  const char* name = nullptr;
  if (family == ConnectionProtocol::IPv4) {
    name = kRegisteredPortIPv4;
  } else if (family == ConnectionProtocol::IPv6) {
    name = kRegisteredPortIPv6;
  } else {
    return false;
  }
  uint8_t data[kRegisteredPortSize];
  uint32_t size = kRegisteredPortSize;
  // The size goes in as the room and comes back as the value's length. Checking it again keeps
  // memchr and memcpy inside the 20-byte array whatever the platform reports.
  if (!platform.ReadUserRegistryValue(kRegisteredPortKey, name, data, &size) ||
      size > kRegisteredPortSize) {
    return false;
  }
  // The stored bytes need not end in a zero. The text must end within the 20
  // bytes: at its own terminator, or at the value's end if there is room left
  // to add one.
  const void* end = memchr(data, 0, size);
  // Four bytes "4510" without a zero give length 4; twenty bytes are accepted only if one of them
  // is a zero. The length is thus at most 19, and the text and its terminator fit easily in port.
  size_t length = 0;
  if (end != nullptr) {
    length = static_cast<size_t>(static_cast<const uint8_t*>(end) - data);
  } else if (size < kRegisteredPortSize) {
    length = size;
  } else {
    return false;
  }
  memcpy(port, data, length);
  port[length] = '\0';
  return true;
}

int32_t ParseConfigNumber(const char* text) {
  while (IsSpace(*text)) {
    ++text;
  }
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  // Accumulated as a magnitude with a ceiling, so a long run of digits
  // saturates instead of overflowing.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // The magnitude never exceeds 2147483648 before this step, so ten times it plus a digit fits
    // in 64 bits. After clamping, further digits are still consumed and clamp again.
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > limit) {
      magnitude = limit;
    }
  }
  // Negated while still 64 bits wide, because 2147483648 has no positive int32_t form.
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace halyard
