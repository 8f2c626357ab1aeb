// The reading of an image's machine and exported names: images made here
// byte for byte (the smallest layout the loader's format allows, one
// section holding the export table), damaged ones, and the test build's
// stand-in Halyard.dll as the linker made it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cstddef>

#include <string>
#include <vector>

#include "file_bytes.h"
#include "pe_image.h"
#include "tests/support/test_paths.h"

namespace doctor {
namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// A PE32 (or PE32+) image whose one section, at RVA 0x1000 and file offset
// 0x200, holds an export table with `names`.
std::vector<uint8_t> MakeImage(uint16_t machine, const std::vector<std::string>& names, bool plus = false) {
  const size_t pe = 0x40, optional = pe + 24;
  const size_t directories = plus ? 112 : 96;
  const size_t optional_size = directories + 16 * 8;
  const size_t section_table = optional + optional_size;
  const uint32_t section_rva = 0x1000, section_raw = 0x200;
  std::vector<uint8_t> b(section_raw, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, pe);
  memcpy(&b[pe], "PE\0\0", 4);
  Put16(b, pe + 4, machine);
  Put16(b, pe + 6, 1);  // one section
  Put16(b, pe + 20, static_cast<uint32_t>(optional_size));
  Put16(b, optional, plus ? 0x20B : 0x10B);
  Put32(b, optional + directories - 4, 16);       // data directory count
  Put32(b, optional + directories, section_rva);  // the export table
  Put32(b, optional + directories + 4, 40);
  // Export directory, then the name pointers, then the names.
  std::vector<uint8_t> data(40 + 4 * names.size(), 0);
  Put32(data, 24, static_cast<uint32_t>(names.size()));
  Put32(data, 32, section_rva + 40);
  for (size_t i = 0; i < names.size(); ++i) {
    Put32(data, 40 + 4 * i, section_rva + static_cast<uint32_t>(data.size()));
    data.insert(data.end(), names[i].begin(), names[i].end());
    data.push_back(0);
  }
  // The section header.
  const size_t s = section_table;
  memcpy(&b[s], ".edata", 6);
  Put32(b, s + 8, static_cast<uint32_t>(data.size()));
  Put32(b, s + 12, section_rva);
  Put32(b, s + 16, static_cast<uint32_t>(data.size()));
  Put32(b, s + 20, section_raw);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(PeImageTest, ReadsMachineAndNamesOfBothLayouts) {
  for (const bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    PeImage image;
    const uint16_t machine = plus ? kMachineAmd64 : kMachineI386;
    ASSERT_TRUE(ReadPeImage(MakeImage(machine, HalyardOperationNames(), plus), &image));
    EXPECT_EQ(image.machine, machine);
    EXPECT_EQ(image.exports, HalyardOperationNames());
  }
  PeImage image;
  ASSERT_TRUE(ReadPeImage(MakeImage(kMachineI386, {}), &image));
  EXPECT_TRUE(image.exports.empty());
}

TEST(PeImageTest, RefusesWhatIsNoImageOrIsCut) {
  const std::vector<uint8_t> good = MakeImage(kMachineI386, {"Halyard_Open", "Halyard_Close"});
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", std::vector<uint8_t>(300, 'x')},
      {"cut in the headers", std::vector<uint8_t>(good.begin(), good.begin() + 0x60)},
      {"cut in the names", std::vector<uint8_t>(good.begin(), good.end() - 5)},
      {"no PE signature", good},
  };
  cases[4].bytes[0x40] = 'X';
  for (const auto& c : cases) {
    PeImage image;
    EXPECT_FALSE(ReadPeImage(c.bytes, &image)) << c.name;
  }
  PeImage image;
  EXPECT_TRUE(ReadPeImage(good, &image));
}

// The bytes placed flush against a page the process may not touch: a read
// one byte past their end faults, and the test fails with the access
// violation instead of the reader quietly using whatever lies behind them.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    const size_t pages = (bytes.size() + page - 1) / page;
    size_ = (pages + 1) * page;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) return;
    DWORD old = 0;
    if (!VirtualProtect(base_ + pages * page, page, PAGE_NOACCESS, &old)) return;
    data_ = base_ + pages * page - bytes.size();
    if (!bytes.empty()) memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedBytes() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

TEST(PeImageTest, AnImageCutAnywhereIsRefusedWithoutAReadPastItsEnd) {
  // A DLL cut short by a failed copy or download: every length short of the
  // whole, through the signature, the file header, the optional header,
  // the section table and the export names.
  const std::vector<uint8_t> good = MakeImage(kMachineI386, {"Halyard_Open", "Halyard_Close"});
  for (size_t length = 0; length < good.size(); ++length) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    GuardedBytes guarded(cut);
    ASSERT_NE(guarded.data(), nullptr);
    PeImage image;
    EXPECT_FALSE(ReadPeImage(guarded.data(), cut.size(), &image)) << "cut after " << length << " bytes";
    if (HasFailure()) break;
  }
  GuardedBytes whole(good);
  ASSERT_NE(whole.data(), nullptr);
  PeImage image;
  EXPECT_TRUE(ReadPeImage(whole.data(), good.size(), &image));
  EXPECT_EQ(image.exports.size(), 2u);
}

TEST(PeImageTest, TheStandInLibraryExportsTheNineByName) {
  const std::string library = test_support::BesideTestProgram("Halyard.dll");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(library, 64u << 20, &bytes)) << library;
  PeImage image;
  ASSERT_TRUE(ReadPeImage(bytes, &image));
  EXPECT_EQ(image.machine, sizeof(void*) == 8 ? kMachineAmd64 : kMachineI386);
  for (const std::string& name : HalyardOperationNames()) {
    EXPECT_NE(std::find(image.exports.begin(), image.exports.end(), name), image.exports.end()) << name;
  }
  EXPECT_EQ(MachineName(image.machine), sizeof(void*) == 8 ? "x86-64" : "i386");
}

}  // namespace
}  // namespace doctor
