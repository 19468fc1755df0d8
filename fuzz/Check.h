#pragma once

#include <cstdio>
#include <cstdlib>

// A property of the code under fuzzing that does not hold: reported and
// aborted, so that libFuzzer keeps the input and a replay fails.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)
