#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tz_fuzz {

// A broken promise of the code under test: the fuzzer reports it as a crash
// together with the input that led to it.
[[noreturn]] inline void broken(std::string_view what) {
    std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void require(bool holds, std::string_view what) {
    if (!holds) {
        broken(what);
    }
}

}  // namespace tz_fuzz
