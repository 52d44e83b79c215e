// Feeds arbitrary bytes to the usage file reader: what it reads, written back as the file, reads as the
// same history.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/usage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ai::UsageHistory history = ai::parse_ai_usage(text);
    if (ai::parse_ai_usage(ai::ai_usage_text(history)) != history) std::abort();
    return 0;
}
