/*
 * Answers the configuration reader's questions about folders, files and registry values from maps
 * in memory, which a test fills beforehand through the setters. A file's text is parsed once, when
 * it is added, into sections of ordered key and value pairs, and the reads look these up later.
 * File paths, section names and keys are matched without regard to case. The section, string and
 * registry reads count and note themselves before they look anything up, so a read that finds
 * nothing is recorded too.
 */
#pragma once
// An in-memory stand-in for the system side of the configuration reader:
// folders, files in the initialization-file format and registry values, with
// counts of what was read.
#include <ctype.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/core/config_platform.h"

namespace halyard {
namespace testing_config {

class FakeConfigPlatform : public ConfigPlatform {
 public:
  FakeConfigPlatform() {
    folders_[0] = "C:\\users\\Public\\Documents";
    folders_[1] = "C:\\users\\pilot\\Documents";
    folders_[2] = "C:\\work";
    for (bool& present : has_folder_) present = true;
  }

  static std::string FilePath(const std::string& folder) { return folder + "\\Halyard.cfg"; }
  std::string FilePath(ConfigLocation location) const { return FilePath(folders_[static_cast<int>(location)]); }

  // Null makes LocationFolder fail for the location, but the old path stays in folders_, so a file
  // can still be added there.
  void SetFolder(ConfigLocation location, const char* folder) {
    int i = static_cast<int>(location);
    has_folder_[i] = folder != nullptr;
    if (folder != nullptr) folders_[i] = folder;
  }
  void FailCombine(bool fail) { combine_fails_ = fail; }

