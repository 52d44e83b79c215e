// A parsed JSON value that keeps what the text said: integers apart from floats, object members in
// text order, strings decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };

// A number as the text wrote it. Integers that fit int64 are `integer`; larger non-negative ones up to
// 2^64-1 are `unsigned_integer`; "-0", fractions, exponents and integers beyond 64 bits are `floating`.
struct Number {
    Kind kind = Kind::integer;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0.0;
};

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data(b) {}
    Value(int v) : data(std::int64_t{v}) {}
    Value(std::int64_t v) : data(v) {}
    Value(std::uint64_t v);  // kept as integer when it fits int64
    Value(double v) : data(v) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(std::string_view s) : data(std::string(s)) {}
    Value(Array a) : data(std::move(a)) {}
    Value(Object o) : data(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data.index()); }
    bool is_null() const { return kind() == Kind::null; }
    bool is_bool() const { return kind() == Kind::boolean; }
    bool is_integer() const { return kind() == Kind::integer || kind() == Kind::unsigned_integer; }
    bool is_number() const { return is_integer() || kind() == Kind::floating; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    // Each accessor throws std::bad_variant_access when the value is of another kind.
    bool as_bool() const { return std::get<bool>(data); }
    std::int64_t as_i64() const { return std::get<std::int64_t>(data); }
    // Only integers above the int64 range are `unsigned_integer`: smaller ones read with as_i64().
    std::uint64_t as_u64() const { return std::get<std::uint64_t>(data); }
    const std::string& as_string() const { return std::get<std::string>(data); }
    std::string& as_string() { return std::get<std::string>(data); }
    const Array& as_array() const { return std::get<Array>(data); }
    Array& as_array() { return std::get<Array>(data); }
    const Object& as_object() const { return std::get<Object>(data); }
    Object& as_object() { return std::get<Object>(data); }
    // Any number as a double (integers converted to the nearest double).
    double as_double() const;

    // The member of an object with this exact key, or null when absent or not an object.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);

    bool operator==(const Value&) const = default;

private:
    // The reader builds values in place.
    friend class Reader;

    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data;
};

// Builds a Value from a parsed Number.
Value number_value(const Number& n);

// A short description of a value for error texts: "integer `7`", "floating point `7.0`", "string \"7\"",
// "null", "a sequence", "a map", "boolean `true`".
std::string describe(const Value& v);
std::string describe(const Number& n);

}  // namespace corvane::json
