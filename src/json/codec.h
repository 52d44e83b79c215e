// Type-word codecs: reading bool, u8, u32, u64, i32, f64, string, optional, list and map values from the
// text reader or from a parsed value, and writing them compactly. Record codecs specialise `Codec` too.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "result.h"

namespace corvane::json {

// "invalid type: <found>, expected <expected>", with line and column on the text path.
std::string type_error(const Value& found, std::string_view expected);
// Reads the value at the reader (to describe it) and gives the positioned type error.
std::string type_error_at(Reader& r, std::string_view expected);

// Integer fields: only a number written as an integer, within [min, max].
[[nodiscard]] Result<std::int64_t> read_int(Reader& r, std::int64_t min, std::uint64_t max,
                                            std::string_view name);
[[nodiscard]] Result<std::int64_t> int_from_value(const Value& v, std::int64_t min, std::uint64_t max,
                                                  std::string_view name);
[[nodiscard]] Result<std::uint64_t> read_u64_value(Reader& r);
[[nodiscard]] Result<std::uint64_t> u64_from_value(const Value& v);

template <class T>
struct Codec;

// The value a quick read (read_quick) fills: a record's default, else T{}.
template <class T>
T fresh_value() {
    if constexpr (requires { Codec<T>::make_default(); })
        return Codec<T>::make_default();
    else
        return T{};
}

// Reads a value of T with the reader's quick steps (Reader::quick_begin_object and the rest) into `out`,
// which holds fresh_value<T>() when T is a record; gives false where they cannot, an error included. A
// codec without quick steps of its own is read with its general reader.
template <class T>
[[nodiscard]] bool read_quick(Reader& r, T& out) {
    if constexpr (requires { Codec<T>::read_quick(r, out); }) {
        return Codec<T>::read_quick(r, out);
    } else {
        auto v = Codec<T>::read(r);
        if (!v) return false;
        out = std::move(*v);
        return true;
    }
}

// Writes `v` in the compact form. A codec without a writer of its own on an Out writes into a string.
template <class T>
void put_as(Out& out, const T& v) {
    if constexpr (requires { Codec<T>::put(out, v); }) {
        Codec<T>::put(out, v);
    } else {
        std::string text;
        Codec<T>::write(text, v);
        out.put(text);
    }
}

// Writes `v` in the pretty form, its own lines indented `depth` levels: the text prettify() makes of the
// compact form, written directly. Codecs of scalars write what the compact form has.
template <class T>
void put_pretty_as(Out& out, const T& v, std::size_t depth) {
    if constexpr (requires { Codec<T>::put_pretty(out, v, depth); }) {
        Codec<T>::put_pretty(out, v, depth);
    } else if constexpr (requires(std::string& text) { Codec<T>::write_pretty(text, v, depth); }) {
        std::string text;
        Codec<T>::write_pretty(text, v, depth);
        out.put(text);
    } else {
        put_as(out, v);
    }
}

// The same, appended to a string.
template <class T>
void write_pretty_as(std::string& out, const T& v, std::size_t depth) {
    Out o(out);
    put_pretty_as(o, v, depth);
}

// An upper bound of the bytes `v` takes in the compact form (no depth) or in the pretty form at `depth`,
// so that a large document's text is allocated once instead of grown by doubling copies. It is loose
// where exactness would cost a pass over the text (strings count every byte as if escaped, fractions
// their longest form): room that is never written is never touched either.
template <class T>
std::size_t text_size_bound(const T& v, std::optional<std::size_t> depth) {
    if constexpr (requires { Codec<T>::size_bound(v, depth); }) {
        return Codec<T>::size_bound(v, depth);
    } else if constexpr (std::is_same_v<T, bool>) {
        return 5;
    } else if constexpr (std::is_integral_v<T>) {
        // A sign and the digits.
        std::uint64_t u = static_cast<std::uint64_t>(v);
        if constexpr (std::is_signed_v<T>) {
            if (v < 0) u = static_cast<std::uint64_t>(-(v + 1)) + 1;
        }
        // Digits of a number of w bits: at most w * log10(2) + 1, with log10(2) < 1233 / 4096.
        return 2 + (static_cast<std::size_t>(std::bit_width(u)) * 1233 >> 12);
    } else if constexpr (std::is_floating_point_v<T>) {
        return 26;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return 2 * v.size() + 2;
    } else {
        return 0;
    }
}

// The line break and indent before an item of a container whose own lines are at `depth`.
inline std::size_t item_indent_bound(std::optional<std::size_t> depth) {
    return depth ? 2 * *depth + 3 : 0;
}

template <>
struct Codec<bool> {
    static constexpr std::string_view expected = "a boolean";
    static Result<bool> read(Reader& r);
    static bool read_quick(Reader& r, bool& out) { return r.quick_bool(out); }
    static Result<bool> from_value(const Value& v);
    static void write(std::string& out, bool b) { out += b ? std::string_view("true") : std::string_view("false"); }
    static void put(Out& out, bool b) { out.put(b ? std::string_view("true") : std::string_view("false")); }
};

template <class Int, std::int64_t Min, std::uint64_t Max>
struct IntCodec {
    static Result<Int> read(Reader& r, std::string_view name) {
        auto v = read_int(r, Min, Max, name);
        if (!v) return fail(std::move(v.error()));
        return static_cast<Int>(*v);
    }
    static Result<Int> from_value(const Value& v, std::string_view name) {
        auto x = int_from_value(v, Min, Max, name);
        if (!x) return fail(std::move(x.error()));
        return static_cast<Int>(*x);
    }
    // Integers beyond the signed 64-bit range, fractions and values out of range are left to read().
    static bool read_quick(Reader& r, Int& out) {
        Number n;
        if (!r.quick_number(n) || n.kind != Kind::integer) return false;
        if (n.i < Min || (n.i >= 0 && static_cast<std::uint64_t>(n.i) > Max)) return false;
        out = static_cast<Int>(n.i);
        return true;
    }
};

template <>
struct Codec<std::uint8_t> {
    static constexpr std::string_view expected = "u8";
    using Impl = IntCodec<std::uint8_t, 0, 255>;
    static Result<std::uint8_t> read(Reader& r) { return Impl::read(r, expected); }
    static bool read_quick(Reader& r, std::uint8_t& out) { return Impl::read_quick(r, out); }
    static Result<std::uint8_t> from_value(const Value& v) { return Impl::from_value(v, expected); }
    static void write(std::string& out, std::uint8_t v) { write_u64(out, v); }
    static void put(Out& out, std::uint8_t v) { put_u64(out, v); }
};

template <>
struct Codec<std::uint32_t> {
    static constexpr std::string_view expected = "u32";
    using Impl = IntCodec<std::uint32_t, 0, 4294967295u>;
    static Result<std::uint32_t> read(Reader& r) { return Impl::read(r, expected); }
    static bool read_quick(Reader& r, std::uint32_t& out) { return Impl::read_quick(r, out); }
    static Result<std::uint32_t> from_value(const Value& v) { return Impl::from_value(v, expected); }
    static void write(std::string& out, std::uint32_t v) { write_u64(out, v); }
    static void put(Out& out, std::uint32_t v) { put_u64(out, v); }
};

template <>
struct Codec<std::int32_t> {
    static constexpr std::string_view expected = "i32";
    using Impl = IntCodec<std::int32_t, -2147483648LL, 2147483647u>;
    static Result<std::int32_t> read(Reader& r) { return Impl::read(r, expected); }
    static bool read_quick(Reader& r, std::int32_t& out) { return Impl::read_quick(r, out); }
    static Result<std::int32_t> from_value(const Value& v) { return Impl::from_value(v, expected); }
    static void write(std::string& out, std::int32_t v) { write_i64(out, v); }
    static void put(Out& out, std::int32_t v) { put_i64(out, v); }
};

template <>
struct Codec<std::uint64_t> {
    static constexpr std::string_view expected = "u64";
    static Result<std::uint64_t> read(Reader& r) { return read_u64_value(r); }
    static bool read_quick(Reader& r, std::uint64_t& out) {
        Number n;
        if (!r.quick_number(n)) return false;
        if (n.kind == Kind::unsigned_integer) {
            out = n.u;
            return true;
        }
        if (n.kind != Kind::integer || n.i < 0) return false;
        out = static_cast<std::uint64_t>(n.i);
        return true;
    }
    static Result<std::uint64_t> from_value(const Value& v) { return u64_from_value(v); }
    static void write(std::string& out, std::uint64_t v) { write_u64(out, v); }
    static void put(Out& out, std::uint64_t v) { put_u64(out, v); }
};

template <>
struct Codec<double> {
    static constexpr std::string_view expected = "f64";
    static Result<double> read(Reader& r);
    // Every number reads, as the nearest double: integers converted as read() converts them.
    static bool read_quick(Reader& r, double& out) {
        Number n;
        if (!r.quick_number(n)) return false;
        out = n.kind == Kind::integer            ? static_cast<double>(n.i)
              : n.kind == Kind::unsigned_integer ? static_cast<double>(n.u)
                                                 : n.f;
        return true;
    }
    static Result<double> from_value(const Value& v);
    static void write(std::string& out, double v) { write_f64(out, v); }
    static void put(Out& out, double v) { put_f64(out, v); }
};

template <>
struct Codec<std::string> {
    static constexpr std::string_view expected = "a string";
    static Result<std::string> read(Reader& r);
    static bool read_quick(Reader& r, std::string& out) { return r.quick_string(out); }
    static Result<std::string> from_value(const Value& v);
    static void write(std::string& out, const std::string& s) { write_string(out, s); }
    static void put(Out& out, const std::string& s) { put_string(out, s); }
};

template <class T>
struct Codec<std::optional<T>> {
    static constexpr std::string_view expected = Codec<T>::expected;
    static Result<std::optional<T>> read(Reader& r) {
        if (r.peek() == Next::null) {
            if (auto s = r.read_null(); !s) return fail(std::move(s.error()));
            return std::optional<T>{};
        }
        auto v = Codec<T>::read(r);
        if (!v) return fail(std::move(v.error()));
        return std::optional<T>(std::move(*v));
    }
    static bool read_quick(Reader& r, std::optional<T>& out) {
        const QuickNull null = r.quick_null();
        if (null == QuickNull::unreadable) return false;
        if (null == QuickNull::null) {
            out.reset();
            return true;
        }
        out.emplace(fresh_value<T>());
        return json::read_quick(r, *out);
    }
    static Result<std::optional<T>> from_value(const Value& v) {
        if (v.is_null()) return std::optional<T>{};
        auto x = Codec<T>::from_value(v);
        if (!x) return fail(std::move(x.error()));
        return std::optional<T>(std::move(*x));
    }
    static void write(std::string& out, const std::optional<T>& v) {
        Out o(out);
        put(o, v);
    }
    static void put(Out& out, const std::optional<T>& v) {
        if (v)
            put_as(out, *v);
        else
            out.put("null");
    }
    static void put_pretty(Out& out, const std::optional<T>& v, std::size_t depth) {
        if (v)
            put_pretty_as(out, *v, depth);
        else
            out.put("null");
    }
    static std::size_t size_bound(const std::optional<T>& v, std::optional<std::size_t> depth) {
        return v ? text_size_bound(*v, depth) : 4;
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static constexpr std::string_view expected = "a sequence";
    static Result<std::vector<T>> read(Reader& r) {
        if (r.peek() != Next::array) return fail(type_error_at(r, expected));
        if (auto s = r.begin_array(); !s) return fail(std::move(s.error()));
        std::vector<T> list;
        for (;;) {
            auto more = r.next_element();
            if (!more) return fail(std::move(more.error()));
            if (!*more) break;
            auto item = Codec<T>::read(r);
            if (!item) return fail(std::move(item.error()));
            list.push_back(std::move(*item));
        }
        return list;
    }
    static bool read_quick(Reader& r, std::vector<T>& list) {
        // The size of the last list of this type that this thread read: the lists of a document tend to be
        // alike, and records reserved for are read in place, never moved as the list grows.
        static thread_local std::size_t last_size = 0;
        list.clear();
        if (!r.quick_begin_array()) return false;
        list.reserve(last_size);
        for (bool first = true;; first = false) {
            const QuickElement more = r.quick_element(first);
            if (more == QuickElement::array_end) break;
            if (more == QuickElement::unreadable) return false;
            if (!json::read_quick(r, list.emplace_back(fresh_value<T>()))) return false;
        }
        last_size = list.size();
        // A guess far too large gives its room back.
        if (list.capacity() - list.size() > list.size()) list.shrink_to_fit();
        return true;
    }
    static Result<std::vector<T>> from_value(const Value& v) {
        if (!v.is_array()) return fail(type_error(v, expected));
        std::vector<T> list;
        list.reserve(v.as_array().size());
        for (const Value& e : v.as_array()) {
            auto item = Codec<T>::from_value(e);
            if (!item) return fail(std::move(item.error()));
            list.push_back(std::move(*item));
        }
        return list;
    }
    static void write(std::string& out, const std::vector<T>& list) {
        Out o(out);
        put(o, list);
    }
    static void put(Out& out, const std::vector<T>& list) {
        out.put('[');
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) out.put(',');
            put_as(out, list[i]);
        }
        out.put(']');
    }
    static void put_pretty(Out& out, const std::vector<T>& list, std::size_t depth) {
        out.put('[');
        for (std::size_t i = 0; i < list.size(); ++i) {
            put_new_line(out, depth + 1, i != 0);
            put_pretty_as(out, list[i], depth + 1);
        }
        if (!list.empty()) put_new_line(out, depth);
        out.put(']');
    }
    static std::size_t size_bound(const std::vector<T>& list, std::optional<std::size_t> depth) {
        const std::optional<std::size_t> inner = depth ? std::optional(*depth + 1) : std::nullopt;
        std::size_t n = 2 + item_indent_bound(depth);
        for (const T& item : list)
            n += 1 + item_indent_bound(depth) + text_size_bound(item, inner);
        return n;
    }
};

