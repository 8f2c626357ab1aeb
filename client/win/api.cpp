// The nine Halyard operations of brindlewave-direct. Six of them build one
// message in the connection's outgoing buffer and flush it to the channel
// without waiting for any answer; Open runs the Open sequence and sends the
// Open message; CallDispatch and Close go to the receive queue and teardown.
#include "halyard/halyard.h"

#include "client/core/result_codes.h"
#include "client/core/wire.h"
#include "client/win/connection.h"
#include "client/win/open_sequence.h"

namespace halyard {
namespace {

// Handles are resolved here, and only here is one checked for null: below the
// API every connection is a real one.
Connection* FromHandle(ConnectionHandle handle) { return reinterpret_cast<Connection*>(handle); }
ConnectionHandle ToHandle(Connection* connection) { return reinterpret_cast<ConnectionHandle>(connection); }

// What a flush that cannot copy its message (no memory) comes to.
enum class FailedCopy {
  // The message stays in the outgoing buffer and goes out with the next flush
  // that succeeds, ahead of newer ones; the operation has done its part.
  KeepsTheMessage,
  // The operation fails: the Open message, without which the simulator has
  // no client to speak to. The caller tears the connection down.
  FailsTheOperation,
};

// Reserves `size` bytes, lets `write` lay the message out and flushes it. A
// message is either handed to the channel whole or not at all; a flush that
// cannot copy it follows `failed_copy`.
template <typename Write>
Status SendMessage(Connection* connection, uint32_t size, FailedCopy failed_copy, Write write) {
  if (connection == nullptr) return kFail;
  uint8_t* room = nullptr;
  switch (connection->ReserveMessage(size, &room)) {
    case ReserveResult::Reserved:
      break;
    case ReserveResult::ChannelClosed:
      return connection->close_status();
    case ReserveResult::NotUsable:
    default:
      return kFail;
  }
  const Status written = write(room);
  if (written < 0) {
    connection->AbandonMessage(room, size);
    return written;
  }
  Status not_sent = kFail;
  switch (connection->Flush(&not_sent)) {
    case FlushResult::Handed:
      return kOk;
    case FlushResult::NotSent:
      // The channel took nothing: closed, perhaps by this very write.
      return not_sent;
    case FlushResult::NoMemory:
    case FlushResult::NothingToSend:
    default:
      return failed_copy == FailedCopy::KeepsTheMessage ? kOk : kFail;
  }
}

}  // namespace
}  // namespace halyard

using namespace halyard;

extern "C" {

HRESULT WINAPI Halyard_Open(ConnectionHandle* handle, const char* name, HWND notify_window, uint32_t notify_message,
                            HANDLE notify_event, uint32_t section_index) {
  if (handle == nullptr || name == nullptr) return kInvalidArg;
  Connection* connection = nullptr;
  NotifyTargets notify;
  notify.window = notify_window;
  notify.message = notify_message;
  notify.event = notify_event;
  const OpenStatus opened = OpenConnection(&connection, section_index, notify);
  *handle = nullptr;
  if (opened == OpenStatus::SectionMissing) return kInvalidArg;
  if (opened != OpenStatus::Connected || connection == nullptr) return kFail;

  const Status sent = SendMessage(connection, OpenMessageSize(), FailedCopy::FailsTheOperation,
                                  [&](uint8_t* room) { return WriteOpenMessage(room, name); });
  if (sent < 0) {
    // Nothing half-built stays behind: the whole connection goes.
    connection->Teardown();
    return sent;
  }
  connection->HandOut();
  *handle = ToHandle(connection);
  return kOk;
}

HRESULT WINAPI Halyard_Close(ConnectionHandle handle) {
  Connection* connection = FromHandle(handle);
  if (connection == nullptr) return kFail;
  connection->Flush();
  connection->Teardown();
  return kOk;
}

HRESULT WINAPI Halyard_CallDispatch(ConnectionHandle handle, DispatchCallback callback, void* context) {
  Connection* connection = FromHandle(handle);
  // Without a callback nothing is taken off the queue.
  if (connection == nullptr || callback == nullptr) return kFail;
  switch (connection->Dispatch(callback, context)) {
    case DispatchResult::Drained:
      return kOk;
    case DispatchResult::ChannelClosed:
      return connection->close_status();
  }
  return kFail;
}

HRESULT WINAPI Halyard_SubscribeToSystemEvent(ConnectionHandle handle, uint32_t event_id,
                                              const char* system_event_name) {
  return SendMessage(FromHandle(handle), SubscribeMessageSize(), FailedCopy::KeepsTheMessage,
                     [&](uint8_t* room) { return WriteSubscribeMessage(room, event_id, system_event_name); });
}

HRESULT WINAPI Halyard_MapClientEventToSimEvent(ConnectionHandle handle, uint32_t event_id,
                                                const char* sim_event_name) {
  return SendMessage(FromHandle(handle), MapClientEventMessageSize(), FailedCopy::KeepsTheMessage,
                     [&](uint8_t* room) { return WriteMapClientEventMessage(room, event_id, sim_event_name); });
}

HRESULT WINAPI Halyard_TransmitClientEvent(ConnectionHandle handle, uint32_t object_id, uint32_t event_id,
                                           uint32_t data, uint32_t group_id, uint32_t flags) {
  return SendMessage(FromHandle(handle), TransmitMessageSize(), FailedCopy::KeepsTheMessage, [&](uint8_t* room) {
    return WriteTransmitMessage(room, object_id, event_id, data, group_id, flags);
  });
}

HRESULT WINAPI Halyard_FlightLoad(ConnectionHandle handle, const char* file_name) {
  return SendMessage(FromHandle(handle), FlightLoadMessageSize(), FailedCopy::KeepsTheMessage,
                     [&](uint8_t* room) { return WriteFlightLoadMessage(room, file_name); });
}

HRESULT WINAPI Halyard_FlightPlanLoad(ConnectionHandle handle, const char* file_name) {
  return SendMessage(FromHandle(handle), FlightPlanLoadMessageSize(), FailedCopy::KeepsTheMessage,
                     [&](uint8_t* room) { return WriteFlightPlanLoadMessage(room, file_name); });
}

HRESULT WINAPI Halyard_Text(ConnectionHandle handle, uint32_t text_type, float duration_seconds, uint32_t event_id,
                            uint32_t text_size, const void* text) {
  // 32 + a text size near 2^32 would wrap to a small room; ask for a room
  // that can never fit instead.
  const uint32_t size = text_size > kMaxTextSize ? 0xFFFFFFFFu : TextMessageSize(text_size);
  return SendMessage(FromHandle(handle), size, FailedCopy::KeepsTheMessage, [&](uint8_t* room) {
    return WriteTextMessage(room, text_type, duration_seconds, event_id, text_size, text);
  });
}

}  // extern "C"
