#pragma once
// How many handles this process holds, for tests that check that a run gives
// back every handle it opened.
namespace test_support {

// GetProcessHandleCount where the system reports it; under Wine (which
// reports 0) the system handle table is counted instead. -1 when neither works.
long ProcessHandleCount();

}  // namespace test_support
