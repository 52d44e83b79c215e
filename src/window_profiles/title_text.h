// Window titles as text: the normal form titles are compared in, and the endings applications append.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

namespace matching {

constexpr std::array<std::string_view, 21> kAppTitleSuffixes = {
    " - google chrome",
    " \u2014 mozilla firefox",
    " - mozilla firefox",
    " \u2014 firefox developer edition",
    " \u2014 firefox nightly",
    " - microsoft edge",
    " - microsoft edge beta",
    " - brave",
    " - opera",
    " - vivaldi",
    " - chromium",
    " - visual studio code",
    " - visual studio code - insiders",
    " - cursor",
    " - microsoft visual studio",
    " - notepad++",
    " - sublime text",
    " - obsidian",
    " - word",
    " - excel",
    " - powerpoint",
};

}  // namespace matching

// Zero-width characters dropped, White_Space runs collapsed to one space, ends trimmed; case kept.
std::string normalize_title(std::string_view title);

// The title endings applications append (" - google chrome" and so on), in table order.
std::span<const std::string_view> app_title_suffixes();
// The longest table row that a normalised title ends with (ignoring ASCII case), counting only rows
// shorter than the title; among rows of equal length the later one.
std::optional<std::string_view> app_title_suffix(std::string_view title);
// The text after the last " - ", or the whole title when there is none.
std::string_view title_after_last_dash(std::string_view title);

}  // namespace corvane
