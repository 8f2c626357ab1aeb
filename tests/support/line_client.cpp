/*
 * Cuts the byte stream of a RawClient into lines. buffer_ keeps what was read but not yet handed
 * out, so one read can serve several NextLine calls and one line can span several reads.
 */
#include "tests/support/line_client.h"

#include <vector>

namespace test_support {

std::unique_ptr<LineClient> LineClient::Pipe(const std::string& path) {
  std::unique_ptr<RawClient> raw = ConnectPipe(path);
  return raw ? std::unique_ptr<LineClient>(new LineClient(std::move(raw))) : nullptr;
}

std::unique_ptr<LineClient> LineClient::Tcp(uint16_t port, bool ipv6) {
  std::unique_ptr<RawClient> raw = ConnectTcp(ipv6, port);
  return raw ? std::unique_ptr<LineClient>(new LineClient(std::move(raw))) : nullptr;
}

bool LineClient::Send(const std::string& bytes) { return raw_->Send(Bytes(bytes.begin(), bytes.end())); }

ReadResult LineClient::NextLine(DWORD timeout_ms, std::string* line) {
  const DWORD start = GetTickCount();
  std::vector<uint8_t> chunk(4096);
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already read is returned even
    // with a timeout of 0.
    const size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      *line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return ReadResult::Data;
    }
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeout_ms) return ReadResult::Timeout;
    size_t got = 0;
    const ReadResult r = raw_->ReadSome(chunk.data(), chunk.size(), timeout_ms - spent, &got);
    // The start of an unfinished line stays in buffer_, and a later call carries on from it.
    if (r != ReadResult::Data) return r;
    buffer_.append(reinterpret_cast<const char*>(chunk.data()), got);
  }
}

ReadResult LineClient::WaitClosed(DWORD timeout_ms, size_t* bytes) {
  size_t more = 0;
  const ReadResult r = raw_->WaitClosed(timeout_ms, &more);
  // Bytes read earlier but never returned as a line count too: 5 buffered and 7 more make 12.
  if (bytes != nullptr) *bytes = buffer_.size() + more;
  buffer_.clear();
  return r;
}

}  // namespace test_support
