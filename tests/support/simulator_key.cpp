/*
 * Lets a test pose as a simulator that has registered its ports, and clean up afterwards.
 * RegisterPorts writes through SetSimulatorValue, which creates the key on demand, while
 * RemoveRegisteredPorts takes out the values and leaves the key. SimulatorKeyState brackets such a
 * test: Remember has to run before the first write, or Restore takes a key the test made for one
 * that was already there.
 */
#include "tests/support/simulator_key.h"

#include <string.h>

namespace test_support {

const char kSimulatorKey[] = "SOFTWARE\\MarrowAerospace\\Skyvault";
const char kPortValueIPv4[] = "Halyard_Port_IPv4";
const char kPortValueIPv6[] = "Halyard_Port_IPv6";

namespace {

constexpr char kSoftwareKey[] = "SOFTWARE";
constexpr char kVendorName[] = "MarrowAerospace";
constexpr char kVendorKey[] = "SOFTWARE\\MarrowAerospace";
constexpr char kSimulatorName[] = "Skyvault";

}  // namespace

::testing::AssertionResult SetSimulatorValue(const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, kSimulatorKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    return ::testing::AssertionFailure() << "cannot create " << kSimulatorKey << ": error " << status;
  }
  status = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return ::testing::AssertionFailure() << "cannot set " << name << ": error " << status;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RegisterPorts(const char* ipv4, const char* ipv6) {
  const struct {
    const char* name;
    const char* text;
  } values[] = {{kPortValueIPv4, ipv4}, {kPortValueIPv6, ipv6}};
  for (const auto& value : values) {
    if (value.text == nullptr) continue;
    ::testing::AssertionResult set =
        SetSimulatorValue(value.name, REG_SZ, value.text, static_cast<DWORD>(strlen(value.text) + 1));
    // Stops at the first failure, so an IPv4 value already written stays when IPv6 fails.
    if (!set) return set;
  }
  return ::testing::AssertionSuccess();
}

bool ReadSimulatorValue(const char* name, std::string* text, DWORD* type) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSimulatorKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char buffer[64] = {};
  // One byte is held back so that the zeroed buffer ends the text even when the stored string has
  // no terminator. A value of more than 63 bytes fails with ERROR_MORE_DATA and reads as false.
  DWORD size = sizeof buffer - 1;
  const LONG r = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return false;
  *text = buffer;
  return true;
}

void RemoveRegisteredPorts() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSimulatorKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, kPortValueIPv4);
    RegDeleteValueA(key, kPortValueIPv6);
    RegCloseKey(key);
  }
}

bool KeyExists(const char* subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void DeleteSubkey(const char* parent, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, parent, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteKeyA(key, name);
    RegCloseKey(key);
  }
}

void SimulatorKeyState::Remember() {
  vendor_key_existed_ = KeyExists(kVendorKey);
  simulator_key_existed_ = KeyExists(kSimulatorKey);
}

void SimulatorKeyState::Restore() const {
  // The child goes first: RegDeleteKeyA refuses a key that still has subkeys, so the vendor's key
  // can go only once the simulator's is out of it.
  if (!simulator_key_existed_) DeleteSubkey(kVendorKey, kSimulatorName);
  if (!vendor_key_existed_) DeleteSubkey(kSoftwareKey, kVendorName);
}

}  // namespace test_support
