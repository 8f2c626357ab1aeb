#pragma once
// The block handed to every overlapped read or write of a channel. The system's
// OVERLAPPED comes first, so the completion routine gets back to the channel and
// the direction of a completion from the OVERLAPPED pointer alone.
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

namespace halyard {

class Channel;

struct IoContext {
  OVERLAPPED overlapped;  // its event, where there is one, belongs to the channel
  Channel* channel;
  uint8_t is_write;  // 0 in the read block, 1 in the write block

  static IoContext* FromOverlapped(OVERLAPPED* overlapped) {
    return reinterpret_cast<IoContext*>(reinterpret_cast<char*>(overlapped) - offsetof(IoContext, overlapped));
  }
  // Clears the status and offset words before the block is used again; the
  // event stays.
  void ResetStatus() {
    overlapped.Internal = 0;
    overlapped.InternalHigh = 0;
    overlapped.Offset = 0;
    overlapped.OffsetHigh = 0;
  }
};

}  // namespace halyard
