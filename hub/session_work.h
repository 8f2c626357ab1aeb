#pragma once
// The session as the hub's work: every client's lines over the one
// simulator connection.
#include <memory>

#include "frontend/clock.h"
#include "frontend/halyard_ops.h"
#include "hub/hub_work.h"

// `wake` (may be null) is set by the connection when the simulator sends
// something, so that the hub runs Idle at once.
std::unique_ptr<HubWork> MakeSessionWork(const HalyardOps& ops, FrontendClock& clock, void* wake);
