// Feeds arbitrary bytes, as a left-behind or damaged run marker file may hold them, to the marker reader:
// whatever it accepts is written back by the writer (version 1) and read again to the same marker.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/run_marker_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto marker = parse_run_marker(text);
    if (!marker) return 0;
    const auto again = parse_run_marker(run_marker_json(marker->boot));
    if (!again || again->v != 1 || again->boot != marker->boot) {
        std::fprintf(stderr, "the written marker does not read back\n");
        std::abort();
    }
    if (marker->v == 1 && !marker_from_same_boot(*marker, marker->boot)) std::abort();
    return 0;
}
