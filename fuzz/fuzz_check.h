#pragma once
// The fuzz targets' check: a failed invariant aborts, so libFuzzer keeps the
// input as a reproducer, with the line and the condition on stderr.
#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(cond)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                 \
    }                                                                          \
  } while (0)

// Code that only builds inputs or expectations needs no coverage feedback;
// leaving it uninstrumented keeps runs fast and the feedback about the code
// under test.
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
