#pragma once
// Bounded text: copying and formatting into fixed-size character fields. Both
// write at most size - 1 characters and always terminate, so a field never
// holds an unterminated string; a result says whether the text was cut.
#include <stdint.h>
#include <stdio.h>

#include "result_codes.h"

namespace halyard {

// Copies the zero-terminated `source` into `field` of `width` bytes.
// kOk when it fits; kInsufficientBuffer when the source has `width` bytes or
// more (the field then holds its first width - 1 bytes and a zero);
// kInvalidArg for width 0 (nothing written).
Status CopyBounded(char* field, uint32_t width, const char* source);

// printf-style formatting into `buffer` of `size` bytes.
// kOk when the whole text fits; kInsufficientBuffer when it was cut (the buffer
// holds its first size - 1 characters and a zero); kInvalidArg for size 0 or
// size above 0x7FFFFFFF (nothing written), or when the format itself is
// refused by the runtime (the buffer then holds an empty string).
#if defined(__MINGW_PRINTF_FORMAT)
__attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)))
#elif defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
Status
FormatBounded(char* buffer, uint32_t size, const char* format, ...);

}  // namespace halyard
