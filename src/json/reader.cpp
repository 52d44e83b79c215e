#include "json/reader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/writer.h"

namespace corvane::json {

namespace {

bool is_ws(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence starting at s[0] (a byte >= 0x80), or 0 when it is not one.
std::size_t utf8_sequence_length(const unsigned char* s, std::size_t avail) {
    unsigned char c = s[0];
    std::size_t len;
    std::uint32_t min;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (avail < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string Reader::error_at(std::string_view message, std::size_t offset) const {
    if (offset > text_.size()) offset = text_.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::string out(message);
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(offset - line_start + 1);
    return out;
}

std::string Reader::error(std::string_view message) const {
    return error_at(message, pos_);
}

std::string Reader::eof_or(std::string_view message) const {
    return pos_ >= text_.size() ? error("EOF while parsing a value") : error(message);
}

void Reader::skip_ws() {
    while (pos_ < text_.size() && is_ws(text_[pos_]))
        ++pos_;
}

Next Reader::peek() {
    skip_ws();
    if (pos_ >= text_.size()) return Next::end;
    switch (text_[pos_]) {
        case 'n':
            return Next::null;
        case 't':
        case 'f':
            return Next::boolean;
        case '"':
            return Next::string;
        case '[':
            return Next::array;
        case '{':
            return Next::object;
        case '-':
            return Next::number;
        default:
            return is_digit(text_[pos_]) ? Next::number : Next::invalid;
    }
}

Status Reader::enter() {
    if (depth_ >= max_depth) return fail(error("recursion limit exceeded"));
    ++depth_;
    ++pos_;
    first_ = true;
    return {};
}

void Reader::leave() {
    --depth_;
    ++pos_;
    first_ = false;
}

Status Reader::begin_object() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '{') return fail(eof_or("expected `{`"));
    return enter();
}

Status Reader::begin_array() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '[') return fail(eof_or("expected `[`"));
    return enter();
}

Result<std::optional<std::string>> Reader::next_key() {
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing an object"));
    char c = text_[pos_];
    if (first_) {
        first_ = false;
        if (c == '}') {
            leave();
            return std::optional<std::string>{};
        }
    } else if (c == '}') {
        leave();
        return std::optional<std::string>{};
    } else if (c == ',') {
        ++pos_;
        skip_ws();
        if (pos_ >= text_.size()) return fail(error("EOF while parsing an object"));
        if (text_[pos_] == '}') return fail(error("trailing comma"));
        c = text_[pos_];
    } else {
        return fail(error("expected `,` or `}`"));
    }
    if (c != '"') return fail(error("key must be a string"));
    std::string key;
    if (auto s = scan_string(&key); !s) return fail(std::move(s.error()));
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing an object"));
    if (text_[pos_] != ':') return fail(error("expected `:`"));
    ++pos_;
    return std::optional<std::string>(std::move(key));
}

Result<bool> Reader::next_element() {
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a list"));
    char c = text_[pos_];
    if (first_) {
        first_ = false;
        if (c == ']') {
            leave();
            return false;
        }
        return true;
    }
    if (c == ']') {
        leave();
        return false;
    }
    if (c != ',') return fail(error("expected `,` or `]`"));
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a list"));
    if (text_[pos_] == ']') return fail(error("trailing comma"));
    return true;
}

Status Reader::expect_literal(std::string_view word) {
    for (char w : word) {
        if (pos_ >= text_.size()) return fail(error("EOF while parsing a value"));
        if (text_[pos_] != w) return fail(error("expected ident"));
        ++pos_;
    }
    return {};
}

Status Reader::read_null() {
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] != 'n') return fail(error("expected value"));
    return expect_literal("null");
}

Result<bool> Reader::read_bool() {
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == 't') {
        if (auto s = expect_literal("true"); !s) return fail(std::move(s.error()));
        return true;
    }
    if (pos_ < text_.size() && text_[pos_] == 'f') {
        if (auto s = expect_literal("false"); !s) return fail(std::move(s.error()));
        return false;
    }
    return fail(eof_or("expected value"));
}

