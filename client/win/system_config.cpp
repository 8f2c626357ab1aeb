/*
 * Answers the merge rules' questions about folders, files, initialization-file text and per-user
 * registry values with Win32 calls, turning their differing failure signals into plain results.
 * One object without data members serves the whole process. The free functions at the end pass it
 * as the first argument to the overloads that take a platform, so the rules themselves stay free
 * of Windows calls.
 */
#include "system_config.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace halyard {

bool Win32ConfigPlatform::LocationFolder(ConfigLocation location, char* folder) {
  switch (location) {
    case ConfigLocation::SharedDocuments:
      // The call is told no buffer size: `folder` must have room for MAX_PATH characters.
      return SHGetFolderPathA(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_CURRENT, folder) >= 0;
    case ConfigLocation::PersonalDocuments:
      return SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) >= 0;
    case ConfigLocation::CurrentDirectory: {
      // A directory longer than the buffer gives its needed size and leaves the
      // buffer unwritten: that counts as no folder.
      DWORD length = GetCurrentDirectoryA(kConfigPathSize, folder);
      // On success the length leaves out the terminating null, so the longest directory that fits
      // is kConfigPathSize - 1; a needed size includes it and is therefore at least
      // kConfigPathSize. 0 means that the call failed.
      return length != 0 && length < kConfigPathSize;
    }
  }
  return false;
}

bool Win32ConfigPlatform::CombinePath(char* path, const char* folder, const char* file) {
  return PathCombineA(path, folder, file) != nullptr;
}

bool Win32ConfigPlatform::FileExists(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  // A directory of that name does not count as a file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

uint32_t Win32ConfigPlatform::ReadSection(const char* path, const char* section, char* buffer, uint32_t size) {
  return GetPrivateProfileSectionA(section, buffer, size, path);
}

void Win32ConfigPlatform::ReadString(const char* path, const char* section, const char* key, char* buffer,
                                     uint32_t size) {
  GetPrivateProfileStringA(section, key, "", buffer, size, path);
}

bool Win32ConfigPlatform::ReadUserRegistryValue(const char* subkey, const char* name, uint8_t* data, uint32_t* size) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD length = *size;
  // The value's type is not asked for: the bytes arrive as stored, and text may lack a terminating
  // null.
  LONG status = RegQueryValueExA(key, name, nullptr, nullptr, data, &length);
  RegCloseKey(key);
  // With a null `data` the query succeeds and gives just the needed length, so success alone does
  // not prove that the value fitted. `*size` changes only when true is returned.
  if (status != ERROR_SUCCESS || length > *size) {
    return false;
  }
  *size = length;
  return true;
}

namespace {
Win32ConfigPlatform g_system_platform;
}  // namespace

ConfigPlatform& SystemConfigPlatform() { return g_system_platform; }

int32_t CheckConfigSection(SectionIndex section) { return CheckConfigSection(SystemConfigPlatform(), section); }

void LoadConnectionConfig(SectionIndex section, ConnectionConfig& config, ConfigReport* report) {
  LoadConnectionConfig(SystemConfigPlatform(), section, config, report);
}

void ReadConfigFile(const char* path, SectionIndex section, ConnectionConfig& config) {
  ReadConfigFile(SystemConfigPlatform(), path, section, config);
}

bool ReadRegisteredPort(ConnectionProtocol family, char (&port)[kConfigTextSize]) {
  return ReadRegisteredPort(SystemConfigPlatform(), family, port);
}

}  // namespace halyard
