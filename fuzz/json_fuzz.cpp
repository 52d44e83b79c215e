// Feeds arbitrary bytes to the JSON reader; whatever reads must write back to text that reads to the
// same value, compact and pretty alike, and the skipping scanner must accept it too. The reader for text
// from outside (repeated keys refused) is held against the lenient one: where no object repeats a key
// both read the same value, and where one does it refuses, naming the first key that repeats.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

namespace {

using corvane::json::Next;
using corvane::json::Reader;

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The first key that its object already holds, in the order of the text, found with a set per object;
// none when no object repeats a key. `r` stands before a value of a text the lenient reader accepted.
std::optional<std::string> first_repeated_key(Reader& r) {
    switch (r.peek()) {
        case Next::object: {
            if (!r.begin_object()) fault("cannot enter an object", "");
            std::set<std::string> seen;
            while (true) {
                auto key = r.next_key();
                if (!key) fault("cannot read a key", key.error());
                if (!*key) return std::nullopt;
                if (!seen.insert(**key).second) return **key;
                if (auto inner = first_repeated_key(r)) return inner;
            }
        }
        case Next::array: {
            if (!r.begin_array()) fault("cannot enter an array", "");
            while (true) {
                auto more = r.next_element();
                if (!more) fault("cannot read an element", more.error());
                if (!*more) return std::nullopt;
                if (auto inner = first_repeated_key(r)) return inner;
            }
        }
        default:
            if (auto s = r.skip_value(); !s) fault("cannot skip a value", s.error());
            return std::nullopt;
    }
}

// The key as a refusal names it: at most 64 bytes, cut before a partial character and marked "...",
// control characters as "?".
std::string shown_key(std::string_view key) {
    std::size_t end = std::min<std::size_t>(key.size(), 64);
    if (end < key.size())
        while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80)
            --end;
    std::string name;
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        name += c < 0x20 || c == 0x7F ? '?' : key[i];
    }
    if (end < key.size()) name += "...";
    return name;
}

void check_unique_keys(std::string_view text, const corvane::Result<corvane::json::Value>& lenient) {
    auto unique = corvane::json::parse_unique_keys(text);
    if (!lenient) {
        if (unique) fault("the strict reader took what the lenient one refused", text);
        return;
    }
    Reader walker(text);
    const std::optional<std::string> repeated = first_repeated_key(walker);
    if (!repeated) {
        if (!unique) fault("the strict reader refused a text without a repeated key", unique.error());
        if (corvane::json::to_compact(*unique) != corvane::json::to_compact(*lenient))
            fault("the two readers read different values", text);
        return;
    }
    if (unique) fault("the strict reader took a repeated key", *repeated);
    const std::string expected = "duplicate field `" + shown_key(*repeated) + "` at line ";
    if (!unique.error().starts_with(expected))
        fault("the refusal names another key or reason", unique.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = corvane::json::parse(text);
    check_unique_keys(text, value);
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
