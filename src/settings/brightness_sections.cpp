/*
 * Names the JSON key of each member of the wallpaper, slideshow, dim and brightness schedule
 * records and compiles a record codec for each of the five. The slideshow record is the value of
 * the wallpaper record's slideshow key, and schedule points are the elements of the schedule's
 * points array, so these nested records have tables of their own. Only the wallpaper section adds
 * make_default.
 */
#include "settings/brightness_sections.h"

#include "settings/record_table.h"

namespace corvane::settings {

WallpaperSettings default_wallpaper_settings() {
    return WallpaperSettings{};
}

template <>
struct RecordTable<Slideshow> {
    static constexpr auto fields =
        std::make_tuple(field("enabled", &Slideshow::enabled), field("folder", &Slideshow::folder),
                        field("intervalMin", &Slideshow::intervalMin), field("shuffle", &Slideshow::shuffle));
};

template <>
struct RecordTable<WallpaperSettings> {
    using W = WallpaperSettings;
    static constexpr auto fields = std::make_tuple(field("mode", &W::mode), field("paths", &W::paths),
                                                   field("fit", &W::fit), field("slideshow", &W::slideshow));
    // Equal to WallpaperSettings{}: mode "perMonitor", fit "fill", no paths, and a slideshow that
    // is off, with intervalMin 30 and shuffle on.
    static WallpaperSettings make_default() { return default_wallpaper_settings(); }
};

template <>
struct RecordTable<DimSettings> {
    // The single key holds the whole map from text key to double level.
    static constexpr auto fields = std::make_tuple(field("levels", &DimSettings::levels));
};

template <>
struct RecordTable<SchedulePoint> {
    static constexpr auto fields =
        std::make_tuple(field("time", &SchedulePoint::time), field("value", &SchedulePoint::value));
};

template <>
struct RecordTable<BrightnessSchedule> {
    static constexpr auto fields = std::make_tuple(field("enabled", &BrightnessSchedule::enabled),
                                                   field("points", &BrightnessSchedule::points));
};

// Each record type gets its own instantiation, the nested ones included.
template struct RecordCodec<Slideshow>;
template struct RecordCodec<WallpaperSettings>;
template struct RecordCodec<DimSettings>;
template struct RecordCodec<SchedulePoint>;
template struct RecordCodec<BrightnessSchedule>;

}  // namespace corvane::settings
