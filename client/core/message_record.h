#pragma once
// A reference-counted holder of one heap byte buffer (malloc'd) and its length.
// Giving back the last reference frees the buffer (if still owned) and the holder.
#include <stdint.h>

#include "sync.h"

namespace halyard {

class MessageRecord {
 public:
  // Takes ownership of `data` (allocated with malloc; may be null) with one
  // reference held by the caller. Null when the holder cannot be allocated;
  // `data` then still belongs to the caller.
  static MessageRecord* Create(uint8_t* data, uint32_t length);

  void AddRef();
  void Release();

  uint8_t* data() const { return data_; }
  uint32_t length() const { return length_; }

  // Hands the buffer to the caller (who frees it with free) and clears the
  // record's pointer, so that the record then frees only itself.
  uint8_t* TakeData();

  MessageRecord(const MessageRecord&) = delete;
  MessageRecord& operator=(const MessageRecord&) = delete;

 private:
  MessageRecord(uint8_t* data, uint32_t length);
  ~MessageRecord();

  Counter32 refs_;
  uint8_t* data_;
  uint32_t length_;
};

}  // namespace halyard
