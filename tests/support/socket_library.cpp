/*
 * Pairs WSACleanup with a WSAStartup for version 2.2, if that start succeeded.
 */
#include "tests/support/socket_library.h"

#include <winsock2.h>

namespace test_support {

SocketsForTest::SocketsForTest() {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketsForTest::~SocketsForTest() {
  if (started_) WSACleanup();
}

}  // namespace test_support
