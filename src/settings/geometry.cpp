/*
 * Holds the key tables of the three geometry records and the one instantiation of each record's
 * codec, matching the extern templates that the header's macros declare.
 */
#include "settings/geometry.h"

#include "settings/record_table.h"

namespace corvane::settings {

template <>
struct RecordTable<Rect> {
    // No field has flags, so each key is both read and written; this order is the written key
    // order and also the order of the positional array form.
    static constexpr auto fields = std::make_tuple(field("x", &Rect::x), field("y", &Rect::y),
                                                   field("w", &Rect::w), field("h", &Rect::h));
};

template <>
struct RecordTable<RelRect> {
    static constexpr auto fields = std::make_tuple(field("x", &RelRect::x), field("y", &RelRect::y),
                                                   field("w", &RelRect::w), field("h", &RelRect::h));
};

template <>
struct RecordTable<SavedMonitor> {
    using M = SavedMonitor;
    // With no make_default, absent keys keep their SavedMonitor{} values, so a missing scale reads
    // as 0.0.
    static constexpr auto fields = std::make_tuple(
        field("stableId", &M::stableId), field("devicePath", &M::devicePath), field("edidName", &M::edidName),
        field("gdiId", &M::gdiId), field("x", &M::x), field("y", &M::y), field("width", &M::width),
        field("height", &M::height), field("workX", &M::workX), field("workY", &M::workY),
        field("workWidth", &M::workWidth), field("workHeight", &M::workHeight), field("scale", &M::scale),
        field("primary", &M::primary));
};

template struct RecordCodec<Rect>;
template struct RecordCodec<RelRect>;
template struct RecordCodec<SavedMonitor>;

}  // namespace corvane::settings
