// Feeds arbitrary bytes to the JSON reader; whatever reads must write back to text that reads to the
// same value, compact and pretty alike, and the skipping scanner must accept it too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = corvane::json::parse(text);
    corvane::json::Reader skipper(text);
    bool skipped = skipper.skip_value().has_value() && skipper.finish().has_value();
    if (!value) return 0;
    if (!skipped) {
        std::fprintf(stderr, "parsed but not skipped\n");
        std::abort();
    }

    std::string compact = corvane::json::to_compact(*value);
    auto again = corvane::json::parse(compact);
    if (!again || corvane::json::to_compact(*again) != compact) {
        std::fprintf(stderr, "compact round trip differs: %s\n", compact.c_str());
        std::abort();
    }
    const std::string pretty_text = corvane::json::prettify(compact);
    auto pretty = corvane::json::parse(pretty_text);
    if (!pretty || corvane::json::to_compact(*pretty) != compact) {
        std::fprintf(stderr, "pretty round trip differs: %s\n", compact.c_str());
        std::abort();
    }
    // The pretty form written from the tree is the compact text re-indented.
    if (corvane::json::to_pretty(*value) != pretty_text) {
        std::fprintf(stderr, "pretty form differs from the re-indented text: %s\n", compact.c_str());
        std::abort();
    }
    return 0;
}
