#include "json/value.h"

#include <limits>

#include "json/writer.h"

namespace corvane::json {

Value::Value(std::uint64_t v) {
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        data = static_cast<std::int64_t>(v);
    } else {
        data = v;
    }
}

double Value::as_double() const {
    switch (kind()) {
        case Kind::integer:
            return static_cast<double>(std::get<std::int64_t>(data));
        case Kind::unsigned_integer:
            return static_cast<double>(std::get<std::uint64_t>(data));
        case Kind::floating:
            return std::get<double>(data);
        default:
            return 0.0;
    }
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& [k, v] : as_object()) {
        if (k == key) return &v;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

Value number_value(const Number& n) {
    switch (n.kind) {
        case Kind::integer:
            return Value(n.i);
        case Kind::unsigned_integer:
            return Value(n.u);
        default:
            return Value(n.f);
    }
}

std::string describe(const Value& v) {
    std::string out;
    switch (v.kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::integer:
            out = "integer `";
            write_i64(out, v.as_i64());
            return out + "`";
        case Kind::unsigned_integer:
            out = "integer `";
            write_u64(out, v.as_u64());
            return out + "`";
        case Kind::floating:
            out = "floating point `";
            write_f64(out, v.as_double());
            return out + "`";
        case Kind::string:
            out = "string ";
            write_string(out, v.as_string());
            return out;
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
    }
    return "value";
}

std::string describe(const Number& n) {
    return describe(number_value(n));
}

}  // namespace corvane::json
