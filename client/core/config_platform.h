#pragma once
// What the configuration reader needs from the system: the three folders that
// may hold "Halyard.cfg", the initialization-file reader and one registry read.
// The merge rules (config.h) see only this interface, so they run the same
// against the real system and against a stand-in.
#include <stdint.h>

namespace halyard {

// Path buffers of the configuration reader (MAX_PATH).
constexpr uint32_t kConfigPathSize = 260;

// The places searched for "Halyard.cfg", weakest first.
enum class ConfigLocation : int32_t {
  SharedDocuments = 0,    // documents folder shared by all users
  PersonalDocuments = 1,  // the current user's documents folder
  CurrentDirectory = 2,   // the process's current directory
};

class ConfigPlatform {
 public:
  virtual ~ConfigPlatform() = default;

  // Writes the folder of `location` into `folder` (kConfigPathSize bytes).
  // False when the system reports no such folder.
  virtual bool LocationFolder(ConfigLocation location, char* folder) = 0;
  // Joins `folder` and `file` into `path` (kConfigPathSize bytes). False when
  // no path could be formed.
  virtual bool CombinePath(char* path, const char* folder, const char* file) = 0;
  // True when `path` names a file (not a folder). Asked only for a report of
  // where the configuration came from.
  virtual bool FileExists(const char* path) = 0;
  // Copies the lines of `section` of the initialization file `path` into
  // `buffer`; gives the number of characters written, 0 when the file or the
  // section is missing or empty.
  virtual uint32_t ReadSection(const char* path, const char* section, char* buffer,
                               uint32_t size) = 0;
  // Copies the value of `key` in `section` of the file `path` into `buffer`
  // (terminated, cut to size - 1); an empty text when anything is missing.
  virtual void ReadString(const char* path, const char* section, const char* key, char* buffer,
                          uint32_t size) = 0;
  // Reads value `name` of key `subkey` under the current user's registry hive
  // into `data`. `*size` holds the room on entry and the value's byte count on
  // success. False when the key does not open, or the value is missing or does
  // not fit. The bytes are raw: there need be no terminator.
  virtual bool ReadUserRegistryValue(const char* subkey, const char* name, uint8_t* data,
                                     uint32_t* size) = 0;
};

}  // namespace halyard
