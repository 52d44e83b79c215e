/*
 * Gives the two legacy layout records their key tables and instantiates their codecs, so stored
 * layouts of the older form can be read.
 */
#include "settings/legacy_layouts.h"

#include "settings/record_table.h"

namespace corvane::settings {

template <>
struct RecordTable<LegacyLayoutWindow> {
    using W = LegacyLayoutWindow;
    static constexpr auto fields =
        std::make_tuple(field("exe", &W::exe), field("title", &W::title), field("monitorId", &W::monitorId),
                        field("x", &W::x), field("y", &W::y), field("width", &W::width),
                        field("height", &W::height), field("maximized", &W::maximized));
};

template <>
struct RecordTable<LegacyWindowLayout> {
    using L = LegacyWindowLayout;
    // Only these three keys are read; any other key in a stored layout is skipped, and a
    // positional array reads as name, createdAt, windows.
    static constexpr auto fields = std::make_tuple(field("name", &L::name), field("createdAt", &L::createdAt),
                                                   field("windows", &L::windows));
};

template struct RecordCodec<LegacyLayoutWindow>;
template struct RecordCodec<LegacyWindowLayout>;

}  // namespace corvane::settings