  // Puts a file with `text` (sections, key=value lines) into `location`.
  void AddFile(ConfigLocation location, const char* text) { AddFile(FilePath(location), text); }
  // Adding the same path again, in whatever case, replaces the former contents. Even an empty text
  // creates the entry, so FileExists then finds the file.
  void AddFile(const std::string& path, const char* text) {
    File& file = files_[Lower(path)];
    file.clear();
    // Null until the first section header, so that lines before it are dropped. Afterwards it
    // points into the file's map, whose elements do not move when further sections are added.
    std::vector<std::pair<std::string, std::string>>* lines = nullptr;
    const char* p = text;
    while (*p != '\0') {
      const char* end = strchr(p, '\n');
      if (end == nullptr) end = p + strlen(p);
      std::string line = Trim(std::string(p, end));
      // At the end of the text p stays on the terminating zero, which ends the loop; otherwise it
      // steps past the line break.
      p = *end == '\0' ? end : end + 1;
      if (line.empty()) continue;
      if (line.front() == '[' && line.back() == ']') {
        // A section header that appears twice continues the list of the first one instead of
        // starting over.
        lines = &file[Lower(line.substr(1, line.size() - 2))];
        continue;
      }
      if (lines == nullptr) continue;
      // Only the first equals sign divides the line: "a = b=c" gives the key "a" and the value
      // "b=c".
      size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      lines->emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
  }

  // Registry values: raw bytes, stored under the simulator's key.
  void SetRegistryBytes(const char* name, const std::string& bytes) { registry_[name] = bytes; }
  void SetRegistryText(const char* name, const char* text) {
    registry_[name] = std::string(text, strlen(text) + 1);  // with its terminator
  }
  void SetRegistryKeyPresent(bool present) { registry_key_present_ = present; }

  // What was read.
  int section_reads = 0;
  int string_reads = 0;
  int registry_reads = 0;
  std::vector<std::string> registry_names_read;
  std::vector<std::string> paths_read;

  // The caller's buffer must hold kConfigPathSize bytes. It is left untouched when the location
  // has no folder.
  bool LocationFolder(ConfigLocation location, char* folder) override {
    int i = static_cast<int>(location);
    if (!has_folder_[i]) return false;
    CopyOut(folder, kConfigPathSize, folders_[i]);
    return true;
  }

  bool CombinePath(char* path, const char* folder, const char* file) override {
    if (combine_fails_) return false;
    std::string joined = std::string(folder) + "\\" + file;
    // A path that does not fit with its terminating zero is refused, not cut as CopyOut would do.
    if (joined.size() >= kConfigPathSize) return false;
    CopyOut(path, kConfigPathSize, joined);
    return true;
  }

  bool FileExists(const char* path) override { return files_.count(Lower(path)) != 0; }

  uint32_t ReadSection(const char* path, const char* section, char* buffer, uint32_t size) override {
    ++section_reads;
    paths_read.push_back(path);
    std::string lines;
    if (const Lines* found = Find(path, section)) {
      for (const auto& kv : *found) {
        lines += kv.first + "=" + kv.second;
        lines += '\0';
      }
    }
    // Like the system's reader: lines separated by zeros, a second zero at the
    // end; a full buffer gives size - 2.
    if (size < 2) return 0;
    // Each line already ends in its own zero, so the zero written at buffer[count] closes the
    // list. For example "a=1" and "b=22" take 4 + 5 = 9 bytes; with size 10 only 8 are copied, and
    // the two zeros go to offsets 8 and 9.
    uint32_t count = static_cast<uint32_t>(lines.size());
    if (count > size - 2) count = size - 2;
    memcpy(buffer, lines.data(), count);
    buffer[count] = '\0';
    buffer[count + 1] = '\0';
    return count;
  }

  void ReadString(const char* path, const char* section, const char* key, char* buffer, uint32_t size) override {
    ++string_reads;
    paths_read.push_back(path);
    // Stays empty when the file, section or key is missing, so the caller can't tell that from an
    // empty value. Of repeated keys the first wins.
    std::string value;
    if (const Lines* found = Find(path, section)) {
      for (const auto& kv : *found) {
        if (Lower(kv.first) == Lower(key)) {
          value = kv.second;
          break;
        }
      }
    }
    CopyOut(buffer, size, value);
  }

  // On entry *size is the room in `data`, on success the number of bytes stored. A missing key, a
  // missing value and too little room all give false and leave both untouched.
  bool ReadUserRegistryValue(const char* subkey, const char* name, uint8_t* data, uint32_t* size) override {
    ++registry_reads;
    registry_names_read.push_back(name);
    if (!registry_key_present_ || strcmp(subkey, "SOFTWARE\\MarrowAerospace\\Skyvault") != 0) {
      return false;
    }
    auto it = registry_.find(name);
    if (it == registry_.end() || it->second.size() > *size) return false;
    memcpy(data, it->second.data(), it->second.size());
    *size = static_cast<uint32_t>(it->second.size());
    return true;
  }

 private:
  using Lines = std::vector<std::pair<std::string, std::string>>;
  using File = std::map<std::string, Lines>;

  static std::string Lower(std::string text) {
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  }
  // Carriage returns are stripped as well, so text with CR LF line ends gives the same pairs.
  // Blank text must return early, since substr would throw on npos.
  static std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
  }
  // Cuts to size - 1 characters and always ends what it writes with a zero: "Halyard" into 4 bytes
  // gives "Hal". Size 0 returns first, because size - 1 would wrap around.
  static void CopyOut(char* out, uint32_t size, const std::string& text) {
    if (size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  // The result points into files_ and is no longer valid once the same file is added again.
  const Lines* Find(const char* path, const char* section) const {
    auto file = files_.find(Lower(path));
    if (file == files_.end()) return nullptr;
    auto lines = file->second.find(Lower(section));
    return lines == file->second.end() ? nullptr : &lines->second;
  }

  std::string folders_[3];
  bool has_folder_[3];
  bool combine_fails_ = false;
  std::map<std::string, File> files_;
  std::map<std::string, std::string> registry_;
  bool registry_key_present_ = true;
};

}  // namespace testing_config
}  // namespace halyard
