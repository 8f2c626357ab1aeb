/*
 * Publishes the TCP ports as text values under one key of the current user's registry hive and
 * deletes them again. Port 0 stands for a family without a port, and both functions skip its
 * value. Nothing here remembers what was written, so UnregisterPorts needs the same two ports that
 * RegisterPorts was given.
 */
#include "registry_ports.h"

#include <windows.h>

namespace halyard_peer {

namespace {

constexpr char kKey[] = "SOFTWARE\\MarrowAerospace\\Skyvault";
constexpr char kValue4[] = "Halyard_Port_IPv4";
constexpr char kValue6[] = "Halyard_Port_IPv6";

LONG SetPort(HKEY key, const char* name, uint16_t port) {
  const std::string text = std::to_string(port);
  // The size of REG_SZ data includes the terminating null, hence the + 1: port 5000 is stored as 5
  // bytes.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

}  // namespace

bool RegisterPorts(uint16_t tcp4_port, uint16_t tcp6_port, std::string* error) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                &key, nullptr);
  if (result != ERROR_SUCCESS) {
    *error = "cannot open HKEY_CURRENT_USER\\" + std::string(kKey) + " (error " + std::to_string(result) + ")";
    return false;
  }
  if (tcp4_port != 0) result = SetPort(key, kValue4, tcp4_port);
  // With no IPv4 port, result still holds the success of opening the key, so the IPv6 value is
  // written. A failed IPv4 write skips it and keeps its own error code for the message.
  if (result == ERROR_SUCCESS && tcp6_port != 0) result = SetPort(key, kValue6, tcp6_port);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) {
    // Takes back a first value that was written before the second one failed. result is left
    // alone, so the message reports the write that failed.
    UnregisterPorts(tcp4_port, tcp6_port);
    *error = "cannot write the registered ports (error " + std::to_string(result) + ")";
    return false;
  }
  return true;
}

void UnregisterPorts(uint16_t tcp4_port, uint16_t tcp6_port) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (tcp4_port != 0) RegDeleteValueA(key, kValue4);
  if (tcp6_port != 0) RegDeleteValueA(key, kValue6);
  RegCloseKey(key);
}

}  // namespace halyard_peer
