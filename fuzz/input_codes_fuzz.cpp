// Feeds arbitrary bytes, as a monitor may send them, to the reader of the input codes listed for VCP 60:
// every code is 1 to 255 and listed once, and the reading ignores the case of ASCII letters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/vcp_caps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto codes = parse_input_codes(text);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] < 1 || codes[i] > 255) {
            std::fprintf(stderr, "code %u is not an input code\n", codes[i]);
            std::abort();
        }
        for (std::size_t j = 0; j < i; ++j)
            if (codes[j] == codes[i]) std::abort();
    }
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (parse_input_codes(upper) != codes) {
        std::fprintf(stderr, "the case of the letters changed the reading\n");
        std::abort();
    }
    return 0;
}
