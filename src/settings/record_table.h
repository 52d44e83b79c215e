// The key table of a record and the codecs derived from it. A record's .cpp specialises `RecordTable`
// with one `field(...)` per JSON key in declaration order, then instantiates `RecordCodec` for it.
// Include only from those .cpp files: other code sees the codec through settings/record.h.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "settings/boxed_optional.h"
#include "settings/record.h"

namespace corvane::settings {

enum FieldFlag : unsigned {
    // Read like any key but never written.
    read_only = 1u,
    // Never read (skipped like a key outside the record, no place in the positional form); written.
    write_only = 2u,
    // An absent optional is left out of the written object instead of being written as null.
    omit_when_absent = 4u,
};

template <class R, class T>
struct Field {
    using Type = T;
    std::string_view name;
    T R::*member;
    unsigned flags = 0;
    // When set, a key missing from a given record takes this value instead of the record default's.
    T (*when_missing)() = nullptr;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member, unsigned flags = 0,
                            T (*when_missing)() = nullptr) {
    return Field<R, T>{name, member, flags, when_missing};
}

// Specialised per record: `static constexpr auto fields = std::make_tuple(field(...), ...);` and,
// when the default is not `R{}`, `static R make_default();`.
template <class R>
struct RecordTable;

namespace record_detail {

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_optional<BoxedOptional<T>> = true;

template <class R>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(RecordTable<R>::fields)>>;

template <class R>
R make_default() {
    if constexpr (requires { RecordTable<R>::make_default(); }) {
        return RecordTable<R>::make_default();
    } else {
        return R{};
    }
}

template <class R>
constexpr auto field_names() {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
                      RecordTable<R>::fields);
}

template <class R>
constexpr auto field_flags() {
    return std::apply([](const auto&... f) { return std::array<unsigned, sizeof...(f)>{f.flags...}; },
                      RecordTable<R>::fields);
}

template <class R>
constexpr std::size_t readable_count() {
    std::size_t n = 0;
    for (unsigned f : field_flags<R>())
        if (!(f & write_only)) ++n;
    return n;
}

// Table indexes of the readable keys, in declaration order: the positional form.
template <class R>
constexpr auto positional_order() {
    std::array<std::size_t, readable_count<R>()> order{};
    std::size_t n = 0;
    const auto flags = field_flags<R>();
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (!(flags[i] & write_only)) order[n++] = i;
    return order;
}

// Table index of the readable key named exactly `key`, or -1. Records are mostly written in table order,
// so the index `guess` (the one after the previous key's) is tried first.
template <class R>
int readable_index(std::string_view key, std::size_t guess = 0) {
    static constexpr auto names = field_names<R>();
    static constexpr auto flags = field_flags<R>();
    if (guess < names.size() && names[guess] == key && !(flags[guess] & write_only))
        return static_cast<int>(guess);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key && !(flags[i] & write_only)) return static_cast<int>(i);
    return -1;
}

using Seen = std::bitset<64>;

template <class R, std::size_t I>
Status read_field(json::Reader& r, R& record) {
    constexpr auto& f = std::get<I>(RecordTable<R>::fields);
    using T = typename std::remove_cvref_t<decltype(f)>::Type;
    auto v = json::Codec<T>::read(r);
    if (!v) return fail(std::move(v.error()));
    record.*(f.member) = std::move(*v);
    return {};
}

template <class R, std::size_t I>
Status field_from_value(const json::Value& v, R& record) {
    constexpr auto& f = std::get<I>(RecordTable<R>::fields);
    using T = typename std::remove_cvref_t<decltype(f)>::Type;
    auto x = json::Codec<T>::from_value(v);
    if (!x) return fail(std::move(x.error()));
    record.*(f.member) = std::move(*x);
    return {};
}

// A quick read of a record member starts from that member's own default where it is a record: the
// default of the record holding it may give it other values.
template <class R, std::size_t I>
bool quick_field(json::Reader& r, R& record) {
    constexpr auto& f = std::get<I>(RecordTable<R>::fields);
    using T = typename std::remove_cvref_t<decltype(f)>::Type;
    T& member = record.*(f.member);
    if constexpr (requires { json::Codec<T>::make_default(); }) member = json::Codec<T>::make_default();
    return json::read_quick(r, member);
}

template <class R>
using TextFieldReader = Status (*)(json::Reader&, R&);
template <class R>
using QuickFieldReader = bool (*)(json::Reader&, R&);
template <class R>
using ValueFieldReader = Status (*)(const json::Value&, R&);

// One reader per key, indexed like the table.
template <class R>
constexpr auto text_field_readers() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<TextFieldReader<R>, sizeof...(I)>{&read_field<R, I>...};
    }
    (std::make_index_sequence<field_count<R>>{});
}

