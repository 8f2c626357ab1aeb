#pragma once
// The configuration as the real system holds it: the shell folders, the
// Windows initialization-file reader and the registry behind the reader's
// platform interface, and the merge rules (client/core/config.h) bound to it.
#include <stdint.h>

#include "client/core/config.h"
#include "client/core/config_platform.h"

namespace halyard {

// The real system: shell folders, the Windows initialization-file reader and
// the registry.
class Win32ConfigPlatform final : public ConfigPlatform {
 public:
  bool LocationFolder(ConfigLocation location, char* folder) override;
  bool CombinePath(char* path, const char* folder, const char* file) override;
  bool FileExists(const char* path) override;
  uint32_t ReadSection(const char* path, const char* section, char* buffer, uint32_t size) override;
  void ReadString(const char* path, const char* section, const char* key, char* buffer, uint32_t size) override;
  bool ReadUserRegistryValue(const char* subkey, const char* name, uint8_t* data, uint32_t* size) override;
};

// The process's one instance of the real system's platform.
ConfigPlatform& SystemConfigPlatform();

// The merge rules against the real system.
int32_t CheckConfigSection(SectionIndex section);
void LoadConnectionConfig(SectionIndex section, ConnectionConfig& config, ConfigReport* report = nullptr);
void ReadConfigFile(const char* path, SectionIndex section, ConnectionConfig& config);
bool ReadRegisteredPort(ConnectionProtocol family, char (&port)[kConfigTextSize]);

}  // namespace halyard
