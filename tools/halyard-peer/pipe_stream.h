#pragma once
// The server end of one connected named-pipe instance, read and written with
// overlapped I/O so that a stop interrupts any wait.
#include <windows.h>

#include "byte_stream.h"

namespace halyard_peer {

class PipeStream : public ByteStream {
 public:
  // Takes the connected pipe handle over. stop: the peer's stop event.
  PipeStream(HANDLE pipe, HANDLE stop);
  ~PipeStream() override;

  void Close() override;
  const char* Transport() const override { return "pipe"; }

 protected:
  IoStatus ReadOnce(uint8_t* buffer, uint32_t capacity, uint32_t* moved) override;
  IoStatus WriteOnce(const uint8_t* bytes, uint32_t length, uint32_t* moved) override;

 private:
  IoStatus Finish(OVERLAPPED* ov, BOOL started, DWORD* transferred);

  HANDLE pipe_;
  HANDLE read_event_;
  HANDLE write_event_;
};

}  // namespace halyard_peer
