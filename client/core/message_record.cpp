#include "message_record.h"

#include <stdlib.h>

#include <new>

namespace halyard {

MessageRecord* MessageRecord::Create(uint8_t* data, uint32_t length) {
  return new (std::nothrow) MessageRecord(data, length);
}

MessageRecord::MessageRecord(uint8_t* data, uint32_t length)
    : refs_(1), data_(data), length_(length) {}

MessageRecord::~MessageRecord() { free(data_); }

void MessageRecord::AddRef() { AtomicIncrement(&refs_); }

void MessageRecord::Release() {
  if (AtomicDecrement(&refs_) == 0) delete this;
}

uint8_t* MessageRecord::TakeData() {
  uint8_t* data = data_;
  data_ = nullptr;
  return data;
}

}  // namespace halyard
