// Compact and pretty JSON writers with the exact float and string forms the data files use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace corvane::json {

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