// Maps are ordered by the bytes of their keys; on read the last occurrence of a key wins.
template <class T>
struct Codec<std::map<std::string, T>> {
    static constexpr std::string_view expected = "a map";
    static Result<std::map<std::string, T>> read(Reader& r) {
        if (r.peek() != Next::object) return fail(type_error_at(r, expected));
        if (auto s = r.begin_object(); !s) return fail(std::move(s.error()));
        std::map<std::string, T> map;
        for (;;) {
            auto key = r.next_key();
            if (!key) return fail(std::move(key.error()));
            if (!*key) break;
            auto item = Codec<T>::read(r);
            if (!item) return fail(std::move(item.error()));
            map.insert_or_assign(std::move(**key), std::move(*item));
        }
        return map;
    }
    static bool read_quick(Reader& r, std::map<std::string, T>& map) {
        map.clear();
        if (!r.quick_begin_object()) return false;
        for (bool first = true;; first = false) {
            std::string_view key_view;
            const QuickKey k = r.quick_key(first, {}, key_view);
            if (k == QuickKey::object_end) break;
            if (k == QuickKey::unreadable) return false;
            // Copied before the value is read, which may reuse the key's buffer.
            std::string key(key_view);
            T item = fresh_value<T>();
            if (!json::read_quick(r, item)) return false;
            map.insert_or_assign(std::move(key), std::move(item));
        }
        return true;
    }
    static Result<std::map<std::string, T>> from_value(const Value& v) {
        if (!v.is_object()) return fail(type_error(v, expected));
        std::map<std::string, T> map;
        for (const auto& [key, e] : v.as_object()) {
            auto item = Codec<T>::from_value(e);
            if (!item) return fail(std::move(item.error()));
            map.insert_or_assign(key, std::move(*item));
        }
        return map;
    }
    static void write(std::string& out, const std::map<std::string, T>& map) {
        Out o(out);
        put(o, map);
    }
    static void put(Out& out, const std::map<std::string, T>& map) {
        out.put('{');
        bool first = true;
        for (const auto& [key, item] : map) {
            if (!first) out.put(',');
            first = false;
            put_string(out, key);
            out.put(':');
            put_as(out, item);
        }
        out.put('}');
    }
    static void put_pretty(Out& out, const std::map<std::string, T>& map, std::size_t depth) {
        out.put('{');
        bool first = true;
        for (const auto& [key, item] : map) {
            put_new_line(out, depth + 1, !first);
            first = false;
            put_string(out, key);
            out.put(": ");
            put_pretty_as(out, item, depth + 1);
        }
        if (!map.empty()) put_new_line(out, depth);
        out.put('}');
    }
    static std::size_t size_bound(const std::map<std::string, T>& map, std::optional<std::size_t> depth) {
        const std::optional<std::size_t> inner = depth ? std::optional(*depth + 1) : std::nullopt;
        std::size_t n = 2 + item_indent_bound(depth);
        for (const auto& [key, item] : map)
            n += 3 + item_indent_bound(depth) + text_size_bound(key, inner) + text_size_bound(item, inner);
        return n;
    }
};

// Shorthands.
template <class T>
[[nodiscard]] Result<T> from_value_as(const Value& v) {
    return Codec<T>::from_value(v);
}
template <class T>
void write_as(std::string& out, const T& v) {
    Codec<T>::write(out, v);
}

// Reads a whole document of type T with the general steps alone: the value, then only whitespace.
template <class T>
[[nodiscard]] Result<T> read_document_general(std::string_view text) {
    Reader r(text);
    auto v = Codec<T>::read(r);
    if (!v) return v;
    if (auto s = r.finish(); !s) return fail(std::move(s.error()));
    return v;
}

// Reads a whole document of type T: the value, then only whitespace. The quick steps read it where they
// can; where they stop, the general steps read it from the start, and give what they give alone.
template <class T>
[[nodiscard]] Result<T> read_document(std::string_view text) {
    {
        Reader r(text);
        T value = fresh_value<T>();
        if (read_quick(r, value) && r.quick_finish()) return value;
    }
    return read_document_general<T>(text);
}

}  // namespace corvane::json
