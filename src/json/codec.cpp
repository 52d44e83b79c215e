/*
 * Turns JSON into bool, double, string and range-checked integers, either from a parsed Value or
 * straight from a streaming Reader. A wrong kind gives "invalid type: X, expected Y"; an integer
 * out of range gives "invalid value: X, expected Y". Messages built on the Reader paths go through
 * r.error, while the Value paths return them unchanged.
 */
#include "json/codec.h"

#include <limits>

namespace corvane::json {

namespace {

std::string invalid_type(std::string_view found, std::string_view expected) {
    std::string out = "invalid type: ";
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    std::string out = "invalid value: ";
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}

// Checks an integer against [min, max]; gives it as int64 (values above int64 only when max allows,
// which the caller then reads through the u64 path).
bool in_range(const Value& v, std::int64_t min, std::uint64_t max, std::int64_t& out) {
    // Only Kind::integer passes; any other kind, unsigned_integer included, gives false.
    if (v.kind() == Kind::integer) {
        std::int64_t i = v.as_i64();
        if (i < min) return false;
        // Only non-negative values are compared with max, so a negative value is never cast to a
        // huge unsigned one. With min 0 and max 255, 300 fails here and −1 fails on the line
        // above.
        if (i >= 0 && static_cast<std::uint64_t>(i) > max) return false;
        out = i;
        return true;
    }
    return false;
}

}  // namespace

std::string type_error(const Value& found, std::string_view expected) {
    return invalid_type(describe(found), expected);
}

std::string type_error_at(Reader& r, std::string_view expected) {
    // Arrays and objects are named by kind without being read. Scalars are read so that the
    // message can describe the actual value found.
    switch (r.peek()) {
        case Next::array:
            return r.error(invalid_type("sequence", expected));
        case Next::object:
            return r.error(invalid_type("map", expected));
        case Next::null:
        case Next::boolean:
        case Next::number:
        case Next::string: {
            auto v = r.read_value();
            // If reading that scalar fails, its own error is returned instead of the type message.
            if (!v) return v.error();
            return r.error(type_error(*v, expected));
        }
        case Next::end:
            return r.error("EOF while parsing a value");
        case Next::invalid:
            return r.error("expected value");
    }
    return r.error("expected value");
}

Result<std::int64_t> int_from_value(const Value& v, std::int64_t min, std::uint64_t max,
                                    std::string_view name) {
    // A non-integer number such as 1.5 gets the type message; an integer outside [min, max] gets
    // the value message.
    if (!v.is_integer()) return fail(type_error(v, name));
    std::int64_t out = 0;
    if (!in_range(v, min, max, out)) return fail(invalid_value(describe(v), name));
    return out;
}

Result<std::int64_t> read_int(Reader& r, std::int64_t min, std::uint64_t max, std::string_view name) {
    if (r.peek() != Next::number) return fail(type_error_at(r, name));
    auto n = r.read_number();
    if (!n) return fail(std::move(n.error()));
    Value v = number_value(*n);
    // The same two checks as int_from_value, applied once the token has been read and turned into
    // a Value.
    if (!v.is_integer()) return fail(r.error(type_error(v, name)));
    std::int64_t out = 0;
    if (!in_range(v, min, max, out)) return fail(r.error(invalid_value(describe(v), name)));
    return out;
}

Result<std::uint64_t> u64_from_value(const Value& v) {
    // An unsigned value is taken as it is; a signed one only when non-negative, otherwise it is an
    // invalid value.
    if (v.kind() == Kind::unsigned_integer) return v.as_u64();
    if (v.kind() == Kind::integer) {
        std::int64_t i = v.as_i64();
        if (i < 0) return fail(invalid_value(describe(v), "u64"));
        return static_cast<std::uint64_t>(i);
    }
    return fail(type_error(v, "u64"));
}

Result<std::uint64_t> read_u64_value(Reader& r) {
    if (r.peek() != Next::number) return fail(type_error_at(r, "u64"));
    auto n = r.read_number();
    if (!n) return fail(std::move(n.error()));
    auto v = u64_from_value(number_value(*n));
    // The message from u64_from_value is passed through r.error, like the other Reader paths.
    if (!v) return fail(r.error(v.error()));
    return v;
}

Result<bool> Codec<bool>::read(Reader& r) {
    if (r.peek() != Next::boolean) return fail(type_error_at(r, expected));
    // Reached only when peek has confirmed a boolean, so read_bool sees the right token.
    return r.read_bool();
}

Result<bool> Codec<bool>::from_value(const Value& v) {
    if (!v.is_bool()) return fail(type_error(v, expected));
    return v.as_bool();
}

Result<double> Codec<double>::read(Reader& r) {
    if (r.peek() != Next::number) return fail(type_error_at(r, expected));
    auto n = r.read_number();
    if (!n) return fail(std::move(n.error()));
    // Any number, integer or not, is returned through as_double.
    return number_value(*n).as_double();
}

Result<double> Codec<double>::from_value(const Value& v) {
    if (!v.is_number()) return fail(type_error(v, expected));
    return v.as_double();
}

Result<std::string> Codec<std::string>::read(Reader& r) {
    if (r.peek() != Next::string) return fail(type_error_at(r, expected));
    // Reached only when peek has confirmed a string token.
    return r.read_string();
}

Result<std::string> Codec<std::string>::from_value(const Value& v) {
    if (!v.is_string()) return fail(type_error(v, expected));
    return v.as_string();
}

}  // namespace corvane::json
