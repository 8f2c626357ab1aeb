#pragma once
// The system's own text for a Windows error number (system and Windows
// Sockets errors alike), on one line.
#include <stdint.h>

#include <string>

namespace doctor {

// Empty when the system has no text for the number.
std::string SystemMessage(uint32_t error);

}  // namespace doctor
