// The answers of the brightness panel's page, read from the query of its navigation: "close", "open",
// "link=1|0", "all=<percent>" and "b=<index>:<percent>"; anything else is not an answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// "+"? digits, an unsigned 32-bit value up to 100.
std::optional<std::uint32_t> parse_percent(std::string_view text);
// "+"? digits, an unsigned 64-bit value.
std::optional<std::uint64_t> parse_index(std::string_view text);

struct PanelAnswer {
    enum class Kind { none, close, open, link, all, one };
    Kind kind = Kind::none;
    bool linked = false;       // link
    std::uint32_t percent = 0;  // all, one
    std::uint64_t index = 0;    // one: below 16
    bool operator==(const PanelAnswer&) const = default;
};

// Kind none for a query that is not an answer (the navigation then goes ahead).
PanelAnswer parse_panel_answer(std::string_view query);

}  // namespace corvane
