// Feeds arbitrary bytes, as a monitor may send them, to the reader of the "vcp(" section of a capabilities
// string: every listed value is one byte without repeats, and the reading ignores the case of ASCII letters.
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
    auto caps = parse_vcp_capabilities(text);
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (parse_vcp_capabilities(upper) != caps) {
        std::fprintf(stderr, "the case of the letters changed the reading\n");
        std::abort();
    }
    if (!caps) return 0;
    for (const auto& [code, values] : *caps)
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] > 255) std::abort();
            for (std::size_t j = 0; j < i; ++j)
                if (values[j] == values[i]) {
                    std::fprintf(stderr, "code %02X lists %u twice\n", code, values[i]);
                    std::abort();
                }
        }
    return 0;
}
