#pragma once
// A file's bytes read whole, for the readers that look into a library or
// program the doctor found.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace doctor {

// The file's bytes, up to `limit`; false when it cannot be read.
bool ReadFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>* bytes);

}  // namespace doctor