Result<Number> Reader::read_number() {
    skip_ws();
    Number n;
    if (auto s = scan_number(&n); !s) return fail(std::move(s.error()));
    return n;
}

Result<std::string> Reader::read_string() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '"') return fail(eof_or("expected value"));
    std::string out;
    if (auto s = scan_string(&out); !s) return fail(std::move(s.error()));
    return out;
}

Status Reader::scan_number(Number* out) {
    const std::size_t start = pos_;
    const std::size_t size = text_.size();
    bool negative = false;
    if (pos_ < size && text_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ >= size) return fail(error("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return fail(error("invalid number"));
    const std::size_t int_start = pos_;
    if (text_[pos_] == '0') {
        ++pos_;
        if (pos_ < size && is_digit(text_[pos_])) return fail(error("invalid number"));
    } else {
        while (pos_ < size && is_digit(text_[pos_]))
            ++pos_;
    }
    const std::size_t int_end = pos_;
    bool is_float = false;
    if (pos_ < size && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= size) return fail(error("EOF while parsing a value"));
        if (!is_digit(text_[pos_])) return fail(error("invalid number"));
        while (pos_ < size && is_digit(text_[pos_]))
            ++pos_;
    }
    std::size_t exp_start = 0;
    if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= size) return fail(error("EOF while parsing a value"));
        if (!is_digit(text_[pos_])) return fail(error("invalid number"));
        exp_start = pos_;
        while (pos_ < size && is_digit(text_[pos_]))
            ++pos_;
    }
    if (!out) return {};

    if (!is_float) {
        // Integer text: exact 64-bit value when it fits, "-0" and wider values as floats.
        std::uint64_t magnitude = 0;
        bool overflow = false;
        for (std::size_t i = int_start; i < int_end; ++i) {
            unsigned digit = static_cast<unsigned>(text_[i] - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                overflow = true;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (!overflow) {
            if (!negative) {
                if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    out->kind = Kind::integer;
                    out->i = static_cast<std::int64_t>(magnitude);
                } else {
                    out->kind = Kind::unsigned_integer;
                    out->u = magnitude;
                }
                return {};
            }
            if (magnitude != 0 && magnitude <= static_cast<std::uint64_t>(1) << 63) {
                out->kind = Kind::integer;
                out->i = static_cast<std::int64_t>(0 - magnitude);
                return {};
            }
        }
    }

    double value = 0.0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        // Decide between underflow (reads as zero) and overflow (an error) from the decimal exponent.
        long long exponent = 0;
        if (exp_start) {
            bool exp_negative = text_[exp_start - 1] == '-';
            for (std::size_t i = exp_start; i < pos_ && exponent < 100000000; ++i) {
                exponent = exponent * 10 + (text_[i] - '0');
            }
            if (exp_negative) exponent = -exponent;
        }
        long long lead = 0;  // decimal exponent of the first non-zero digit, without the explicit exponent
        bool found = false;
        for (std::size_t i = int_start; i < int_end; ++i) {
            if (text_[i] != '0') {
                lead = static_cast<long long>(int_end - i) - 1;
                found = true;
                break;
            }
        }
        if (!found && int_end < pos_ && text_[int_end] == '.') {
            for (std::size_t i = int_end + 1; i < pos_ && is_digit(text_[i]); ++i) {
                if (text_[i] != '0') {
                    lead = -static_cast<long long>(i - int_end);
                    break;
                }
            }
        }
        if (lead + exponent < 0) {
            value = negative ? -0.0 : 0.0;
        } else {
            pos_ = start;
            return fail(error("number out of range"));
        }
    } else if (ec != std::errc() || ptr != last) {
        pos_ = start;
        return fail(error("invalid number"));
    }
    out->kind = Kind::floating;
    out->f = value;
    return {};
}

