// Feeds arbitrary bytes, as a damaged or hand-edited update_state.json may hold them, to the update-state
// reader: whatever it accepts is written back and read again to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/update_state_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto state = parse_update_state(text);
    if (!state) return 0;
    const auto again = parse_update_state(update_state_json(*state));
    if (!again || !(*again == *state)) {
        std::fprintf(stderr, "the written update state does not read back\n");
        std::abort();
    }
    return 0;
}
