#include "framing.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "wire.h"

namespace halyard {

ReceiveFraming::~ReceiveFraming() { FreeResources(); }

bool ReceiveFraming::Attach(uint32_t max_message_size) {
  FreeResources();
  uint8_t* buffer = static_cast<uint8_t*>(malloc(kInitialReceiveCapacity));
  MessageBuffer* message = new (std::nothrow) MessageBuffer();
  if (buffer == nullptr || message == nullptr) {
    free(buffer);
    delete message;
    return false;
  }
  receive_start_ = buffer;
  end_of_data_ = buffer;
  read_position_ = buffer;
  receive_capacity_ = kInitialReceiveCapacity;
  message_buffer_ = message;
  max_message_size_ = max_message_size;
  return true;
}

void ReceiveFraming::Reset() {
  end_of_data_ = receive_start_;
  read_position_ = receive_start_;
}

void ReceiveFraming::FreeResources() {
  free(receive_start_);
  receive_start_ = nullptr;
  end_of_data_ = nullptr;
  read_position_ = nullptr;
  receive_capacity_ = 0;
  if (message_buffer_ != nullptr) {
    free(message_buffer_->data);
    delete message_buffer_;
    message_buffer_ = nullptr;
  }
}

uint32_t ReceiveFraming::FreeTailLength() const {
  if (receive_start_ == nullptr) return 0;
  return static_cast<uint32_t>(receive_capacity_) -
         static_cast<uint32_t>(end_of_data_ - receive_start_);
}

void ReceiveFraming::AddReceived(uint32_t bytes) {
  // A read never transfers more than the free tail it was given; keep the
  // end of data inside the buffer even if a caller miscounts.
  const uint32_t room = FreeTailLength();
  end_of_data_ += bytes < room ? bytes : room;
}

ExtractResult ReceiveFraming::ExtractMessage() {
  if (receive_start_ == nullptr || message_buffer_ == nullptr) return ExtractResult::NoMemory;

  ExtractResult result;
  uint32_t avail = static_cast<uint32_t>(end_of_data_ - read_position_);
  if (avail < 4) {
    result = ExtractResult::NeedMore;
  } else {
    const uint32_t n = GetU32(read_position_);
    // The buffer cannot hold more than the ceiling, so a longer message could
    // never complete: refuse it like one above the configured maximum.
    if (n > max_message_size_ || n > static_cast<uint32_t>(kReceiveCeiling)) {
      return ExtractResult::TooLong;
    }
    if (n < 4) {
      result = ExtractResult::TooShort;
    } else {
      MessageBuffer* message = message_buffer_;
      if (n > message->capacity || message->data == nullptr) {
        free(message->data);
        message->data = static_cast<uint8_t*>(malloc(n));
        message->capacity = message->data != nullptr ? n : 0;
      }
      message->size = message->data != nullptr ? n : 0;
      if (message->data == nullptr) {
        result = ExtractResult::NoMemory;
      } else if (avail < n) {
        result = ExtractResult::NeedMore;
      } else {
        memcpy(message->data, read_position_, n);
        read_position_ += n;
        if (read_position_ == end_of_data_) Reset();
        result = ExtractResult::MessageReady;
      }
    }
  }

  // Make room for the next read, but only once the tail is used up.
  avail = static_cast<uint32_t>(end_of_data_ - read_position_);
  if (result == ExtractResult::MessageReady && avail >= 4 && GetU32(read_position_) <= avail) {
    return result;  // the next message is whole already
  }
  const uint32_t used = static_cast<uint32_t>(end_of_data_ - receive_start_);
  if (used < static_cast<uint32_t>(receive_capacity_)) return result;

  if (read_position_ > receive_start_) {
    memmove(receive_start_, read_position_, avail);
    read_position_ = receive_start_;
    end_of_data_ = receive_start_ + avail;
    return result;
  }

  // One incomplete message fills the whole buffer: grow by one step. Below
  // the ceiling only; a message that passed the size checks fits the ceiling.
  // A refused message stays as it is: growing for it would only waste memory
  // on every further call.
  if (result == ExtractResult::NeedMore && receive_capacity_ < kReceiveCeiling) {
    const int32_t old_capacity = receive_capacity_;
    uint8_t* grown = static_cast<uint8_t*>(malloc(static_cast<size_t>(old_capacity) + kReceiveGrowStep));
    if (grown == nullptr) return ExtractResult::NoMemory;
    memcpy(grown, receive_start_, static_cast<size_t>(old_capacity));
    free(receive_start_);
    receive_start_ = grown;
    read_position_ = grown;
    end_of_data_ = grown + old_capacity;
    receive_capacity_ = old_capacity + kReceiveGrowStep;
  }
  return result;
}

}  // namespace halyard
