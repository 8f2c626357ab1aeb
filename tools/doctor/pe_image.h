#pragma once
// The two things of a Windows image file that decide whether brindlewave-dll
// can load it as Halyard.dll: the machine it is built for, and the names it
// exports. Read from the file's bytes with every offset checked, so a short or
// damaged file gives "not an image" rather than a read beyond its end.
// Portable: the reader needs nothing of the system, so it is fuzzed natively.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace doctor {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xAA64;

struct PeImage {
  uint16_t machine = 0;
  std::vector<std::string> exports;  // exported names, in the table's order
};

// False when the bytes are not a PE image or its export table is damaged.
// Reads only inside the `size` bytes at `data`.
bool ReadPeImage(const uint8_t* data, size_t size, PeImage* image);
bool ReadPeImage(const std::vector<uint8_t>& bytes, PeImage* image);

// "i386", "x86-64", "ARM64" or the number in hexadecimal.
std::string MachineName(uint16_t machine);

// The nine operations brindlewave-dll imports by name.
const std::vector<std::string>& HalyardOperationNames();

}  // namespace doctor
