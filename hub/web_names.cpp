/*
 * Decides whether a request's Host and Origin name this hub. OwnHosts builds the accepted names in
 * lower case; HostAllowed lowers the given text and compares it whole with them, and OriginAllowed
 * strips the scheme and reuses that check.
 */
#include "hub/web_names.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool SameName(const std::string& given, const std::string& own) {
  if (given == own) return true;
  // Port 80 is the default a browser leaves out.
  return own.size() > 3 && own.compare(own.size() - 3, 3, ":80") == 0 && given == own.substr(0, own.size() - 3);
}

}  // namespace

std::vector<std::string> OwnHosts(uint16_t port, const std::string& arrival) {
  const std::string p = ":" + std::to_string(port);
  std::vector<std::string> own = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
  if (!arrival.empty()) {
    own.push_back((arrival.find(':') != std::string::npos ? "[" + Lower(arrival) + "]" : arrival) + p);
  }
  return own;
}

bool HostAllowed(const std::string& host, const std::vector<std::string>& own) {
  const std::string given = Lower(host);
  for (const std::string& name : own) {
    if (SameName(given, name)) return true;
  }
  return false;
}

bool OriginAllowed(const std::string& origin, const std::vector<std::string>& own,
                   const std::vector<std::string>& allowed) {
  const std::string given = Lower(origin);
  // Configured origins are compared whole and before the scheme test, so an https one can pass.
  for (const std::string& name : allowed) {
    if (given == Lower(name)) return true;
  }
  static const char kScheme[] = "http://";
  if (given.compare(0, sizeof kScheme - 1, kScheme) != 0) return false;
  return HostAllowed(given.substr(sizeof kScheme - 1), own);
}
