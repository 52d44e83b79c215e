// The text terms of the settings repair, shared with every subsystem that checks the same kinds of text:
// cleaned text, monitor keys, safe ids, program names and lists, optional names, name keys, times of day
// and generated ids.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/shared_text.h"

namespace corvane::store {

enum class Trim { yes, no };

// Control characters removed, then (with Trim::yes) trimmed of White_Space, cut to its first `max_chars`
// scalars and trimmed at the end again, so the result never starts or ends with white space and cleaning
// it again changes nothing.
[[nodiscard]] std::string clean_text(std::string_view text, std::size_t max_chars, Trim trim = Trim::yes);
// The same in place; text that is clean already (nearly all of it) is neither copied nor moved.
void clean_text_in_place(std::string& text, std::size_t max_chars, Trim trim = Trim::yes);
void clean_text_in_place(settings::SharedText& text, std::size_t max_chars, Trim trim = Trim::yes);

// 1 to 160 bytes without a control character.
[[nodiscard]] bool is_monitor_key(std::string_view text);

// 1 to 64 bytes of ASCII letters, digits, "-", "." and "_".
[[nodiscard]] bool is_safe_id(std::string_view text);

// 1 to 128 bytes of ASCII letters, digits and "._-:/@", with no ".." anywhere.
[[nodiscard]] bool is_safe_identifier(std::string_view text);

// The lower-cased last path part of the cleaned text ("C:\Tools\Foo.EXE" gives "foo.exe"); may be empty.
[[nodiscard]] std::string normalize_exe_name(std::string_view text);

// Program file names ("game.exe"): unquoted, last path part, lower-cased, 5 bytes to 64 characters,
// ending ".exe", without control or reserved characters, first occurrence kept, at most 20.
[[nodiscard]] std::vector<std::string> clean_exe_list(const std::vector<std::string>& entries);

// The valid name, or the empty text when the trimmed text is empty or not a valid name.
[[nodiscard]] std::string clean_optional_name(std::string_view text);

// The key under which two names are duplicates: full Unicode lower-casing.
[[nodiscard]] std::string name_key(std::string_view valid_name);

// Minutes since midnight of "H:M" (each part decimal digits with one optional "+", trimmed text), or
// nothing when it is not a time of day.
[[nodiscard]] std::optional<unsigned> parse_time_of_day(std::string_view text);

// "HH:MM".
[[nodiscard]] std::string format_time_of_day(unsigned minutes);

// Ids of one list while it is walked: the safe ids the incoming list holds, and those registered so far.
struct IdRegistry {
    std::set<std::string, std::less<>> incoming;
    std::set<std::string, std::less<>> registered;

    // The trimmed id when it is safe; else prefix-position (1-based position in the incoming list), with
    // "-2", "-3", ... appended while that is taken by the incoming list or already registered.
    [[nodiscard]] std::string resolve(std::string_view id, std::string_view prefix,
                                      std::size_t position) const;
    // Registers the id; false when it was registered before.
    bool register_id(const std::string& id);
    [[nodiscard]] bool is_registered(std::string_view id) const { return registered.contains(id); }
};

// A registry primed with the trimmed safe ids of the first `limit` items of a list.
template <class T>
IdRegistry registry_for(const std::vector<T>& items, std::size_t limit = static_cast<std::size_t>(-1));

// Generated id candidates: "rule-3", then "rule-3-2", "rule-3-3", ...
[[nodiscard]] std::string next_free_id(std::string_view prefix, std::size_t position, const IdRegistry& ids);

}  // namespace corvane::store

#include "text/unicode.h"

namespace corvane::store {

template <class T>
IdRegistry registry_for(const std::vector<T>& items, std::size_t limit) {
    IdRegistry ids;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        const std::string_view id = trim_white_space(items[i].id);
        if (is_safe_id(id)) ids.incoming.emplace(id);
    }
    return ids;
}

}  // namespace corvane::store
