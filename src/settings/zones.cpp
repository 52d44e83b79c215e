/*
 * Describes the settings records for zones, zone layouts, padding, monitor splits and split usage
 * to the record codec. Each RecordTable specialization pairs every member with a text name. The
 * explicit instantiations then build RecordCodec for those five types in this translation unit.
 */
#include "settings/zones.h"

#include "settings/record_table.h"

namespace corvane::settings {

template <>
struct RecordTable<Zone> {
    static constexpr auto fields = std::make_tuple(field("x", &Zone::x), field("y", &Zone::y),
                                                   field("w", &Zone::w), field("h", &Zone::h));
};

template <>
struct RecordTable<ZoneLayout> {
    static constexpr auto fields = std::make_tuple(
        field("id", &ZoneLayout::id), field("name", &ZoneLayout::name), field("zones", &ZoneLayout::zones));
};

template <>
struct RecordTable<Padding> {
    static constexpr auto fields =
        std::make_tuple(field("left", &Padding::left), field("top", &Padding::top),
                        field("right", &Padding::right), field("bottom", &Padding::bottom));
};

template <>
struct RecordTable<SplitConfig> {
    static constexpr auto fields =
        std::make_tuple(field("columns", &SplitConfig::columns), field("rows", &SplitConfig::rows),
                        field("padding", &SplitConfig::padding));
    // Only SplitConfig supplies make_default. It defers to default_split_config, so the default is
    // one column, one row and zero padding.
    static SplitConfig make_default() { return default_split_config(); }
};

template <>
struct RecordTable<SplitUsage> {
    static constexpr auto fields = std::make_tuple(
        field("maximize", &SplitUsage::maximize), field("moveActions", &SplitUsage::moveActions),
        field("snap", &SplitUsage::snap), field("maximizeButton", &SplitUsage::maximizeButton));
};

// Each of these needs the matching RecordTable specialization declared above it, or the codec
// would be built against the primary template.
template struct RecordCodec<Zone>;
template struct RecordCodec<ZoneLayout>;
template struct RecordCodec<Padding>;
template struct RecordCodec<SplitConfig>;
template struct RecordCodec<SplitUsage>;

// Value-initializes the struct, so columns and rows are {1.0} and every Padding side is 0.
SplitConfig default_split_config() {
    return SplitConfig{};
}

}  // namespace corvane::settings
