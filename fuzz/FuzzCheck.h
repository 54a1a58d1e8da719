#pragma once

#include <cstdio>
#include <cstdlib>

// A property a harness asserts on top of "no crash": it aborts, so libFuzzer keeps the input
// as a finding just as it keeps a sanitizer report.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: FUZZ_CHECK failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (false)
