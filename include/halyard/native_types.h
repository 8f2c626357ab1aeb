#pragma once
// The few Windows names the operations' declarations use, for the native
// sanitizer and fuzz build of the front end, which has no Windows headers.
// Windows builds take them from windows.h instead.
#include <stdint.h>

typedef int32_t HRESULT;
typedef void* HANDLE;
typedef struct HWND__* HWND;  // NOLINT(bugprone-reserved-identifier): windows.h's own name
#define WINAPI
#define CALLBACK
#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005u)
