#include "framing.h"

#include <assert.h>
#include <string.h>

#include "allocation.h"
#include "wire.h"

namespace halyard {

ReceiveFraming::~ReceiveFraming() { FreeResources(); }

bool ReceiveFraming::Attach(uint32_t max_message_size, uint32_t capacity) {
  assert(capacity >= kInitialReceiveCapacity && capacity % kReceiveGrowStep == 0 && capacity <= kReceiveCeiling);
  FreeResources();
  uint8_t* buffer = static_cast<uint8_t*>(Allocate(capacity, AllocationSite::ReceiveBuffer));
  if (buffer == nullptr) return false;
  receive_start_ = buffer;
  end_of_data_ = buffer;
  read_position_ = buffer;
  receive_capacity_ = capacity;
  max_message_size_ = max_message_size;
  refusal_ = ExtractResult::NeedMore;
  return true;
}

void ReceiveFraming::Reset() {
  end_of_data_ = receive_start_;
  read_position_ = receive_start_;
  refusal_ = ExtractResult::NeedMore;
}

void ReceiveFraming::FreeResources() {
  Free(receive_start_);
  receive_start_ = nullptr;
  end_of_data_ = nullptr;
  read_position_ = nullptr;
  receive_capacity_ = 0;
}

uint32_t ReceiveFraming::FreeTailLength() const {
  if (receive_start_ == nullptr) return 0;
  return receive_capacity_ - static_cast<uint32_t>(end_of_data_ - receive_start_);
}

void ReceiveFraming::AddReceived(uint32_t bytes) {
  // A read never transfers more than the free tail it was given; keep the
  // end of data inside the buffer even if a caller miscounts.
  const uint32_t room = FreeTailLength();
  end_of_data_ += bytes < room ? bytes : room;
}

ExtractResult ReceiveFraming::TakeMessages(MessageRecord** messages) {
  if (refusal_ != ExtractResult::NeedMore) return refusal_;
  if (receive_start_ == nullptr) return ExtractResult::NoMemory;

  // The run of whole messages from the read position, each size word checked
  // before its message counts.
  const uint8_t* run_end = read_position_;
  uint32_t count = 0;
  ExtractResult stop = ExtractResult::NeedMore;
  for (;;) {
    const uint32_t avail = static_cast<uint32_t>(end_of_data_ - run_end);
    if (avail < 4) break;
    const uint32_t n = GetU32(run_end);
    // The buffer cannot hold more than the ceiling, so a longer message could
    // never complete: refuse it like one above the configured maximum. A
    // refused message stays as it is: growing for it would only waste memory.
    if (n > max_message_size_ || n > kReceiveCeiling) {
      stop = ExtractResult::TooLong;
      break;
    }
    if (n < 4) {
      stop = ExtractResult::TooShort;
      break;
    }
    if (avail < n) break;
    run_end += n;
    ++count;
  }
  if (count == 0) {
    if (stop != ExtractResult::NeedMore) {
      refusal_ = stop;
      return refusal_;
    }
    return MakeRoom(ExtractResult::NeedMore);
  }

  const uint32_t length = static_cast<uint32_t>(run_end - read_position_);
  MessageRecord* record = MessageRecord::Create(length, AllocationSite::ReceivedRecord, count);
  if (record == nullptr) return ExtractResult::NoMemory;
  memcpy(record->data(), read_position_, length);
  read_position_ += length;
  if (read_position_ == end_of_data_) {
    end_of_data_ = receive_start_;
    read_position_ = receive_start_;
  }
  *messages = record;
  // A refused size word is left where it is, for the next call to refuse.
  if (stop != ExtractResult::NeedMore) return ExtractResult::MessageReady;
  return MakeRoom(ExtractResult::MessageReady);
}

ExtractResult ReceiveFraming::MakeRoom(ExtractResult result) {
  // Unread bytes move, and the buffer grows, only once the tail is used up.
  const uint32_t used = static_cast<uint32_t>(end_of_data_ - receive_start_);
  if (used < receive_capacity_) return result;

  const uint32_t avail = static_cast<uint32_t>(end_of_data_ - read_position_);
  if (read_position_ > receive_start_) {
    memmove(receive_start_, read_position_, avail);
    read_position_ = receive_start_;
    end_of_data_ = receive_start_ + avail;
    return result;
  }

  // One incomplete message fills the whole buffer: grow by one step. Below
  // the ceiling only; a message that passed the size checks fits the ceiling.
  if (result == ExtractResult::NeedMore && receive_capacity_ < kReceiveCeiling) {
    const uint32_t old_capacity = receive_capacity_;
    uint8_t* grown = static_cast<uint8_t*>(
        Allocate(static_cast<size_t>(old_capacity) + kReceiveGrowStep, AllocationSite::ReceiveGrowth));
    if (grown == nullptr) return ExtractResult::NoMemory;
    memcpy(grown, receive_start_, old_capacity);
    Free(receive_start_);
    receive_start_ = grown;
    read_position_ = grown;
    end_of_data_ = grown + old_capacity;
    receive_capacity_ = old_capacity + kReceiveGrowStep;
  }
  assert(receive_capacity_ <= kReceiveCeiling);
  return result;
}

}  // namespace halyard
