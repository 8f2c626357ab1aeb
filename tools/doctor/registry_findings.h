#pragma once
// The simulator's two registered TCP ports: absent, present, or present but of
// no use to the client, and why. What the client takes is asked of the
// client's own reader; the registry is read directly only to say why.
#include "doctor_report.h"

namespace doctor {

void FindRegisteredPorts(halyard::ConfigPlatform& platform, RegisteredPortFinding (&ports)[2]);

// True when the text is a TCP port number the way a person means one:
// decimal digits only, 1 to 65535.
bool IsPortNumber(const std::string& text);

}  // namespace doctor
