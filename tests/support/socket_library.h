#pragma once
// Keeps Windows Sockets started for a test's own sockets, whatever the client
// under test does with its own start and stop (the library counts starts).
namespace test_support {

class SocketsForTest {
 public:
  SocketsForTest();
  ~SocketsForTest();
  SocketsForTest(const SocketsForTest&) = delete;
  SocketsForTest& operator=(const SocketsForTest&) = delete;

  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace test_support
