#pragma once
// Where an Open of the client looks for "Halyard.cfg", under a test's control:
// the shared and personal Documents folders of the Wine prefix (which must be
// real folders holding no stale file, or the test would not know what it
// reads) and a scratch folder of the test's own that serves as a current
// directory, with a configuration file written there.
#include <windows.h>

#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "config_places.h"

namespace api_test {

// Success when both Documents folders are plain folders inside the prefix
// and neither holds a Halyard.cfg.
::testing::AssertionResult NoConfigurationInDocuments();

// A fresh folder under the temporary folder; removed, with its Halyard.cfg,
// when the object goes.
using test_support::ScratchFolder;

// A TCP port on which nothing listens right now (asked of 127.0.0.1, then
// let go), or 0.
uint16_t UnusedTcpPort();

// A name no other test of any program uses: prefix, process id, counter.
using test_support::UniqueName;

}  // namespace api_test
