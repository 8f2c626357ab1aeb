#pragma once
// The nine Halyard operations, the only part of the simulator interface that
// the command front end uses. brindlewave-dll imports them from the platform
// library "Halyard.dll"; brindlewave-direct links its own client.
#include <stdint.h>
#ifdef _WIN32
#include <windows.h>
#else
#include "halyard/native_types.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Opaque handle of one open connection.
typedef struct HalyardConnection* ConnectionHandle;

// Called once per received record, on the thread that calls
// Halyard_CallDispatch, only before that call returns. The record begins with
// a RecvHeader (size, version, record id: three little-endian 32-bit words).
typedef void(CALLBACK* DispatchCallback)(const void* record, uint32_t size, void* context);

HRESULT WINAPI Halyard_Open(ConnectionHandle* handle, const char* name, HWND notify_window, uint32_t notify_message,
                            HANDLE notify_event, uint32_t section_index);
HRESULT WINAPI Halyard_Close(ConnectionHandle handle);
HRESULT WINAPI Halyard_CallDispatch(ConnectionHandle handle, DispatchCallback callback, void* context);
HRESULT WINAPI Halyard_SubscribeToSystemEvent(ConnectionHandle handle, uint32_t event_id,
                                              const char* system_event_name);
HRESULT WINAPI Halyard_MapClientEventToSimEvent(ConnectionHandle handle, uint32_t event_id, const char* sim_event_name);
HRESULT WINAPI Halyard_TransmitClientEvent(ConnectionHandle handle, uint32_t object_id, uint32_t event_id,
                                           uint32_t data, uint32_t group_id, uint32_t flags);
HRESULT WINAPI Halyard_FlightLoad(ConnectionHandle handle, const char* file_name);
HRESULT WINAPI Halyard_FlightPlanLoad(ConnectionHandle handle, const char* file_name);
HRESULT WINAPI Halyard_Text(ConnectionHandle handle, uint32_t text_type, float duration_seconds, uint32_t event_id,
                            uint32_t text_size, const void* text);

#ifdef __cplusplus
}
#endif
