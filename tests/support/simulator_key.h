#pragma once
// The simulator's key under HKEY_CURRENT_USER, where it registers its TCP
// ports as the values Halyard_Port_IPv4 and Halyard_Port_IPv6. Written out
// here rather than taken from the client, so tests check the place itself.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace test_support {

extern const char kSimulatorKey[];   // SOFTWARE\MarrowAerospace\Skyvault
extern const char kPortValueIPv4[];  // Halyard_Port_IPv4
extern const char kPortValueIPv6[];  // Halyard_Port_IPv6

// Creates the key when missing and writes one value of any type.
::testing::AssertionResult SetSimulatorValue(const char* name, DWORD type, const void* data, DWORD size);
// The registered ports as REG_SZ; null leaves that value as it is.
::testing::AssertionResult RegisterPorts(const char* ipv4, const char* ipv6);
// A value as text, and its type; false when it is missing.
bool ReadSimulatorValue(const char* name, std::string* text, DWORD* type);
// Deletes both registered-port values, if any.
void RemoveRegisteredPorts();

// Subkeys of HKEY_CURRENT_USER.
bool KeyExists(const char* subkey);
void DeleteSubkey(const char* parent, const char* name);

// Remembers whether the simulator's key and its vendor's key exist, so that a
// test that creates them can delete again exactly those it created.
class SimulatorKeyState {
 public:
  void Remember();
  void Restore() const;
  bool simulator_key_existed() const { return simulator_key_existed_; }

 private:
  bool vendor_key_existed_ = false;
  bool simulator_key_existed_ = false;
};

}  // namespace test_support
