// Fuzzes the doctor's reading of an image file (the library or program it
// found): the input is the file's bytes, copied to a heap block of exactly
// their size, so that AddressSanitizer stops at the first read past the end.
// The header checks are written again plainly below, with 64-bit sums: an
// input the reader takes must pass them with the same machine, one they
// refuse the reader must refuse, and every exported name must be a
// zero-terminated text found in the bytes.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/doctor/pe_image.h"

namespace {

FUZZ_NO_COVERAGE uint64_t Le(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// The headers as the format lays them out: DOS header with "MZ" and the
// offset of "PE\0\0", the 20-byte file header, an optional header of the
// given size with a PE32 or PE32+ magic, the section table after it.
FUZZ_NO_COVERAGE bool HeadersHold(const uint8_t* data, uint64_t size, uint16_t* machine) {
  if (size < 64 || data[0] != 'M' || data[1] != 'Z') return false;
  const uint64_t pe = Le(data + 0x3C, 4);
  if (pe + 4 + 20 > size || memcmp(data + pe, "PE\0\0", 4) != 0) return false;
  *machine = static_cast<uint16_t>(Le(data + pe + 4, 2));
  const uint64_t sections = Le(data + pe + 6, 2);
  const uint64_t optional_size = Le(data + pe + 20, 2);
  const uint64_t optional = pe + 24;
  if (optional_size < 2 || optional + optional_size > size) return false;
  const uint64_t magic = Le(data + optional, 2);
  if (magic != 0x10B && magic != 0x20B) return false;
  return optional + optional_size + sections * 40 <= size;
}

FUZZ_NO_COVERAGE bool InBytes(const uint8_t* data, size_t size, const std::string& name) {
  const std::string text(name.c_str(), name.size() + 1);  // with its terminator
  if (text.size() > size) return false;
  for (size_t at = 0; at + text.size() <= size; ++at) {
    if (memcmp(data + at, text.data(), text.size()) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  if (size != 0) memcpy(bytes.get(), input, size);
  doctor::PeImage image;
  const bool read = doctor::ReadPeImage(bytes.get(), size, &image);

  uint16_t machine = 0;
  const bool headers = HeadersHold(bytes.get(), size, &machine);
  if (!headers) FUZZ_CHECK(!read);
  if (read) {
    FUZZ_CHECK(image.machine == machine);
    FUZZ_CHECK(image.exports.size() <= size / 4);
    for (const std::string& name : image.exports) FUZZ_CHECK(InBytes(bytes.get(), size, name));
  }

  // The vector form reads the same bytes the same way.
  const std::vector<uint8_t> copy(bytes.get(), bytes.get() + size);
  doctor::PeImage again;
  FUZZ_CHECK(doctor::ReadPeImage(copy, &again) == read);
  FUZZ_CHECK(again.machine == image.machine && again.exports == image.exports);
  return 0;
}
