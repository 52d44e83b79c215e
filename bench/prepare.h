// Set-up checks of the benchmarks: a benchmark whose preparation failed stops with the reason instead of
// measuring something else.
#pragma once

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

namespace bench_prepare {

inline void check(bool ok, std::string_view what) {
    if (ok) return;
    fmt::print(stderr, "cannot prepare the benchmark: {}\n", what);
    std::abort();
}

}  // namespace bench_prepare
