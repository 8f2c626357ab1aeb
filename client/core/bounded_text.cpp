#include "bounded_text.h"

#include <stdarg.h>
#include <stdio.h>

namespace halyard {

Status CopyBounded(char* field, uint32_t width, const char* source) {
  if (width == 0) return kInvalidArg;
  // One pass: stop at the source's terminator or when the field is full.
  uint32_t i = 0;
  for (; i < width; ++i) {
    const char c = source[i];
    if (c == '\0') {
      field[i] = '\0';
      return kOk;
    }
    field[i] = c;
  }
  field[width - 1] = '\0';
  return kInsufficientBuffer;
}

Status FormatBounded(char* buffer, uint32_t size, const char* format, ...) {
  if (size == 0 || size > 0x7FFFFFFFu) return kInvalidArg;
  va_list args;
  va_start(args, format);
  // The analyzer's model of the native va_list loses the va_start above.
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  const int written = vsnprintf(buffer, size, format, args);
  va_end(args);
  if (written < 0) {
    // The runtime refused the format; leave a terminated, empty text.
    buffer[0] = '\0';
    return kInvalidArg;
  }
  // vsnprintf terminates within size; a length of size or more means it cut.
  if (static_cast<uint32_t>(written) >= size) return kInsufficientBuffer;
  return kOk;
}

}  // namespace halyard
