#pragma once
// The hub's web listener (--web): HTTP/1.1 on 127.0.0.1 and ::1 (and, with
// --web-listen, one more address), on a thread of its own that runs every
// connection's I/O (Boost.Asio). It serves the files under `panels` beside
// the program and upgrades GET /session to a WebSocket whose text messages
// are command lines: such a connection becomes a client of the hub like a
// TCP one (web_stream.h), under the same limits and turns.
#include <stdint.h>

#include <memory>
#include <string>

#include "hub/web_options.h"

class Hub;

class WebListener {
 public:
  WebListener(Hub& hub, const WebOptions& options);
  // After Stop.
  ~WebListener();
  WebListener(const WebListener&) = delete;
  WebListener& operator=(const WebListener&) = delete;

  // Binds and starts the thread. False with *error set.
  bool Start(std::string* error);
  // The JSON line that says where it listens. With --web-listen it holds
  // the ready URL with the access key: the one place the key is written.
  std::string ReadyLine() const;
  uint16_t port() const;
  // Stops accepting, gives the WebSocket clients a moment to close (the
  // hub closed them already), and ends the thread.
  void Stop();

  class State;

 private:
  std::shared_ptr<State> state_;
};
