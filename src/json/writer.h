// Compact and pretty JSON writers with the exact float and string forms the data files use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/value.h"

namespace corvane::json {

// Where the typed writers put their text: written through a pointer, with room asked for before each
// piece, so that a character costs a store. The text is appended to a string, or goes to a drain in
// pieces as a buffer of its own fills (a file being written), so that a large document is never held
// whole.
class Out {
public:
    // Appends to `text`, which holds just what was written once the Out ends.
    explicit Out(std::string& text);
    // Hands what is written to `drain` in pieces of about `piece` bytes, the last one at finish().
    using Drain = void (*)(void* context, std::string_view piece);
    Out(Drain drain, void* context, std::size_t piece);
    // A draining Out hands on nothing here: what finish() did not take is dropped.
    ~Out();
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    // Room for `n` bytes from the pointer given, which commit() is then given the end of what was written.
    char* room(std::size_t n) {
        if (n > static_cast<std::size_t>(end_ - next_)) make_room(n);
        return next_;
    }
    void commit(char* end) { next_ = end; }
    void put(char c) {
        char* p = room(1);
        *p = c;
        next_ = p + 1;
    }
    void put(std::string_view s) {
        char* p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        next_ = p + s.size();
    }
    // Hands what is still held to the drain.
    void finish();

private:
    void make_room(std::size_t n);

    std::string own_;  // the buffer of a draining Out
    std::string& text_;
    char* base_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    Drain drain_ = nullptr;
    void* context_ = nullptr;
};

// The typed writers' pieces, as the std::string forms below write them.
void put_string(Out& out, std::string_view s);
void put_f64(Out& out, double x);
void put_i64(Out& out, std::int64_t v);
void put_u64(Out& out, std::uint64_t v);

namespace detail {
// A line break and more spaces than an indent of 32 bytes needs.
inline constexpr char line_and_indent[] = "\n                                ";
static_assert(sizeof line_and_indent == 34);

// copy_text, with texts under eight bytes (most keys) copied without a call as well.
inline void copy_key_text(char* to, const char* from, std::size_t n) {
    if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0 && n < 4) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    } else {
        copy_text(to, from, n);
    }
}
}  // namespace detail

// put_new_line for an indent of more than 32 bytes.
void put_long_new_line(Out& out, std::size_t depth, bool comma);

// The line break and indent of `depth` levels of the pretty form, after a comma when `comma`.
[[gnu::always_inline]] inline void put_new_line(Out& out, std::size_t depth, bool comma = false) {
    const std::size_t n = depth * 2 + 1;
    if (n > 32) {
        put_long_new_line(out, depth, comma);
        return;
    }
    char* p = out.room(33);
    *p = ',';
    p += comma;
    // Written 32 bytes wide and cut to the indent's length: a move of a fixed size.
    std::memcpy(p, detail::line_and_indent, 32);
    out.commit(p + n);
}

// What comes before a member's value: a comma when `comma`, then in the pretty form (`depth` set) the
// line break and indent, then the quoted key and the colon (and a space in the pretty form). The key must
// need no escape, as the records' field names do not.
[[gnu::always_inline]] inline void put_member_key(Out& out, bool comma, const std::size_t* depth, std::string_view key) {
    const std::size_t n = depth ? *depth * 2 + 1 : 0;
    if (n > 32 || key.size() > 64) {
        if (depth) {
            put_new_line(out, *depth, comma);
        } else if (comma) {
            out.put(',');
        }
        out.put('"');
        out.put(key);
        out.put(depth ? std::string_view("\": ") : std::string_view("\":"));
        return;
    }
    char* p = out.room(1 + 32 + key.size() + 4);
    *p = ',';
    p += comma;
    if (depth) std::memcpy(p, detail::line_and_indent, 32);
    p += n;
    *p++ = '"';
    detail::copy_key_text(p, key.data(), key.size());
    p += key.size();
    *p++ = '"';
    *p++ = ':';
    if (depth) *p++ = ' ';
    out.commit(p);
}

// put_member_key with the key's text made beforehand: `quoted` holds `"key": `, of which the compact form
// takes all but the space. Copies of a fixed size, where a key's own length would cost a branch or a call.
template <std::size_t K>
[[gnu::always_inline]] inline void put_quoted_key(Out& out, bool comma, const std::size_t* depth,
                                                  const std::array<char, K>& quoted) {
    static_assert(K >= 4 && K <= 68);
    const std::size_t n = depth ? *depth * 2 + 1 : 0;
    if (n > 32) {
        put_member_key(out, comma, depth, std::string_view(quoted.data() + 1, K - 4));
        return;
    }
    char* p = out.room(1 + 32 + K);
    *p = ',';
    p += comma;
    if (depth) {
        std::memcpy(p, detail::line_and_indent, 32);
        p += n;
        std::memcpy(p, quoted.data(), K);
        p += K;
    } else {
        std::memcpy(p, quoted.data(), K - 1);
        p += K - 1;
    }
    out.commit(p);
}

// Appends a JSON string literal: quote and backslash escaped, \b \t \n \f \r, other controls as \u00xx,
// everything else (also "/" and non-ASCII) as its own bytes.
void write_string(std::string& out, std::string_view s);

// Appends the shortest text that reads back to the same double: 1.0, 0.00001, 1e+16, 1.5e-7, -0.0;
// NaN and infinities as null. Independent of the process locale.
void write_f64(std::string& out, double x);

void write_i64(std::string& out, std::int64_t v);
void write_u64(std::string& out, std::uint64_t v);

// Appends a value as compact JSON (no whitespace).
void write_value(std::string& out, const Value& v);
std::string to_compact(const Value& v);

// Appends a line break and the indent of `depth` levels of the pretty form, after a comma when `comma`.
void write_new_line(std::string& out, std::size_t depth, bool comma = false);

// Appends what comes before a member's value: a comma when `comma`, then in the pretty form (`depth` set)
// the line break and indent, then the quoted key and the colon (and a space in the pretty form). The key
// must need no escape, as the records' field names do not.
void write_member_key(std::string& out, bool comma, const std::size_t* depth, std::string_view key);

// Re-indents well-formed compact or spaced JSON text: two-space indent, `"key": value`, `[]` and `{}`
// when empty. Keys, order and value texts stay as they are.
std::string prettify(std::string_view json_text);
std::string to_pretty(const Value& v);
// Appends the pretty form of a value, as to_pretty() writes it.
void write_pretty(std::string& out, const Value& v);

}  // namespace corvane::json
