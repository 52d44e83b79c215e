#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvane::json {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!needs_escape(c)) continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += hex_digits[c >> 4];
                out += hex_digits[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void write_f64(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    if (x == 0.0) {
        out += std::signbit(x) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form, e.g. "-1.2345e-07"; then laid out by the exponent.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    (void)ec;
    const char* p = buf;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[32];
    int n = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    // The buffer is not terminated: read the exponent only up to `end`.
    int exponent = 0;
    const char* e = p + 1;
    if (e < end && *e == '+') ++e;
    std::from_chars(e, end, exponent);
    if (exponent >= -5 && exponent < 16) {
        if (exponent >= 0) {
            int int_digits = exponent + 1;
            for (int i = 0; i < int_digits; ++i)
                out += i < n ? digits[i] : '0';
            out += '.';
            if (n > int_digits)
                out.append(digits + int_digits, n - int_digits);
            else
                out += '0';
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, n);
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits + 1, n - 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    char exp_buf[8];
    auto [exp_end, exp_ec] = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, std::abs(exponent));
    (void)exp_ec;
    out.append(exp_buf, exp_end);
}

void write_i64(std::string& out, std::int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

void write_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

void write_value(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Kind::null:
            out += "null";
            break;
        case Kind::boolean:
            out += v.as_bool() ? "true" : "false";
            break;
        case Kind::integer:
            write_i64(out, std::get<std::int64_t>(v.data));
            break;
        case Kind::unsigned_integer:
            write_u64(out, std::get<std::uint64_t>(v.data));
            break;
        case Kind::floating:
            write_f64(out, std::get<double>(v.data));
            break;
        case Kind::string:
            write_string(out, v.as_string());
            break;
        case Kind::array: {
            out += '[';
            bool first = true;
            for (const Value& item : v.as_array()) {
                if (!first) out += ',';
                first = false;
                write_value(out, item);
            }
            out += ']';
            break;
        }
        case Kind::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.as_object()) {
                if (!first) out += ',';
                first = false;
                write_string(out, key);
                out += ':';
                write_value(out, item);
            }
            out += '}';
            break;
        }
    }
}

namespace {

// An upper-bound guess of the compact text's size, so that large documents are written into one allocation
// instead of a chain of doubling copies.
std::size_t estimated_size(const Value& v) {
    switch (v.kind()) {
        case Kind::string:
            return v.as_string().size() + v.as_string().size() / 8 + 2;
        case Kind::array: {
            std::size_t n = 2 + v.as_array().size();
            for (const Value& item : v.as_array())
                n += estimated_size(item);
            return n;
        }
        case Kind::object: {
            std::size_t n = 2 + v.as_object().size() * 4;
            for (const auto& [key, item] : v.as_object())
                n += key.size() + estimated_size(item);
            return n;
        }
        default:
            return 24;
    }
}

}  // namespace

std::string to_compact(const Value& v) {
    std::string out;
    if (v.is_array() || v.is_object()) out.reserve(estimated_size(v));
    write_value(out, v);
    return out;
}

std::string prettify(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    int indent = 0;
    auto newline = [&] {
        out += '\n';
        out.append(static_cast<std::size_t>(indent) * 2, ' ');
    };
    auto next_significant = [&](std::size_t i) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t'))
            ++i;
        return i;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case ' ':
            case '\n':
            case '\r':
            case '\t':
                break;
            case '"': {
                std::size_t start = i++;
                for (;;) {
                    i = text.find_first_of("\"\\", i);
                    if (i == std::string_view::npos) {
                        i = text.size();
                        break;
                    }
                    if (text[i] == '"') break;
                    i += 2;
                }
                out.append(text.substr(start, i - start + 1));
                break;
            }
            case '{':
            case '[': {
                std::size_t j = next_significant(i + 1);
                char close = c == '{' ? '}' : ']';
                if (j < text.size() && text[j] == close) {
                    out += c;
                    out += close;
                    i = j;
                } else {
                    out += c;
                    ++indent;
                    newline();
                }
                break;
            }
            case '}':
            case ']':
                --indent;
                newline();
                out += c;
                break;
            case ',':
                out += ',';
                newline();
                break;
            case ':':
                out += ": ";
                break;
            default: {
                // Numbers and literals: copy the whole run at once.
                std::size_t end = text.find_first_of(" \n\r\t,:]}", i);
                if (end == std::string_view::npos) end = text.size();
                out.append(text.substr(i, end - i));
                i = end - 1;
            }
        }
    }
    return out;
}

std::string to_pretty(const Value& v) {
    return prettify(to_compact(v));
}

}  // namespace corvane::json