Status Reader::scan_string(std::string* out) {
    const std::size_t size = text_.size();
    const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
    ++pos_;  // opening quote
    for (;;) {
        // Copy the longest run that needs no attention.
        std::size_t run = pos_;
        while (run < size) {
            unsigned char c = data[run];
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++run;
        }
        if (out && run > pos_) out->append(text_.data() + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= size) return fail(error("EOF while parsing a string"));
        unsigned char c = data[pos_];
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c < 0x20) return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (c >= 0x80) {
            std::size_t len = utf8_sequence_length(data + pos_, size - pos_);
            if (len == 0) return fail(error("invalid UTF-8 in string"));
            if (out) out->append(text_.data() + pos_, len);
            pos_ += len;
            continue;
        }
        // Escape.
        ++pos_;
        if (pos_ >= size) return fail(error("EOF while parsing a string"));
        char e = text_[pos_++];
        switch (e) {
            case '"':
                if (out) *out += '"';
                break;
            case '\\':
                if (out) *out += '\\';
                break;
            case '/':
                if (out) *out += '/';
                break;
            case 'b':
                if (out) *out += '\b';
                break;
            case 'f':
                if (out) *out += '\f';
                break;
            case 'n':
                if (out) *out += '\n';
                break;
            case 'r':
                if (out) *out += '\r';
                break;
            case 't':
                if (out) *out += '\t';
                break;
            case 'u': {
                auto read_hex4 = [&](std::uint32_t& v) -> Status {
                    if (size - pos_ < 4) {
                        pos_ = size;
                        return fail(error("EOF while parsing a string"));
                    }
                    v = 0;
                    for (int i = 0; i < 4; ++i) {
                        int h = hex_value(text_[pos_]);
                        if (h < 0) return fail(error("invalid escape"));
                        v = v * 16 + static_cast<std::uint32_t>(h);
                        ++pos_;
                    }
                    return {};
                };
                std::uint32_t cp = 0;
                if (auto s = read_hex4(cp); !s) return s;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error("lone trailing surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (size - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                        return fail(error("lone leading surrogate in hex escape"));
                    }
                    pos_ += 2;
                    std::uint32_t low = 0;
                    if (auto s = read_hex4(low); !s) return s;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail(error("lone leading surrogate in hex escape"));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (out) append_utf8(*out, cp);
                break;
            }
            default:
                --pos_;
                return fail(error("invalid escape"));
        }
    }
}

