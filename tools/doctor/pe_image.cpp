/*
 * Reads the machine type and the exported names from the raw bytes of a PE file. ReadPeImage
 * follows the headers from the DOS stub to the section table, then uses the sections to turn the
 * export table's addresses into file offsets. Bytes does the bounds checks and little-endian
 * reads, and FileOffset does the translation. An image without exports succeeds with an empty
 * list, while a broken table fails.
 */
#include "pe_image.h"

#include <stdio.h>
#include <string.h>

namespace doctor {

namespace {

// More export names than any library has; a larger count is damage.
constexpr uint32_t kMaxNames = 1u << 24;

// A view of bytes that the caller keeps alive. U16 and U32 do not check their offset, so Has must
// have covered it first; Text checks for itself.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : bytes_(data), size_(size) {}

  // Subtracting instead of adding keeps a huge offset from wrapping around. With 100 bytes, offset
  // 96 and size 8, the test is 8 <= 4 and fails.
  bool Has(size_t offset, size_t size) const { return offset <= size_ && size <= size_ - offset; }
  uint16_t U16(size_t offset) const { return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8); }
  uint32_t U32(size_t offset) const {
    return static_cast<uint32_t>(bytes_[offset]) | static_cast<uint32_t>(bytes_[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes_[offset + 2]) << 16 | static_cast<uint32_t>(bytes_[offset + 3]) << 24;
  }
  // The text that starts at `offset` and ends at a zero inside the bytes.
  bool Text(size_t offset, std::string* text) const {
    if (offset >= size_) return false;
    const void* end = memchr(&bytes_[offset], 0, size_ - offset);
    if (end == nullptr) return false;
    text->assign(reinterpret_cast<const char*>(&bytes_[offset]), static_cast<const uint8_t*>(end) - &bytes_[offset]);
    return true;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

struct Section {
  uint32_t address, size, raw_offset, raw_size;
};

// The file offset of a relative virtual address; false outside every section.
bool FileOffset(const std::vector<Section>& sections, uint32_t rva, size_t* offset) {
  // With address 0x1000, size 0x500, raw offset 0x400 and raw size 0x200, address 0x1010 maps to
  // 0x410. Address 0x1300 lies in the section but past its 0x200 stored bytes, so it has no file
  // offset.
  for (const Section& section : sections) {
    const uint32_t size = section.size > section.raw_size ? section.size : section.raw_size;
    if (rva >= section.address && rva - section.address < size) {
      if (rva - section.address >= section.raw_size) return false;  // not in the file
      *offset = static_cast<size_t>(section.raw_offset) + (rva - section.address);
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadPeImage(const std::vector<uint8_t>& bytes, PeImage* image) {
  return ReadPeImage(bytes.data(), bytes.size(), image);
}

bool ReadPeImage(const uint8_t* data, size_t size, PeImage* image) {
  *image = PeImage();
  const Bytes bytes(data, size);
  if (!bytes.Has(0, 64) || data[0] != 'M' || data[1] != 'Z') return false;
  const size_t pe = bytes.U32(0x3C);
  // 24 bytes are the 4-byte signature and the 20-byte file header, so the fixed header fields read
  // next are covered.
  if (!bytes.Has(pe, 24) || memcmp(&data[pe], "PE\0\0", 4) != 0) return false;
  const size_t file_header = pe + 4;
  // Set before the later checks, so a false return can leave the machine, and some export names,
  // filled in. Callers must not use the image after a failure.
  image->machine = bytes.U16(file_header);
  const uint16_t section_count = bytes.U16(file_header + 2);
  const uint16_t optional_size = bytes.U16(file_header + 16);
  const size_t optional = file_header + 20;
  if (!bytes.Has(optional, optional_size) || optional_size < 2) return false;
  const uint16_t magic = bytes.U16(optional);
  // The data directories: after 96 bytes in PE32, 112 in PE32+.
  size_t directories = 0;
  if (magic == 0x10B) {
    directories = 96;
  } else if (magic == 0x20B) {
    directories = 112;
  } else {
    return false;
  }
  std::vector<Section> sections;
  // The section table starts where the optional header ends by its stated size, not after a fixed
  // length, since that size varies.
  const size_t table = optional + optional_size;
  if (!bytes.Has(table, static_cast<size_t>(section_count) * 40)) return false;
  for (size_t i = 0; i < section_count; ++i) {
    const size_t entry = table + i * 40;
    sections.push_back({bytes.U32(entry + 12), bytes.U32(entry + 8), bytes.U32(entry + 20), bytes.U32(entry + 16)});
  }
  // The four bytes before the directories hold their count, and the export table is the first of
  // them. The size test comes first because it keeps the read of the count inside the optional
  // header.
  if (optional_size < directories + 8 || bytes.U32(optional + directories - 4) < 1) return true;  // no export table
  const uint32_t export_rva = bytes.U32(optional + directories);
  if (export_rva == 0) return true;
  size_t exports = 0;
  // 40 bytes are the whole export directory, so the reads at 24 (the number of names) and 32 (the
  // address of the name table) stay inside it.
  if (!FileOffset(sections, export_rva, &exports) || !bytes.Has(exports, 40)) return false;
  const uint32_t name_count = bytes.U32(exports + 24);
  size_t names = 0;
  if (name_count == 0) return true;
  // A count beyond what the file can hold is refused before it is
  // multiplied: on a 32-bit build the product could wrap.
  if (!FileOffset(sections, bytes.U32(exports + 32), &names) || name_count > kMaxNames ||
      !bytes.Has(names, static_cast<size_t>(name_count) * 4)) {
    return false;
  }
  for (uint32_t i = 0; i < name_count; ++i) {
    size_t name = 0;
    std::string text;
    // The table holds addresses, not text: each entry is translated again, and its name must end
    // with a zero inside the file. One bad entry fails the whole image.
    if (!FileOffset(sections, bytes.U32(names + static_cast<size_t>(i) * 4), &name) || !bytes.Text(name, &text)) {
      return false;
    }
    image->exports.push_back(text);
  }
  return true;
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case kMachineI386:
      return "i386";
    case kMachineAmd64:
      return "x86-64";
    case kMachineArm64:
      return "ARM64";
  }
  char text[16];
  snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(machine));
  return text;
}

const std::vector<std::string>& HalyardOperationNames() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // The names must match the exports exactly, since CheckImage compares them with case.
  static const std::vector<std::string> names = {"Halyard_Open",
                                                 "Halyard_Close",
                                                 "Halyard_CallDispatch",
                                                 "Halyard_SubscribeToSystemEvent",
                                                 "Halyard_MapClientEventToSimEvent",
                                                 "Halyard_TransmitClientEvent",
                                                 "Halyard_FlightLoad",
                                                 "Halyard_FlightPlanLoad",
                                                 "Halyard_Text"};
  return names;
}

}  // namespace doctor
