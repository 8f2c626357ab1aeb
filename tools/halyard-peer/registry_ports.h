#pragma once
// The simulator's registered TCP ports: the values Halyard_Port_IPv4 and
// Halyard_Port_IPv6 (port numbers as text) under
// HKEY_CURRENT_USER\SOFTWARE\MarrowAerospace\Skyvault, where clients look
// for them.
#include <stdint.h>

#include <string>

namespace halyard_peer {

// Writes the value of each family that has a port (0: none). On failure
// nothing stays written.
bool RegisterPorts(uint16_t tcp4_port, uint16_t tcp6_port, std::string* error);
// Removes the values that RegisterPorts wrote.
void UnregisterPorts(uint16_t tcp4_port, uint16_t tcp6_port);

}  // namespace halyard_peer
