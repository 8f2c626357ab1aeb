// Halyard_Open's results for an Open sequence that finds nothing and for a
// numbered section that no file has.
#include <stdint.h>

#include <gtest/gtest.h>

#include "connection_checks.h"
#include "halyard/halyard.h"
#include "open_environment.h"

namespace opening_test {
namespace {

ConnectionHandle NotNone() { return reinterpret_cast<ConnectionHandle>(static_cast<uintptr_t>(0x1234)); }

TEST_F(OpenEnvironment, HalyardOpenFailsWhenNothingRuns) {
  ConnectionHandle handle = NotNone();
  EXPECT_EQ(Halyard_Open(&handle, "Brindlewave", nullptr, 0, nullptr, 0), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(attempts.size(), 4u);
  ExpectNothingLeft();
}

TEST_F(OpenEnvironment, HalyardOpenRefusesAMissingNumberedSection) {
  ConnectionHandle handle = NotNone();
  EXPECT_EQ(Halyard_Open(&handle, "Brindlewave", nullptr, 0, nullptr, 3), static_cast<HRESULT>(0x80070057));
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(attempts.empty());
  ExpectNothingLeft();
}

}  // namespace
}  // namespace opening_test
