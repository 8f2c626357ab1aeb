#pragma once
// Fixture of the peer tests: one peer process per test on a pipe name of its
// own and free TCP ports, with a bounded lifetime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/client_messages.h"
#include "tests/support/peer_process.h"
#include "tests/support/raw_client.h"

namespace peer_test {

// The test's own encoder, the raw clients and the peer process.
using namespace test_support;

class PeerTest : public ::testing::Test {
 protected:
  // Starts the peer with a unique pipe name, a 60 s limit and extra args.
  void StartPeer(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--pipe-name", UniquePipeName("t"), "--timeout-ms", "60000"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(peer_.Start(args)) << peer_.RawLog();
  }

  std::unique_ptr<RawClient> Connect(const std::string& transport) {
    std::unique_ptr<RawClient> client = peer_.Connect(transport);
    EXPECT_NE(client, nullptr) << "cannot connect over " << transport;
    return client;
  }

  // The message lines of one session, in order.
  std::vector<Fields> MessagesOf(const std::string& session) const {
    std::vector<Fields> out;
    for (const Fields& f : peer_.Events("message")) {
      if (Field(f, "session") == session) out.push_back(f);
    }
    return out;
  }

  PeerProcess peer_;
};

}  // namespace peer_test
