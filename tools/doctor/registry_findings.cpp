/*
 * Looks up the two registered port values under HKEY_CURRENT_USER and gives each a state, a value
 * to show and a reason. FindOne first queries the registry itself, which settles a missing or
 * unreadable key or value, and then asks the client's reader for the same port. The type and bytes
 * from the direct query word the reason when the client's result is of no use.
 */
#include "registry_findings.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace doctor {

namespace {

// A value's bytes as a person would read them, for the report.
std::string Shown(DWORD type, const std::vector<uint8_t>& data) {
  // Registry text may or may not be stored with its terminating NUL, so the text ends at the first
  // NUL or, without one, at the last byte.
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::string text(data.begin(), data.end());
    const size_t end = text.find('\0');
    return end == std::string::npos ? text : text.substr(0, end);
  }
  // The bytes are little-endian: F4 01 00 00 shows as 500. A REG_DWORD of another size falls
  // through to the hex form.
  if (type == REG_DWORD && data.size() == 4) {
    const uint32_t v = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                       static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    return std::to_string(v);
  }
  std::string hex;
  char pair[4];
  for (uint8_t byte : data) {
    snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_DWORD:
      return "REG_DWORD";
    case REG_QWORD:
      return "REG_QWORD";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_NONE:
      return "REG_NONE";
    default:
      return "not a text value";
  }
}

void FindOne(halyard::ConfigPlatform& platform, halyard::ConnectionProtocol family, RegisteredPortFinding* port) {
  port->name =
      family == halyard::ConnectionProtocol::IPv4 ? halyard::kRegisteredPortIPv4 : halyard::kRegisteredPortIPv6;
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, halyard::kRegisteredPortKey, 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND) {
    port->state = PortState::Absent;
    port->why = "the simulator's key is missing";
    return;
  }
  if (status != ERROR_SUCCESS) {
    port->state = PortState::Unusable;
    port->why = "the simulator's key cannot be opened (error " + std::to_string(status) + ")";
    return;
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  status = RegQueryValueExA(key, port->name, nullptr, &type, nullptr, &size);
  // The first query has no buffer and yields only type and size. An empty value skips the second
  // query and leaves data empty.
  std::vector<uint8_t> data(size);
  if (status == ERROR_SUCCESS && size > 0) {
    status = RegQueryValueExA(key, port->name, nullptr, &type, data.data(), &size);
    data.resize(size);
  }
  // Closed before the status is examined, so that the returns below leave no key open.
  RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) {
    port->state = PortState::Absent;
    port->why = "the value is missing";
    return;
  }
  if (status != ERROR_SUCCESS) {
    port->state = PortState::Unusable;
    port->why = "the value cannot be read (error " + std::to_string(status) + ")";
    return;
  }
  port->value = Shown(type, data);

  // What the client itself makes of it.
  char taken[halyard::kConfigTextSize];
  const bool read = halyard::ReadRegisteredPort(platform, family, taken);
  // Set ahead of the checks, so a failing branch has only to give its reason; the last branch
  // alone changes it to Present.
  port->state = PortState::Unusable;
  if (!read) {
    port->why = "it is " + std::to_string(data.size()) + " bytes long; the client reads at most " +
                std::to_string(halyard::kRegisteredPortSize - 1) + " characters";
  } else if (type != REG_SZ && type != REG_EXPAND_SZ) {
    port->why = std::string("it is a ") + TypeName(type) + ", and the client reads the value's bytes as text";
  } else if (taken[0] == '\0') {
    port->why = "it is empty";
  } else if (!IsPortNumber(taken)) {
    port->why = "it is not a port number (1 to 65535)";
  } else {
    port->state = PortState::Present;
    port->value = taken;
  }
}

}  // namespace

bool IsPortNumber(const std::string& text) {
  // Five digits at most keep the number within a long. "00080" passes as 80, while "000080" is
  // refused for its length.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long number = strtol(text.c_str(), nullptr, 10);
  return number >= 1 && number <= 65535;
}

void FindRegisteredPorts(halyard::ConfigPlatform& platform, RegisteredPortFinding (&ports)[2]) {
  FindOne(platform, halyard::ConnectionProtocol::IPv4, &ports[0]);
  FindOne(platform, halyard::ConnectionProtocol::IPv6, &ports[1]);
}

}  // namespace doctor
