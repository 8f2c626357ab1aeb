// Fuzzes the configuration merge: up to three "Halyard.cfg" texts, the two
// registered ports and the section index, through the in-memory platform, into
// the connection configuration. The result must equal the merge rules written
// plainly (below) over the same files, the registry must be read exactly when
// the rules say, every text must end within its room, and the reader must not
// look past the bytes the platform gave it (the rest of every buffer it hands
// the platform is poisoned after each call).
//
// Input layout, so seeds can be written by hand:
//   byte 0  section: low two bits 0 -> 0, 1 -> none (0xFFFFFFFF),
//           2 -> byte 2 (0..255), 3 -> bytes 2..5 little-endian
//   byte 1  bits 0-2: that location's folder is missing; bit 3: no path can be
//           formed; bit 4: the simulator's registry key is missing
//   bytes 2..5  the section number (see byte 0)
//   rest    shared, personal and current file texts, then the registered IPv4
//           and IPv6 port bytes, separated by 0x01; a part that is not there
//           is a missing file or value.
#include <sanitizer/asan_interface.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/core/config.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/fake_config_platform.h"

namespace {

using halyard::ConfigLocation;
using halyard::ConnectionConfig;
using halyard::ConnectionProtocol;
using halyard::kConfigPathSize;
using halyard::kConfigTextSize;
using halyard::SectionIndex;
using halyard::testing_config::FakeConfigPlatform;

// Leaves readable only the text the platform wrote, its terminator and the
// buffer's last byte (which the reader sets to zero as a guard).
void PoisonAfterText(char* buffer, uint32_t size) {
  if (size < 2) return;
  const size_t text = strnlen(buffer, size) + 1;
  if (text < size - 1) ASAN_POISON_MEMORY_REGION(buffer + text, size - 1 - text);
}

// The stand-in platform, poisoning what the reader must not read.
class GuardedPlatform : public FakeConfigPlatform {
 public:
  bool LocationFolder(ConfigLocation location, char* folder) override {
    ASAN_UNPOISON_MEMORY_REGION(folder, kConfigPathSize);
    const bool found = FakeConfigPlatform::LocationFolder(location, folder);
    if (found) PoisonAfterText(folder, kConfigPathSize);
    return found;
  }
  bool CombinePath(char* path, const char* folder, const char* file) override {
    ASAN_UNPOISON_MEMORY_REGION(path, kConfigPathSize);
    const bool joined = FakeConfigPlatform::CombinePath(path, folder, file);
    if (joined) PoisonAfterText(path, kConfigPathSize);
    return joined;
  }
  uint32_t ReadSection(const char* path, const char* section, char* buffer,
                       uint32_t size) override {
    ASAN_UNPOISON_MEMORY_REGION(buffer, size);
    const uint32_t count = FakeConfigPlatform::ReadSection(path, section, buffer, size);
    // Lines and their double terminator.
    if (size >= 2 && count + 2 < size)
      ASAN_POISON_MEMORY_REGION(buffer + count + 2, size - count - 2);
    return count;
  }
  void ReadString(const char* path, const char* section, const char* key, char* buffer,
                  uint32_t size) override {
    ASAN_UNPOISON_MEMORY_REGION(buffer, size);
    FakeConfigPlatform::ReadString(path, section, key, buffer, size);
    PoisonAfterText(buffer, size);
  }
  bool ReadUserRegistryValue(const char* subkey, const char* name, uint8_t* data,
                             uint32_t* size) override {
    const uint32_t room = *size;
    ASAN_UNPOISON_MEMORY_REGION(data, room);
    const bool read = FakeConfigPlatform::ReadUserRegistryValue(subkey, name, data, size);
    const uint32_t given = read && *size <= room ? *size : 0;
    if (given < room) ASAN_POISON_MEMORY_REGION(data + given, room - given);
    return read;
  }
};

struct Input {
  SectionIndex section = 0;
  uint8_t flags = 0;
  std::vector<std::string> parts;  // up to five
};

Input Decode(const uint8_t* data, size_t size) {
  uint8_t header[6] = {};
  memcpy(header, data, size < 6 ? size : 6);
  Input in;
  switch (header[0] & 3) {
    case 0:
      in.section = 0;
      break;
    case 1:
      in.section = halyard::kNoConfigSection;
      break;
    case 2:
      in.section = header[2];
      break;
    default:
      in.section = static_cast<uint32_t>(header[2]) | static_cast<uint32_t>(header[3]) << 8 |
                   static_cast<uint32_t>(header[4]) << 16 | static_cast<uint32_t>(header[5]) << 24;
  }
  in.flags = header[1];
  if (size <= 6) return in;
  const char* p = reinterpret_cast<const char*>(data) + 6;
  const char* end = reinterpret_cast<const char*>(data) + size;
  while (in.parts.size() < 5) {
    const char* cut = static_cast<const char*>(memchr(p, 1, static_cast<size_t>(end - p)));
    if (cut == nullptr) {
      in.parts.emplace_back(p, end);
      break;
    }
    in.parts.emplace_back(p, cut);
    p = cut + 1;
  }
  return in;
}

constexpr ConfigLocation kLocations[] = {ConfigLocation::SharedDocuments,
                                         ConfigLocation::PersonalDocuments,
                                         ConfigLocation::CurrentDirectory};

void Install(FakeConfigPlatform& platform, const Input& in) {
  for (int i = 0; i < 3; ++i) {
    if (in.flags & (1u << i)) platform.SetFolder(kLocations[i], nullptr);
    if (static_cast<size_t>(i) < in.parts.size())
      platform.AddFile(kLocations[i], in.parts[i].c_str());
  }
  platform.FailCombine((in.flags & 8) != 0);
  platform.SetRegistryKeyPresent((in.flags & 16) == 0);
  if (in.parts.size() > 3) platform.SetRegistryBytes(halyard::kRegisteredPortIPv4, in.parts[3]);
  if (in.parts.size() > 4) platform.SetRegistryBytes(halyard::kRegisteredPortIPv6, in.parts[4]);
}

// ---- The rules, plainly ---------------------------------------------------

bool SameIgnoringAsciiCase(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// atoi, with out-of-range values held at the 32-bit limits.
int32_t Number(const std::string& text) {
  const long long n = strtoll(text.c_str(), nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

struct Model {
  int32_t check = 0;
  ConnectionProtocol protocol = ConnectionProtocol::Pipe;
  std::string address, port;
  uint32_t max_receive_size = halyard::kDefaultMaxReceiveSize;
  bool disable_nagle = false;
  std::vector<std::string> registry_reads;
};

// What the registry holds for a family, as a port text: the bytes up to the
// first zero; nothing when the key or value is missing or the text cannot end
// within 20 bytes.
std::string RegisteredPort(const Input& in, int part) {
  if ((in.flags & 16) != 0 || in.parts.size() <= static_cast<size_t>(part)) return "";
  const std::string& bytes = in.parts[part];
  if (bytes.size() > halyard::kRegisteredPortSize) return "";
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos) return bytes.substr(0, zero);
  return bytes.size() < halyard::kRegisteredPortSize ? bytes : "";
}

Model Expect(const Input& in) {
  Model m;
  std::string section = "Halyard";
  if (in.section != 0) section += "." + std::to_string(in.section);
  // The files the reader can reach, weakest first.
  FakeConfigPlatform files;
  Install(files, in);
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    if ((in.flags & (1u << i)) == 0 && (in.flags & 8) == 0)
      paths.push_back(files.FilePath(kLocations[i]));
  }
  size_t longest = 0;
  for (const std::string& part : in.parts) longest = part.size() > longest ? part.size() : longest;
  std::vector<char> buffer(longest + 2);  // room for any value whole
  auto value = [&](const std::string& path, const char* key) {
    files.ReadString(path.c_str(), section.c_str(), key, buffer.data(),
                     static_cast<uint32_t>(buffer.size()));
    std::string text(buffer.data());
    if (text.size() > kConfigTextSize - 1) text.resize(kConfigTextSize - 1);
    return text;
  };

  if (in.section != 0 && in.section != halyard::kNoConfigSection) {
    m.check = halyard::kConfigSectionMissing;
    for (const std::string& path : paths) {
      char lines[4];
      if (files.ReadSection(path.c_str(), section.c_str(), lines, sizeof lines) != 0) m.check = 0;
    }
  }
  if (in.section == halyard::kNoConfigSection) return m;
  for (const std::string& path : paths) {
    const std::string protocol = value(path, "Protocol");
    if (SameIgnoringAsciiCase(protocol, "Auto") || SameIgnoringAsciiCase(protocol, "Pipe")) {
      m.protocol = ConnectionProtocol::Pipe;
    } else if (SameIgnoringAsciiCase(protocol, "IPv4") || SameIgnoringAsciiCase(protocol, "IPv6")) {
      const bool v4 = SameIgnoringAsciiCase(protocol, "IPv4");
      m.protocol = v4 ? ConnectionProtocol::IPv4 : ConnectionProtocol::IPv6;
      if (!m.port.empty()) {
        m.registry_reads.push_back(v4 ? halyard::kRegisteredPortIPv4
                                      : halyard::kRegisteredPortIPv6);
        m.port = RegisteredPort(in, v4 ? 3 : 4);
      }
    }
    const std::string address = value(path, "Address");
    if (!address.empty()) m.address = address;
    const std::string port = value(path, "Port");
    if (!port.empty()) m.port = port;
    const std::string size = value(path, "MaxReceiveSize");
    if (!size.empty() && static_cast<uint32_t>(Number(size)) > m.max_receive_size) {
      m.max_receive_size = static_cast<uint32_t>(Number(size));
    }
    const std::string nagle = value(path, "DisableNagle");
    if (!nagle.empty()) m.disable_nagle = Number(nagle) != 0;
  }
  return m;
}

bool TextInRoom(const char (&text)[kConfigTextSize]) {
  return memchr(text, '\0', kConfigTextSize) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = Decode(data, size);
  GuardedPlatform platform;
  Install(platform, in);

  const int32_t check = halyard::CheckConfigSection(platform, in.section);
  // A fresh record full of junk: the load must set every field itself.
  ConnectionConfig* config = static_cast<ConnectionConfig*>(malloc(sizeof(ConnectionConfig)));
  FUZZ_CHECK(config != nullptr);
  memset(static_cast<void*>(config), 0xA5, sizeof *config);
  platform.registry_names_read.clear();
  halyard::LoadConnectionConfig(platform, in.section, *config);

  const Model m = Expect(in);
  FUZZ_CHECK(check == m.check);
  FUZZ_CHECK(TextInRoom(config->Address));
  FUZZ_CHECK(TextInRoom(config->Port));
  FUZZ_CHECK(config->Protocol == m.protocol);
  FUZZ_CHECK(config->Address == m.address);
  FUZZ_CHECK(config->Port == m.port);
  FUZZ_CHECK(config->MaxReceiveSize == m.max_receive_size);
  FUZZ_CHECK(config->DisableNagle == m.disable_nagle);
  FUZZ_CHECK(platform.registry_names_read == m.registry_reads);
  free(config);
  return 0;
}
