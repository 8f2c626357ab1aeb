#include "config_place.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <shlobj.h>

#include <stdio.h>

namespace api_test {

namespace {

LONG g_serial = 0;

std::string KnownFolder(int csidl) {
  char folder[MAX_PATH] = {};
  if (SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder) < 0) {
    return std::string();
  }
  return folder;
}

}  // namespace

std::string UniqueName(const char* prefix) {
  char name[96];
  snprintf(name, sizeof name, "%s-%lu-%ld", prefix, GetCurrentProcessId(), InterlockedIncrement(&g_serial));
  return name;
}

::testing::AssertionResult NoConfigurationInDocuments() {
  for (int csidl : {CSIDL_COMMON_DOCUMENTS, CSIDL_PERSONAL}) {
    const std::string folder = KnownFolder(csidl);
    if (folder.empty()) return ::testing::AssertionFailure() << "no Documents folder for CSIDL " << csidl;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return ::testing::AssertionFailure() << folder << " does not exist";
    }
    // Wine links the user's Documents to $HOME until scripts/wine-session.sh
    // turns the link into a folder of the prefix.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return ::testing::AssertionFailure()
             << folder << " is a link out of the Wine prefix; start the prefix with scripts/wine-session.sh";
    }
    const std::string file = folder + "\\Halyard.cfg";
    if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return ::testing::AssertionFailure() << "a stale " << file
                                           << " would change every Open; remove it (a test run died halfway?)";
    }
  }
  return ::testing::AssertionSuccess();
}

ScratchFolder::ScratchFolder(const char* what) {
  char temp[MAX_PATH] = {};
  if (GetTempPathA(MAX_PATH, temp) == 0) return;
  path_ = std::string(temp) + UniqueName(what);
  created_ = CreateDirectoryA(path_.c_str(), nullptr) != FALSE;
}

ScratchFolder::~ScratchFolder() {
  if (!created_) return;
  DeleteFileA((path_ + "\\Halyard.cfg").c_str());
  RemoveDirectoryA(path_.c_str());
}

bool ScratchFolder::WriteConfig(const std::string& text) const {
  if (!created_) return false;
  const std::string file = path_ + "\\Halyard.cfg";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == text.size();
}

CurrentDirectory::CurrentDirectory(const std::string& folder) {
  char old[MAX_PATH] = {};
  if (GetCurrentDirectoryA(MAX_PATH, old) == 0) return;
  old_ = old;
  changed_ = SetCurrentDirectoryA(folder.c_str()) != FALSE;
}

CurrentDirectory::~CurrentDirectory() {
  if (changed_) SetCurrentDirectoryA(old_.c_str());
}

uint16_t UnusedTcpPort() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  uint16_t port = 0;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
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
