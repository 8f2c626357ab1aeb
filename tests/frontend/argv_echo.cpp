// Prints its arguments after the program name, one a line, each byte as two
// hexadecimal digits: the words the C runtime cut from its command line, for
// comparing with a session line's words. Built with the same runtime
// settings as the programs (the same startup code, msvcrt.dll's parser).
#include <stdio.h>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(argv[i]); *p != 0; ++p) printf("%02x", *p);
    printf("\n");
  }
  return 0;
}
