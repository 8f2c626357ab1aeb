/*
 * Gathers the configuration part of the report. FindConfiguration runs the client's own loader,
 * then copies what the loader reports about each file and value into the findings. For each
 * located file, LookIntoFile adds what the loader's report is not used for: a failed open, a byte
 * order mark, and values with a semicolon. The loader has to run first, because the later steps
 * read the merged values and the report it fills.
 */
#include "config_findings.h"

#include <string.h>

#include "client/core/framing.h"
#include "config_file_check.h"
#include "system_message.h"

namespace doctor {

using halyard::ConfigKey;
using halyard::ConfigSource;

namespace {

// What the file holds beyond the values the reader took: whether it opens,
// its first bytes, and values with a ';' in them.
void LookIntoFile(halyard::ConfigPlatform& platform, ConfigFileFinding* file) {
  // A missing file keeps readable at its default of true, so that "not there" stays distinct from
  // "there, but does not open".
  if (!file->exists) {
    // Explorer hides known extensions: "Halyard.cfg" saved by Notepad is
    // often "Halyard.cfg.txt".
    file->txt_beside = IsFile(file->path + ".txt");
    return;
  }
  const ConfigFileStart start = CheckConfigFileStart(file->path);
  file->readable = start.readable;
  file->read_error = start.error;
  if (!start.readable) file->read_message = SystemMessage(start.error);
  file->utf8_bom = start.utf8_bom;
  char section[halyard::kSectionNameSize];
  halyard::ConfigSectionName(halyard::kDefaultConfigSection, section);
  // Reads the keys again from this one file, because the merged configuration holds just one value
  // per key; a semicolon in a value that another file overrides is found too.
  for (int k = 0; k < halyard::kConfigKeyCount; ++k) {
    const char* key = halyard::ConfigKeyName(static_cast<ConfigKey>(k));
    char value[halyard::kConfigTextSize] = {};
    platform.ReadString(file->path.c_str(), section, key, value, halyard::kConfigTextSize);
    // strchr needs an end to stop at, even if the read filled the whole buffer.
    value[halyard::kConfigTextSize - 1] = '\0';
    // The value is kept whole with its key: one read as "500 ; main" is recorded as exactly that
    // text.
    if (strchr(value, ';') != nullptr) file->commented.push_back({key, value});
  }
}

}  // namespace

std::string ConfigValueText(const halyard::ConnectionConfig& config, ConfigKey key) {
  switch (key) {
    case ConfigKey::Protocol:
      switch (config.Protocol) {
        case halyard::ConnectionProtocol::IPv4:
          return "IPv4";
        case halyard::ConnectionProtocol::IPv6:
          return "IPv6";
        case halyard::ConnectionProtocol::Pipe:
          return "Pipe";
      }
      // Reached only when Protocol holds a number outside the three named values.
      return "?";
    case ConfigKey::Address:
      return config.Address;
    case ConfigKey::Port:
      return config.Port;
    case ConfigKey::MaxReceiveSize:
      return std::to_string(config.MaxReceiveSize);
    case ConfigKey::DisableNagle:
      return config.DisableNagle ? "1" : "0";
  }
  return std::string();
}

void FindConfiguration(halyard::ConfigPlatform& platform, ConfigFindings* findings) {
  // The same loader an Open runs, with its report switched on.
  halyard::LoadConnectionConfig(platform, halyard::kDefaultConfigSection, findings->merged, &findings->report);
  const halyard::ConfigReport& report = findings->report;
  for (int i = 0; i < halyard::kConfigLocationCount; ++i) {
    ConfigFileFinding& file = findings->files[i];
    file.located = report.files[i].located;
    file.path = report.files[i].path;
    file.exists = report.files[i].exists;
    file.has_section = report.files[i].has_section;
    if (file.located) LookIntoFile(platform, &file);
  }
  // The same index serves as ConfigKey and as position in values and report.source, so the three
  // must keep one order.
  for (int k = 0; k < halyard::kConfigKeyCount; ++k) {
    const ConfigKey key = static_cast<ConfigKey>(k);
    ConfigValueFinding& value = findings->values[k];
    value.value = ConfigValueText(findings->merged, key);
    const ConfigSource source = report.source[k];
    switch (source) {
      case ConfigSource::Default:
        value.from = "default";
        break;
      case ConfigSource::RegisteredIPv4:
        value.from = std::string("registry ") + halyard::kRegisteredPortIPv4;
        break;
      case ConfigSource::RegisteredIPv6:
        value.from = std::string("registry ") + halyard::kRegisteredPortIPv6;
        break;
      // The remaining sources are files, and their enum value is the index into report.files. A
      // new source that is not a file needs its own case above.
      default:
        value.from = report.files[static_cast<int>(source)].path;
        break;
    }
  }
  // Converted to the unsigned type of MaxReceiveSize so that like is compared with like; a merged
  // value at or above the ceiling yields the ceiling.
  const uint32_t ceiling = static_cast<uint32_t>(halyard::kReceiveCeiling);
  findings->effective_max_receive_size =
      findings->merged.MaxReceiveSize < ceiling ? findings->merged.MaxReceiveSize : ceiling;
}

}  // namespace doctor
