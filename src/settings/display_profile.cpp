/*
 * Names the JSON key of each member of a display profile and of its monitor records, and compiles
 * the record codec for both. The profile's monitors key holds the array of monitor records, each
 * read and written through the ProfileMonitor table.
 */
#include "settings/display_profile.h"

#include "settings/record_table.h"

namespace corvane::settings {

template <>
struct RecordTable<ProfileMonitor> {
    using M = ProfileMonitor;
    // Lists all 15 members in declaration order; hdr is an optional and so is written as null or a
    // bool.
    static constexpr auto fields = std::make_tuple(
        field("id", &M::id), field("stableId", &M::stableId), field("devicePath", &M::devicePath),
        field("edidName", &M::edidName), field("x", &M::x), field("y", &M::y), field("width", &M::width),
        field("height", &M::height), field("refreshHz", &M::refreshHz), field("orientation", &M::orientation),
        field("primary", &M::primary), field("enabled", &M::enabled), field("scalePct", &M::scalePct),
        field("hdr", &M::hdr), field("scaling", &M::scaling));
};

template <>
struct RecordTable<DisplayProfile> {
    using P = DisplayProfile;
    static constexpr auto fields = std::make_tuple(field("name", &P::name), field("createdAt", &P::createdAt),
                                                   field("monitors", &P::monitors));
};

template struct RecordCodec<ProfileMonitor>;
template struct RecordCodec<DisplayProfile>;

}  // namespace corvane::settings
