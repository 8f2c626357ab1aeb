/*
 * Fills the operations table with the linked functions; the initialisers are positional, so their
 * order must match the struct's fields.
 */
#include "frontend/halyard_ops.h"

const HalyardOps& LinkedHalyardOps() {
  static const HalyardOps ops = {
      &Halyard_Open,
      &Halyard_Close,
      &Halyard_CallDispatch,
      &Halyard_SubscribeToSystemEvent,
      &Halyard_MapClientEventToSimEvent,
      &Halyard_TransmitClientEvent,
      &Halyard_FlightLoad,
      &Halyard_FlightPlanLoad,
      &Halyard_Text,
  };
  return ops;
}