template <class R>
constexpr auto quick_field_readers() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<QuickFieldReader<R>, sizeof...(I)>{&quick_field<R, I>...};
    }
    (std::make_index_sequence<field_count<R>>{});
}

// For each table index, the first readable key at or after it (the size past the last): the key a quick
// read expects next.
template <class R>
constexpr auto next_readable() {
    constexpr auto flags = field_flags<R>();
    std::array<std::size_t, flags.size() + 1> next{};
    next[flags.size()] = flags.size();
    for (std::size_t i = flags.size(); i-- > 0;)
        next[i] = (flags[i] & write_only) ? next[i + 1] : i;
    return next;
}

template <class R>
constexpr auto value_field_readers() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<ValueFieldReader<R>, sizeof...(I)>{&field_from_value<R, I>...};
    }
    (std::make_index_sequence<field_count<R>>{});
}

// Keys with their own value for "missing" get it when they did not occur.
template <class R>
void fill_missing(R& record, const Seen& seen) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                constexpr auto& f = std::get<I>(RecordTable<R>::fields);
                if (f.when_missing != nullptr && !seen[I]) record.*(f.member) = f.when_missing();
            }(),
            ...);
    }
    (std::make_index_sequence<field_count<R>>{});
}

// A field's key as the writers put it: `"name": `.
template <class R, std::size_t I>
inline constexpr auto quoted_key = [] {
    constexpr std::string_view name = std::get<I>(RecordTable<R>::fields).name;
    static_assert(name.size() <= 64);
    std::array<char, name.size() + 4> text{};
    text[0] = '"';
    for (std::size_t i = 0; i < name.size(); ++i)
        text[i + 1] = name[i];
    text[name.size() + 1] = '"';
    text[name.size() + 2] = ':';
    text[name.size() + 3] = ' ';
    return text;
}();

// `depth` is the indent level of the field's line in the pretty form; the compact form has none.
template <class R, std::size_t I>
[[gnu::always_inline]] inline void put_field(json::Out& out, bool& first, const R& record, const std::size_t* depth) {
    constexpr auto& f = std::get<I>(RecordTable<R>::fields);
    using T = typename std::remove_cvref_t<decltype(f)>::Type;
    if constexpr (f.flags & read_only) {
        return;
    } else {
        const T& value = record.*(f.member);
        if constexpr (is_optional<T>) {
            if ((f.flags & omit_when_absent) && !value) return;
        }
        // Key names are plain ASCII identifiers: nothing to escape.
        json::put_quoted_key(out, !first, depth, quoted_key<R, I>);
        first = false;
        if (depth)
            json::put_pretty_as(out, value, *depth);
        else
            json::put_as(out, value);
    }
}

template <class R>
[[gnu::always_inline]] inline void put_fields(json::Out& out, bool& first, const R& record, const std::size_t* depth) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (put_field<R, I>(out, first, record, depth), ...);
    }
    (std::make_index_sequence<field_count<R>>{});
}

template <class R, class T>
std::size_t field_size_bound(const R& record, const Field<R, T>& f, std::optional<std::size_t> depth) {
    if (f.flags & read_only) return 0;
    const T& value = record.*(f.member);
    if constexpr (is_optional<T>) {
        if ((f.flags & omit_when_absent) && !value) return 0;
    }
    // The comma, the quoted key, the colon and the space after it, then the value one level down.
    const std::optional<std::size_t> inner = depth ? std::optional(*depth + 1) : std::nullopt;
    return f.name.size() + 5 + json::item_indent_bound(depth) + json::text_size_bound(value, inner);
}

template <class R>
Result<R> read_object(json::Reader& r) {
    static constexpr auto readers = text_field_readers<R>();
    if (auto s = r.begin_object(); !s) return fail(std::move(s.error()));
    R record = make_default<R>();
    Seen seen;
    std::size_t guess = 0;
    for (;;) {
        auto key = r.next_key_view();
        if (!key) return fail(std::move(key.error()));
        if (!*key) break;
        const int i = readable_index<R>(**key, guess);
        if (i < 0) {
            if (auto s = r.skip_value(); !s) return fail(std::move(s.error()));
            continue;
        }
        if (seen[i]) return fail(r.error(fmt::format("duplicate field `{}`", **key)));
        seen.set(i);
        guess = static_cast<std::size_t>(i) + 1;
        if (auto s = readers[i](r, record); !s) return fail(std::move(s.error()));
    }
    fill_missing(record, seen);
    return record;
}

template <class R>
Result<R> read_positional(json::Reader& r) {
    static constexpr auto readers = text_field_readers<R>();
    static constexpr auto order = positional_order<R>();
    if (auto s = r.begin_array(); !s) return fail(std::move(s.error()));
    R record = make_default<R>();
    Seen seen;
    std::size_t n = 0;
    for (;;) {
        auto more = r.next_element();
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        if (n == order.size()) return fail(r.error("trailing characters"));
        seen.set(order[n]);
        if (auto s = readers[order[n]](r, record); !s) return fail(std::move(s.error()));
        ++n;
    }
    fill_missing(record, seen);
    return record;
}

}  // namespace record_detail

