#pragma once
// Status values of the Halyard interface, HRESULT convention: negative is failure.
// Kept free of the Windows headers so the portable core can use them.
#include <stdint.h>

namespace halyard {

using Status = int32_t;

constexpr Status kOk = 0;
constexpr Status kFail = static_cast<Status>(0x80004005u);                // E_FAIL
constexpr Status kInvalidArg = static_cast<Status>(0x80070057u);          // E_INVALIDARG
constexpr Status kInsufficientBuffer = static_cast<Status>(0x8007007Au);  // HRESULT of error 122
constexpr Status kAbort = static_cast<Status>(0x80004004u);               // E_ABORT
constexpr Status kOutOfMemory = static_cast<Status>(0x8007000Eu);         // E_OUTOFMEMORY
// Completion status recorded when a read or write moved no bytes (peer closed).
constexpr Status kPeerClosed = static_cast<Status>(0xC000013Eu);

}  // namespace halyard
