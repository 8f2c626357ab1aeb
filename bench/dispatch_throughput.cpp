// Throughput of received records: a writer thread floods a named pipe served
// by this program with records of one size, and the main thread takes the
// same bytes either through the client (Halyard_Open on the pipe, then
// Halyard_CallDispatch until every record has reached the callback) or with a
// plain read loop on a client end of its own, in reads of 64 KiB ("read") or
// of 2 KiB ("read2k"), the size the client once read in. The client's Halyard.cfg is the
// one in the current directory and must name the pipe.
// Usage: dispatch_throughput PIPE_NAME RECORD_SIZE TOTAL_BYTES dispatch|dispatch-spin|read|read2k
// Prints one line of name=value figures; exit code 0 when all arrived.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "halyard/halyard.h"

namespace {

constexpr DWORD kChunk = 64 * 1024;

struct Flood {
  HANDLE pipe;
  uint32_t record_size;
  uint64_t total_bytes;
  LARGE_INTEGER started;
  bool ok;
};

// Serves one client: writes whole records, chunk by chunk, until the total.
DWORD WINAPI WriteFlood(void* param) {
  Flood* flood = static_cast<Flood*>(param);
  if (!ConnectNamedPipe(flood->pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
    flood->ok = false;
    return 1;
  }
  const uint32_t per_chunk = kChunk / flood->record_size;
  std::vector<uint8_t> chunk(static_cast<size_t>(per_chunk) * flood->record_size);
  for (uint32_t r = 0; r < per_chunk; ++r) {
    uint8_t* p = chunk.data() + static_cast<size_t>(r) * flood->record_size;
    for (uint32_t i = 0; i < flood->record_size; ++i) p[i] = static_cast<uint8_t>(r + i);
    memcpy(p, &flood->record_size, 4);  // little-endian size word
  }
  QueryPerformanceCounter(&flood->started);
  uint64_t left = flood->total_bytes;
  while (left > 0) {
    const DWORD length = static_cast<DWORD>(left < chunk.size() ? left : chunk.size());
    DWORD written = 0;
    if (!WriteFile(flood->pipe, chunk.data(), length, &written, nullptr) || written != length) {
      flood->ok = false;
      return 1;
    }
    left -= length;
  }
  flood->ok = true;
  return 0;
}

struct Count {
  uint64_t records = 0;
  uint64_t bytes = 0;
};

void CALLBACK CountRecord(const void* /*record*/, uint32_t size, void* context) {
  Count* count = static_cast<Count*>(context);
  ++count->records;
  count->bytes += size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr,
            "usage: dispatch_throughput PIPE_NAME RECORD_SIZE TOTAL_BYTES dispatch|dispatch-spin|read|read2k\n");
    return 2;
  }
  char path[MAX_PATH];
  snprintf(path, sizeof path, "\\\\.\\pipe\\%s", argv[1]);
  const uint32_t record_size = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
  const uint64_t records = strtoull(argv[3], nullptr, 10) / record_size;
  const bool dispatch = strncmp(argv[4], "dispatch", 8) == 0;
  const DWORD read_size = strcmp(argv[4], "read2k") == 0 ? 2048 : kChunk;
  if (record_size < 12 || records == 0) return 2;

  Flood flood{};
  flood.record_size = record_size;
  flood.total_bytes = records * record_size;
  flood.pipe = CreateNamedPipeA(path, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kChunk,
                                kChunk, 0, nullptr);
  if (flood.pipe == INVALID_HANDLE_VALUE) return 3;
  HANDLE writer = CreateThread(nullptr, 0, WriteFlood, &flood, 0, nullptr);

  Count count;
  ConnectionHandle handle = nullptr;
  HANDLE client = INVALID_HANDLE_VALUE;
  HANDLE wake = nullptr;
  if (dispatch) {
    // "dispatch" sleeps on the notify event while nothing is queued, as a
    // caller does; "dispatch-spin" asks again at once and keeps a core busy.
    const bool spin = strcmp(argv[4], "dispatch-spin") == 0;
    if (!spin) wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (Halyard_Open(&handle, "Brindlewave", nullptr, 0, wake, 0) != 0) return 4;
    while (count.records < records) {
      const uint64_t before = count.records;
      if (Halyard_CallDispatch(handle, CountRecord, &count) != 0) break;
      if (count.records != before) continue;
      // The event is set after every queueing, so a wait begun after an empty
      // dispatch cannot miss a record.
      if (spin) {
        SwitchToThread();
      } else {
        WaitForSingleObject(wake, INFINITE);
      }
    }
  } else {
    client = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) return 4;
    std::vector<uint8_t> buffer(kChunk);
    while (count.bytes < flood.total_bytes) {
      DWORD got = 0;
      if (!ReadFile(client, buffer.data(), read_size, &got, nullptr) || got == 0) break;
      count.bytes += got;
    }
    count.records = count.bytes / record_size;
  }
  LARGE_INTEGER done, frequency;
  QueryPerformanceCounter(&done);
  QueryPerformanceFrequency(&frequency);
  WaitForSingleObject(writer, INFINITE);
  CloseHandle(writer);

  const double seconds = static_cast<double>(done.QuadPart - flood.started.QuadPart) / frequency.QuadPart;
  printf("mode=%s record_size=%u records=%llu bytes=%llu seconds=%.3f records_per_s=%.0f mb_per_s=%.1f\n", argv[4],
         record_size, static_cast<unsigned long long>(count.records), static_cast<unsigned long long>(count.bytes),
         seconds, count.records / seconds, count.bytes / seconds / 1e6);
  fflush(stdout);
  if (handle != nullptr) Halyard_Close(handle);
  if (wake != nullptr) CloseHandle(wake);
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  CloseHandle(flood.pipe);
  return count.records == records && flood.ok ? 0 : 1;
}
