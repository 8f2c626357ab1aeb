/*
 * Records what the hub hands over and answers each line straight to its client. One mutex guards
 * the lists and counters, and the getters return copies or counts taken under it.
 */
#include "echo_work.h"

#include "json/json_line.h"

namespace hub_test {

void EchoWork::Line(SessionClient* client, const InputLine& line) {
  if (ms_per_line_ > 0) Sleep(ms_per_line_);
  {
    // Recorded before the answer is written, so a test that has read its answer finds the line in
    // carried().
    std::lock_guard<std::mutex> hold(lock_);
    carried_.push_back({client, line.number, line.text});
  }
  client->Write(JsonLine().Uint("line", line.number).Str("text", line.text.c_str()).Finish());
}

void EchoWork::Idle() {
  std::lock_guard<std::mutex> hold(lock_);
  ++idles_;
}

void EchoWork::Forget(SessionClient* client) {
  std::lock_guard<std::mutex> hold(lock_);
  forgotten_.push_back(client);
}

void EchoWork::End() {
  std::lock_guard<std::mutex> hold(lock_);
  ++ends_;
}

std::vector<Carried> EchoWork::carried() {
  std::lock_guard<std::mutex> hold(lock_);
  return carried_;
}

size_t EchoWork::forgotten() {
  std::lock_guard<std::mutex> hold(lock_);
  return forgotten_.size();
}

int EchoWork::ends() {
  std::lock_guard<std::mutex> hold(lock_);
  return ends_;
}

int EchoWork::idles() {
  std::lock_guard<std::mutex> hold(lock_);
  return idles_;
}

}  // namespace hub_test
