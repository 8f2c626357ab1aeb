/*
 * Gives a test known ground for an Open: it checks that no configuration file in the Documents
 * folders interferes, and finds a loopback TCP port without a listener.
 */
#include "config_place.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace api_test {

::testing::AssertionResult NoConfigurationInDocuments() {
  std::string shared;
  std::string personal;
  ::testing::AssertionResult in_prefix = test_support::DocumentsInPrefix(&shared, &personal);
  if (!in_prefix) return in_prefix;
  for (const std::string& folder : {shared, personal}) {
    const std::string file = folder + "\\Halyard.cfg";
    // Anything of that name counts, a folder included, since only the existence of attributes is
    // tested.
    if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return ::testing::AssertionFailure() << "a stale " << file
                                           << " would change every Open; remove it (a test run died halfway?)";
    }
  }
  return ::testing::AssertionSuccess();
}

uint16_t UnusedTcpPort() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  uint16_t port = 0;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    // The port stays 0, which lets bind pick a free one; getsockname then reads back which it was.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    closesocket(s);
  }
  WSACleanup();
  return port;
}

}  // namespace api_test