template <class R>
Result<R> RecordCodec<R>::read(json::Reader& r) {
    static_assert(record_detail::field_count<R> <= 64);
    switch (r.peek()) {
        case json::Next::object:
            return record_detail::read_object<R>(r);
        case json::Next::array:
            return record_detail::read_positional<R>(r);
        default:
            return fail(json::type_error_at(r, json::Codec<R>::expected));
    }
}

template <class R>
R RecordCodec<R>::make_default() {
    return record_detail::make_default<R>();
}

// Keys in table order are each checked against the text where they are expected; any other key is looked
// up. A repeated key, the positional form and anything unusual are left to read().
template <class R>
bool RecordCodec<R>::read_quick(json::Reader& r, R& record) {
    using namespace record_detail;
    static_assert(field_count<R> <= 64);
    static constexpr auto readers = quick_field_readers<R>();
    static constexpr auto names = field_names<R>();
    static constexpr auto next = next_readable<R>();
    if (!r.quick_begin_object()) return false;
    Seen seen;
    std::size_t expected = next[0];
    for (bool first = true;; first = false) {
        std::string_view key;
        const json::QuickKey k =
            r.quick_key(first, expected < names.size() ? names[expected] : std::string_view(), key);
        if (k == json::QuickKey::object_end) break;
        if (k == json::QuickKey::unreadable) return false;
        const int i = k == json::QuickKey::expected ? static_cast<int>(expected) : readable_index<R>(key);
        if (i < 0) {
            if (!r.skip_value()) return false;
            continue;
        }
        if (seen[i]) return false;
        seen.set(i);
        expected = next[static_cast<std::size_t>(i) + 1];
        if (!readers[i](r, record)) return false;
    }
    fill_missing(record, seen);
    return true;
}

template <class R>
Result<R> RecordCodec<R>::from_value(const json::Value& v) {
    using namespace record_detail;
    static constexpr auto readers = value_field_readers<R>();
    static constexpr auto order = positional_order<R>();
    if (v.is_object()) {
        R record = make_default();
        // Keys are visited in ascending byte order, so the first error reported does not depend on
        // the order in which the sender wrote them.
        struct Known {
            const json::Member* member;
            int index;
        };
        std::vector<Known> known;
        known.reserve(order.size());
        for (const json::Member& m : v.as_object()) {
            const int i = readable_index<R>(m.first);
            if (i >= 0) known.push_back({&m, i});
        }
        // A repeated key (possible only in a hand-built value) keeps its text order, so the last one wins.
        std::sort(known.begin(), known.end(), [](const Known& a, const Known& b) {
            if (a.member->first != b.member->first) return a.member->first < b.member->first;
            return a.member < b.member;
        });
        Seen seen;
        for (const Known& k : known) {
            seen.set(k.index);
            if (auto s = readers[k.index](k.member->second, record); !s) return fail(std::move(s.error()));
        }
        fill_missing(record, seen);
        return record;
    }
    if (v.is_array()) {
        const json::Array& elements = v.as_array();
        if (elements.size() > order.size())
            return fail(fmt::format("invalid length {}, expected {} with at most {} elements",
                                    elements.size(), json::Codec<R>::expected, order.size()));
        R record = make_default();
        Seen seen;
        for (std::size_t n = 0; n < elements.size(); ++n) {
            seen.set(order[n]);
            if (auto s = readers[order[n]](elements[n], record); !s) return fail(std::move(s.error()));
        }
        fill_missing(record, seen);
        return record;
    }
    return fail(json::type_error(v, json::Codec<R>::expected));
}

template <class R>
void RecordCodec<R>::write(std::string& out, const R& record) {
    json::Out o(out);
    put(o, record);
}

template <class R>
void RecordCodec<R>::put(json::Out& out, const R& record) {
    out.put('{');
    bool first = true;
    record_detail::put_fields(out, first, record, nullptr);
    out.put('}');
}

template <class R>
std::size_t RecordCodec<R>::size_bound(const R& record, std::optional<std::size_t> depth) {
    return std::apply(
        [&](const auto&... f) {
            return 2 + json::item_indent_bound(depth) + (record_detail::field_size_bound(record, f, depth) + ...);
        },
        RecordTable<R>::fields);
}

template <class R>
void RecordCodec<R>::put_pretty(json::Out& out, const R& record, std::size_t depth) {
    out.put('{');
    bool first = true;
    const std::size_t inner = depth + 1;
    record_detail::put_fields(out, first, record, &inner);
    if (!first) json::put_new_line(out, depth);
    out.put('}');
}

}  // namespace corvane::settings
