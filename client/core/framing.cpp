#include "framing.h"

#include <assert.h>
#include <string.h>

#include "allocation.h"
#include "wire.h"

namespace halyard {

ReceiveFraming::~ReceiveFraming() { FreeResources(); }

bool ReceiveFraming::Attach(uint32_t max_message_size, uint32_t capacity) {
  assert(capacity >= kInitialReceiveCapacity && capacity % kReceiveGrowStep == 0 &&
         capacity <= kReceiveCeiling);
  FreeResources();
  uint8_t* buffer = static_cast<uint8_t*>(Allocate(capacity, AllocationSite::ReceiveBuffer));
  if (buffer == nullptr) return false;
  receive_start_ = buffer;
  end_of_data_ = buffer;
  receive_capacity_ = capacity;
  max_message_size_ = max_message_size;
  refusal_ = ExtractResult::NeedMore;
  return true;
}

void ReceiveFraming::Reset() {
  end_of_data_ = receive_start_;
  refusal_ = ExtractResult::NeedMore;
}

void ReceiveFraming::FreeResources() {
  Free(receive_start_);
  receive_start_ = nullptr;
  end_of_data_ = nullptr;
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

  // The run of whole messages from the start, each size word checked before
  // its message counts.
  const uint8_t* run_end = receive_start_;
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
    return GrowIfFull();
  }

  const uint32_t length = static_cast<uint32_t>(run_end - receive_start_);
  MessageRecord* record = MessageRecord::Create(length, AllocationSite::ReceivedRecord, count);
  if (record == nullptr) return ExtractResult::NoMemory;
  memcpy(record->data(), receive_start_, length);
  // What is left (part of a message, or a refused size word for the next
  // call to refuse) moves to the start: the next read then has all the room
  // behind it, and a channel can ask for the same read size every time.
  const uint32_t left = static_cast<uint32_t>(end_of_data_ - run_end);
  if (left != 0) memmove(receive_start_, run_end, left);
  end_of_data_ = receive_start_ + left;
  *messages = record;
  return ExtractResult::MessageReady;
}

ExtractResult ReceiveFraming::GrowIfFull() {
  // Every take leaves the unread bytes at the start, so a full buffer holds
  // one incomplete message.
  const uint32_t used = static_cast<uint32_t>(end_of_data_ - receive_start_);
  if (used < receive_capacity_) return ExtractResult::NeedMore;

  // One incomplete message fills the whole buffer: grow by one step. Below
  // the ceiling only; a message that passed the size checks fits the ceiling.
  if (receive_capacity_ < kReceiveCeiling) {
    const uint32_t old_capacity = receive_capacity_;
    uint8_t* grown = static_cast<uint8_t*>(Allocate(
        static_cast<size_t>(old_capacity) + kReceiveGrowStep, AllocationSite::ReceiveGrowth));
    if (grown == nullptr) return ExtractResult::NoMemory;
    memcpy(grown, receive_start_, old_capacity);
    Free(receive_start_);
    receive_start_ = grown;
    end_of_data_ = grown + old_capacity;
    receive_capacity_ = old_capacity + kReceiveGrowStep;
  }
  assert(receive_capacity_ <= kReceiveCeiling);
  return ExtractResult::NeedMore;
}

}  // namespace halyard
