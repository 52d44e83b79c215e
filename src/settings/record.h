// The record side of the settings codecs: every record type gets a `json::Codec` whose three functions
// (text reader, parsed-value reader, compact writer) are derived from the record's key table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/codec.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "result.h"

namespace corvane::settings {

// Derived from the record's key table (settings/record_table.h); instantiated once, in the .cpp that
// holds the table.
template <class R>
struct RecordCodec {
    // Object or positional form; any other value is a type error naming the record's label.
    static Result<R> read(json::Reader& r);
    // The object form with the reader's quick steps, into `record`, which holds make_default() (see
    // json::read_quick); false where they cannot read it.
    static bool read_quick(json::Reader& r, R& record);
    // The record default: what a key that does not occur takes.
    static R make_default();
    static Result<R> from_value(const json::Value& v);
    // Compact object, keys in table order.
    static void write(std::string& out, const R& record);
    static void put(json::Out& out, const R& record);
    // The same in the pretty form, its own lines indented `depth` levels.
    static void put_pretty(json::Out& out, const R& record, std::size_t depth);
    // An upper bound of either form's size (json::text_size_bound).
    static std::size_t size_bound(const R& record, std::optional<std::size_t> depth);
};

// A record's compact text as a new string.
template <class T>
std::string to_compact_json(const T& value) {
    std::string out;
    out.reserve(json::text_size_bound(value, std::nullopt));
    {
        json::Out o(out);
        json::put_as(o, value);
    }
    return out;
}

// A record's text in the pretty form of the data files (two-space indent), with the same keys, order,
// omissions and value texts as the compact form.
template <class T>
std::string to_pretty_json(const T& value) {
    std::string out;
    out.reserve(json::text_size_bound(value, std::size_t{0}));
    {
        json::Out o(out);
        json::put_pretty_as(o, value, 0);
    }
    return out;
}

}  // namespace corvane::settings

// Declares the codec of settings::Type with the label "struct Type". Use at namespace `corvane` scope in
// the record's header; the matching `template struct settings::RecordCodec<Type>;` goes in its .cpp.
#define CORVANE_SETTINGS_RECORD(Type)                                      \
    namespace json {                                                       \
    template <>                                                            \
    struct Codec<settings::Type> : settings::RecordCodec<settings::Type> { \
        static constexpr std::string_view expected = "struct " #Type;      \
    };                                                                     \
    }                                                                      \
    namespace settings {                                                   \
    extern template struct RecordCodec<Type>;                              \
    }
