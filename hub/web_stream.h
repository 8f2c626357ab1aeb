#pragma once
// A WebSocket connection as a hub client's stream. The web listener's
// thread owns the connection; the hub client's thread reads and writes
// through a WebLink between them, as it would a socket: a read takes the
// next text message as one line (with its line feed), a write's lines go
// out as one text message each, and a write is done once all of them were
// sent, so a page that stops reading is found out by the client's output
// limit, as a TCP client is. Messages are read ahead by about one read's
// worth: a page that sends faster than its lines are carried out waits in
// its own TCP window.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hub/hub_stream.h"

class WebLink {
 public:
  // `poke` asks the listener's thread to look at the link (it may be called
  // from any thread, with no lock held).
  explicit WebLink(std::function<void()> poke) : poke_(std::move(poke)) {}

  // The hub client's side (WebStream's).
  bool StartRead(char* buffer, DWORD size, OVERLAPPED* ov);
  bool StartWrite(const char* bytes, DWORD size, OVERLAPPED* ov);
  void Cancel();
  void Close(bool graceful);

  // The listener's side.
  // Called first when the listener looks at the link: pokes made after it
  // call again.
  void Looked();
  // Room for the next message.
  bool ReadWanted();
  // A whole text message, one line.
  void Deliver(const std::string& line);
  // No more messages: reads see the end.
  void InputEnded();
  // The connection is gone: the pending write fails, reads see the end.
  void Failed();
  // The next text message to send.
  bool TakeOutgoing(std::string* message);
  // The message taken last was sent.
  void Sent();
  // 0: none; 1: after everything was written; 2: at once.
  int CloseWanted();

 private:
  static void Complete(OVERLAPPED* ov, bool ok, size_t bytes);
  // Pokes unless a poke is on its way already (without the lock held).
  void Poke();
  void FillRead();  // under the lock

  std::function<void()> poke_;
  std::mutex lock_;
  bool poked_ = false;             // a poke is on its way
  OVERLAPPED* read_ov_ = nullptr;  // a read waits
  char* read_buffer_ = nullptr;
  DWORD read_size_ = 0;
  std::string inbound_;  // the message read, not yet taken
  size_t inbound_used_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  OVERLAPPED* write_ov_ = nullptr;  // a write waits for its messages
  DWORD write_size_ = 0;
  size_t write_left_ = 0;
  std::deque<std::string> outgoing_;
  std::string partial_;  // written bytes after the last line feed
  int close_ = 0;
};

// The hub client's stream over the link.
HubStream* WebStream(std::shared_ptr<WebLink> link);
