/*
 * Carries out single overlapped reads and writes on a connected socket in a way that the stop
 * event can interrupt. ReadOnce and WriteOnce start the operation and leave the waiting, the
 * cancelling and the translation of errors to Finish. Reads and writes have an event each, so one
 * of each may be in progress at a time, but not two of the same kind.
 */
#include "socket_stream.h"

namespace halyard_peer {

namespace {

// Separates errors that mean the connection is gone, which is an ordinary end, from the others,
// which count as failures.
IoStatus StatusOf(int error) {
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
    case WSAENOTCONN:
    case WSAENETRESET:
      return IoStatus::Closed;
    default:
      return IoStatus::Failed;
  }
}

}  // namespace

// Creating an event can fail here without a report; ReadOnce and WriteOnce check for it and return
// Failed.
SocketStream::SocketStream(SOCKET socket, const char* transport, HANDLE stop)
    : ByteStream(stop),
      socket_(socket),
      transport_(transport),
      read_event_(WSACreateEvent()),
      write_event_(WSACreateEvent()) {}

SocketStream::~SocketStream() {
  SocketStream::Close();  // this class's own: a destructor dispatches no further
  if (read_event_ != WSA_INVALID_EVENT) WSACloseEvent(read_event_);
  if (write_event_ != WSA_INVALID_EVENT) WSACloseEvent(write_event_);
}

// started is the direct result of WSARecv or WSASend. Even when that call finished at once, the
// event is signalled and the count is fetched below, so both cases take the same path. Only an
// error other than WSA_IO_PENDING means that nothing was started and there is nothing to wait for.
IoStatus SocketStream::Finish(WSAOVERLAPPED* ov, int started, DWORD* transferred) {
  *transferred = 0;
  if (started == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    if (error != WSA_IO_PENDING) return StatusOf(error);
  }
  DWORD flags = 0;
  if (!WaitForIo(ov->hEvent)) {
    // The WSAOVERLAPPED lives on the caller's stack: wait for the cancel.
    CancelIoEx(reinterpret_cast<HANDLE>(socket_), ov);
    // TRUE waits until the system has let go of ov and the buffer; returning earlier would let it
    // write into a dead stack frame. If the operation completed before the cancel took effect,
    // transferred still gets its count.
    WSAGetOverlappedResult(socket_, ov, transferred, TRUE, &flags);
    return IoStatus::Stopped;
  }
  if (!WSAGetOverlappedResult(socket_, ov, transferred, FALSE, &flags)) return StatusOf(WSAGetLastError());
  return IoStatus::Ok;
}

IoStatus SocketStream::ReadOnce(uint8_t* buffer, uint32_t capacity, uint32_t* moved) {
  *moved = 0;
  if (socket_ == INVALID_SOCKET || read_event_ == WSA_INVALID_EVENT || !Cancellable()) return IoStatus::Failed;
  WSAOVERLAPPED ov = {};
  ov.hEvent = read_event_;
  // WSACreateEvent makes manual-reset events, so the signal of the previous operation would
  // otherwise end the next wait too early.
  WSAResetEvent(read_event_);
  WSABUF buf;
  buf.len = capacity;
  buf.buf = reinterpret_cast<char*>(buffer);
  DWORD flags = 0;
  // The byte count pointer is null because the count comes from Finish. An Ok status with 0 bytes
  // is how Winsock reports that the client has ended its side of the stream.
  const int started = WSARecv(socket_, &buf, 1, nullptr, &flags, &ov, nullptr);
  DWORD n = 0;
  const IoStatus status = Finish(&ov, started, &n);
  *moved = n;
  return status;
}

IoStatus SocketStream::WriteOnce(const uint8_t* bytes, uint32_t length, uint32_t* moved) {
  *moved = 0;
  if (socket_ == INVALID_SOCKET || write_event_ == WSA_INVALID_EVENT || !Cancellable()) return IoStatus::Failed;
  WSAOVERLAPPED ov = {};
  ov.hEvent = write_event_;
  WSAResetEvent(write_event_);
  WSABUF buf;
  buf.len = length;
  // WSABUF has no const form; WSASend only reads from the buffer.
  buf.buf = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  const int started = WSASend(socket_, &buf, 1, nullptr, 0, &ov, nullptr);
  DWORD n = 0;
  const IoStatus status = Finish(&ov, started, &n);
  *moved = n;
  return status;
}

// May be called again, as the destructor does: the socket is marked invalid after the first time,
// and later reads and writes return Failed.
void SocketStream::Close() {
  if (socket_ == INVALID_SOCKET) return;
  // An orderly end of the stream, so what was sent reaches the client first.
  shutdown(socket_, SD_SEND);
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

}  // namespace halyard_peer
