/*
 * Gives reads over different transports one set of outcomes and prints them by name.
 */
#pragma once
// How a test's read of a pipe or socket ended.
#include <ostream>

namespace test_support {

enum class ReadResult { Data, Closed, Timeout, Error };

inline void PrintTo(ReadResult result, std::ostream* out) {
  // Without a default case, a value outside the enum reaches the last line and prints as a number,
  // such as "ReadResult 7".
  switch (result) {
    case ReadResult::Data:
      *out << "Data";
      return;
    case ReadResult::Closed:
      *out << "Closed";
      return;
    case ReadResult::Timeout:
      *out << "Timeout";
      return;
    case ReadResult::Error:
      *out << "Error";
      return;
  }
  *out << "ReadResult " << static_cast<int>(result);
}

inline std::ostream& operator<<(std::ostream& out, ReadResult result) {
  PrintTo(result, &out);
  return out;
}

}  // namespace test_support
