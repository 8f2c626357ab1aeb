// Prints each argument the C runtime's parser gave it, one a line as hex
// bytes, so that a test sees exactly how a command line was split (blanks,
// quotes and line ends included).
#include <stdio.h>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(argv[i]); *p != 0; ++p) printf("%02x", *p);
    printf("\n");
  }
  return argc - 1;
}
