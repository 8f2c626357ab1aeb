#pragma once
// A look at a Halyard.cfg beyond what the profile reader gives: whether the
// file opens at all, and whether it starts with a UTF-8 byte order mark.
// Windows reads Halyard.cfg in the ANSI code page, so such a mark becomes
// part of the first line (a "[Halyard]" heading there is not found); a file
// that does not open gives the reader nothing, silently.
#include <stdint.h>

#include <string>

namespace doctor {

struct ConfigFileStart {
  bool readable = false;
  uint32_t error = 0;  // why it did not open
  bool utf8_bom = false;
};

ConfigFileStart CheckConfigFileStart(const std::string& path);

// True when `path` names a file (not a folder).
bool IsFile(const std::string& path);

}  // namespace doctor