Result<Value> Reader::parse_value() {
    switch (peek()) {
        case Next::null: {
            if (auto s = read_null(); !s) return fail(std::move(s.error()));
            return Value();
        }
        case Next::boolean: {
            auto b = read_bool();
            if (!b) return fail(std::move(b.error()));
            return Value(*b);
        }
        case Next::number: {
            Number n;
            if (auto s = scan_number(&n); !s) return fail(std::move(s.error()));
            return number_value(n);
        }
        case Next::string: {
            Value v{std::string()};
            if (auto s = scan_string(&v.as_string()); !s) return fail(std::move(s.error()));
            return v;
        }
        case Next::array: {
            if (auto s = enter(); !s) return fail(std::move(s.error()));
            // Elements gather on a stack shared by all levels, then move into a vector of the exact size:
            // one allocation per array instead of a chain of doubling copies.
            const std::size_t base = element_stack_.size();
            for (;;) {
                auto more = next_element();
                if (!more) return fail(std::move(more.error()));
                if (!*more) break;
                auto item = parse_value();
                if (!item) return item;
                element_stack_.push_back(std::move(*item));
            }
            Array items(std::make_move_iterator(element_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                        std::make_move_iterator(element_stack_.end()));
            element_stack_.resize(base);
            return Value(std::move(items));
        }
        case Next::object: {
            if (auto s = enter(); !s) return fail(std::move(s.error()));
            const std::size_t base = member_stack_.size();
            // A repeated key keeps its first place and its last value; large objects index their keys.
            std::unordered_map<std::string, std::size_t> index;
            for (;;) {
                auto key = next_key();
                if (!key) return fail(std::move(key.error()));
                if (!*key) break;
                auto item = parse_value();
                if (!item) return item;
                const std::size_t count = member_stack_.size() - base;
                std::size_t found = count;
                if (count <= 32) {
                    for (std::size_t i = 0; i < count; ++i) {
                        if (member_stack_[base + i].first == **key) {
                            found = i;
                            break;
                        }
                    }
                } else {
                    if (index.empty()) {
                        for (std::size_t i = 0; i < count; ++i) index.emplace(member_stack_[base + i].first, i);
                    }
                    auto it = index.find(**key);
                    if (it != index.end()) found = it->second;
                }
                if (found < count) {
                    member_stack_[base + found].second = std::move(*item);
                } else {
                    if (!index.empty()) index.emplace(**key, count);
                    member_stack_.emplace_back(std::move(**key), std::move(*item));
                }
            }
            Object members(std::make_move_iterator(member_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                           std::make_move_iterator(member_stack_.end()));
            member_stack_.resize(base);
            return Value(std::move(members));
        }
        case Next::end:
            return fail(error("EOF while parsing a value"));
        case Next::invalid:
            return fail(error("expected value"));
    }
    return fail(error("expected value"));
}

Result<Value> Reader::read_value() {
    auto v = parse_value();
    if (!v) {
        // After an error the scratch stacks may hold the pieces of the value that failed.
        element_stack_.clear();
        member_stack_.clear();
    }
    return v;
}

Status Reader::skip_value() {
    // Containers are tracked on a heap stack so that any depth can be scanned.
    std::vector<char> stack;
    const std::size_t size = text_.size();
    for (;;) {
        // A value is expected here.
        skip_ws();
        if (pos_ >= size) return fail(error("EOF while parsing a value"));
        char c = text_[pos_];
        bool opened = false;
        switch (c) {
            case '{':
            case '[': {
                ++pos_;
                skip_ws();
                if (pos_ >= size) {
                    return fail(error(c == '{' ? "EOF while parsing an object" : "EOF while parsing a list"));
                }
                char close = c == '{' ? '}' : ']';
                if (text_[pos_] == close) {
                    ++pos_;
                    break;
                }
                stack.push_back(c);
                opened = true;
                if (c == '{') {
                    if (text_[pos_] != '"') return fail(error("key must be a string"));
                    if (auto s = scan_string(nullptr); !s) return s;
                    skip_ws();
                    if (pos_ >= size) return fail(error("EOF while parsing an object"));
                    if (text_[pos_] != ':') return fail(error("expected `:`"));
                    ++pos_;
                }
                break;
            }
            case '"':
                if (auto s = scan_string(nullptr); !s) return s;
                break;
            case 'n':
                if (auto s = expect_literal("null"); !s) return s;
                break;
            case 't':
                if (auto s = expect_literal("true"); !s) return s;
                break;
            case 'f':
                if (auto s = expect_literal("false"); !s) return s;
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    if (auto s = scan_number(nullptr); !s) return s;
                } else {
                    return fail(error("expected value"));
                }
        }
        if (opened) continue;
        // After a complete value: close containers or move to the next member.
        for (;;) {
            if (stack.empty()) return {};
            skip_ws();
            const bool in_object = stack.back() == '{';
            if (pos_ >= size) {
                return fail(error(in_object ? "EOF while parsing an object" : "EOF while parsing a list"));
            }
            char d = text_[pos_];
            if (d == (in_object ? '}' : ']')) {
                ++pos_;
                stack.pop_back();
                continue;
            }
            if (d != ',') return fail(error(in_object ? "expected `,` or `}`" : "expected `,` or `]`"));
            ++pos_;
            skip_ws();
            if (pos_ >= size) {
                return fail(error(in_object ? "EOF while parsing an object" : "EOF while parsing a list"));
            }
            if (text_[pos_] == (in_object ? '}' : ']')) return fail(error("trailing comma"));
            if (in_object) {
                if (text_[pos_] != '"') return fail(error("key must be a string"));
                if (auto s = scan_string(nullptr); !s) return s;
                skip_ws();
                if (pos_ >= size) return fail(error("EOF while parsing an object"));
                if (text_[pos_] != ':') return fail(error("expected `:`"));
                ++pos_;
            }
            break;
        }
    }
}

Status Reader::finish() {
    skip_ws();
    if (pos_ < text_.size()) return fail(error("trailing characters"));
    return {};
}

Result<Value> parse(std::string_view text) {
    Reader r(text);
    auto v = r.read_value();
    if (!v) return v;
    if (auto s = r.finish(); !s) return fail(std::move(s.error()));
    return v;
}

}  // namespace corvane::json
