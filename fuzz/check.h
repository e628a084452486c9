// Property checks inside fuzz targets. A broken property is a finding: it is printed with its
// source line and ends the process with abort(), which libFuzzer records as a crash and saves the
// input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define ORVO_FUZZ_REQUIRE(condition)                                                        \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
