#pragma once
// The nine operations as a table, so that the front end runs against the
// linked implementation in the programs and against a recorder in tests.
#include "halyard/halyard.h"

struct HalyardOps {
  decltype(&Halyard_Open) Open;
  decltype(&Halyard_Close) Close;
  decltype(&Halyard_CallDispatch) CallDispatch;
  decltype(&Halyard_SubscribeToSystemEvent) SubscribeToSystemEvent;
  decltype(&Halyard_MapClientEventToSimEvent) MapClientEventToSimEvent;
  decltype(&Halyard_TransmitClientEvent) TransmitClientEvent;
  decltype(&Halyard_FlightLoad) FlightLoad;
  decltype(&Halyard_FlightPlanLoad) FlightPlanLoad;
  decltype(&Halyard_Text) Text;
};

// The operations linked into this program.
const HalyardOps& LinkedHalyardOps();
