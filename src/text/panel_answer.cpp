/*
 * Turns the panel page's navigation query into a PanelAnswer. Whole words are matched first;
 * otherwise the text splits at its first '=' into key and value. The numbers inside go through one
 * overflow-checked digit parser shared by the percent and index readers.
 */
#include "text/panel_answer.h"

#include <limits>

namespace corvane {

namespace {

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    // One leading '+' is allowed; "+" alone is then empty and refused, as is "++5".
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const T digit = static_cast<T>(ch - '0');
        // Checks before multiplying that value*10+digit stays within T. For uint32_t at 429496729
        // the digit 5 fits, since (4294967295-5)/10 is 429496729, while 6 does not, since
        // (4294967295-6)/10 is 429496728.
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> parse_percent(std::string_view text) {
    auto v = parse_unsigned<std::uint32_t>(text);
    if (!v || *v > 100) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> parse_index(std::string_view text) {
    return parse_unsigned<std::uint64_t>(text);
}

PanelAnswer parse_panel_answer(std::string_view query) {
    using Kind = PanelAnswer::Kind;
    if (query == "close") return {Kind::close};
    if (query == "open") return {Kind::open};
    // Splits at the first '=', so in "b=3:50" the key is "b" and the value "3:50"; a value holding
    // another '=' then fails the number parsers.
    const auto eq = query.find('=');
    if (eq == std::string_view::npos) return {};
    const std::string_view key = query.substr(0, eq);
    const std::string_view value = query.substr(eq + 1);
    if (key == "link") {
        if (value != "1" && value != "0") return {};
        return {Kind::link, value == "1"};
    }
    if (key == "all") {
        auto percent = parse_percent(value);
        if (!percent) return {};
        return {Kind::all, false, *percent};
    }
    if (key == "b") {
        const auto colon = value.find(':');
        if (colon == std::string_view::npos) return {};
        auto index = parse_index(value.substr(0, colon));
        auto percent = parse_percent(value.substr(colon + 1));
        // The index limit is applied here, not in parse_index, so "b=16:50" gives Kind none.
        if (!index || *index >= 16 || !percent) return {};
        return {Kind::one, false, *percent, *index};
    }
    return {};
}

}  // namespace corvane
