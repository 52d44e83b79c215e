// The title patterns of one assignment: each distinct pattern is compiled once and searched for in each
// distinct window title at most once, however many entries share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "window_profiles/title_patterns.h"

namespace corvane::matching {

constexpr std::uint32_t kNoPattern = ~std::uint32_t{0};

class AssignmentPatterns {
public:
    explicit AssignmentPatterns(std::size_t windows) : window_title_(windows, kUnknown) {}

    // The index of the compiled pattern, or kNoPattern when it does not compile.
    std::uint32_t id_of(std::string_view text);

    // Whether pattern `id` (or none) finds a match in `title`, the title of window `window`. What was found
    // before is looked up inline, as this is asked for every pair of an entry with a pattern.
    bool finds(std::uint32_t id, std::size_t window, std::string_view title) {
        if (id == kNoPattern) return false;
        const std::uint32_t title_id = window_title_[window];
        const std::vector<std::int8_t>& found = found_[id];
        if (title_id < found.size() && found[title_id] >= 0) [[likely]]
            return found[title_id] != 0;
        return search(id, window, title);
    }

private:
    // A title not searched for the pattern yet: searched once, and the answer kept.
    [[gnu::noinline]] bool search(std::uint32_t id, std::size_t window, std::string_view title);

    static constexpr std::uint32_t kUnknown = ~std::uint32_t{0};
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<std::optional<TitlePattern>> compiled_;
    // By pattern, by title: 1 found, 0 not, -1 not searched yet.
    std::vector<std::vector<std::int8_t>> found_;
    std::unordered_map<std::string_view, std::uint32_t> title_ids_;
    std::vector<std::uint32_t> window_title_;
};

}  // namespace corvane::matching
