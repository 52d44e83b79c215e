// Feeds arbitrary bytes, as a provider may send them, to the four answer readers: a read answer is a
// JSON value whose compact text reads back to itself, and the same body always reads the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/providers.h"
#include "json/reader.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (auto reader : {ai::parse_anthropic_answer, ai::parse_openai_answer, ai::parse_gemini_answer,
                        ai::parse_ollama_answer}) {
        auto first = reader(body);
        auto second = reader(body);
        if (first.has_value() != second.has_value()) std::abort();
        if (!first) {
            if (first.error() != second.error() || first.error().empty()) std::abort();
            continue;
        }
        const std::string text = json::to_compact(first->answer);
        auto back = json::parse(text);
        if (!back || json::to_compact(*back) != text) std::abort();
    }
    return 0;
}
