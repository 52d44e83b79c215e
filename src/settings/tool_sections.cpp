/*
 * Supplies the key tables and codec instantiations of the snapping, edge snap, title button,
 * cursor, focus fade and app memory sections, plus two default builders. default_title_buttons
 * fills TitleButtons::buttons. default_edge_snap gives both Settings::edgeSnap and the EdgeSnap
 * table's make_default their value.
 */
#include "settings/tool_sections.h"

#include "settings/record_table.h"

namespace corvane::settings {

// Returns a new vector on each call, so each TitleButtons owns a list it can change without
// touching another's.
std::vector<std::string> default_title_buttons() {
    return {"moveNextMonitor", "toggleTopmost", "maximizeSpan"};
}

EdgeSnap default_edge_snap() {
    return EdgeSnap{};
}

template <>
struct RecordTable<SnapSettings> {
    static constexpr auto fields = std::make_tuple(field("gap", &SnapSettings::gap));
};

template <>
struct RecordTable<EdgeSnap> {
    static constexpr auto fields =
        std::make_tuple(field("enabled", &EdgeSnap::enabled), field("modifier", &EdgeSnap::modifier));
    // Returns the same value as Settings::edgeSnap's initializer, so both start from EdgeSnap{}:
    // enabled false, modifier "shift".
    static EdgeSnap make_default() { return default_edge_snap(); }
};

template <>
struct RecordTable<TitleButtons> {
    static constexpr auto fields =
        std::make_tuple(field("enabled", &TitleButtons::enabled), field("buttons", &TitleButtons::buttons),
                        field("exclude", &TitleButtons::exclude), field("size", &TitleButtons::size));
};

template <>
struct RecordTable<CursorSettings> {
    static constexpr auto fields = std::make_tuple(
        field("wrap", &CursorSettings::wrap), field("lockHotkeyEnabled", &CursorSettings::lockHotkeyEnabled),
        field("stickyEdgeFix", &CursorSettings::stickyEdgeFix));
};

template <>
struct RecordTable<FocusFade> {
    static constexpr auto fields =
        std::make_tuple(field("enabled", &FocusFade::enabled), field("opacity", &FocusFade::opacity));
};

template <>
struct RecordTable<AppMemorySettings> {
    static constexpr auto fields = std::make_tuple(field("enabled", &AppMemorySettings::enabled),
                                                   field("exclude", &AppMemorySettings::exclude));
};

// These instantiations come after all six tables are specialized.
template struct RecordCodec<SnapSettings>;
template struct RecordCodec<EdgeSnap>;
template struct RecordCodec<TitleButtons>;
template struct RecordCodec<CursorSettings>;
template struct RecordCodec<FocusFade>;
template struct RecordCodec<AppMemorySettings>;

}  // namespace corvane::settings
