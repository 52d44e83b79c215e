#include "shell/overlay_drawing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "json/reader.h"
#include "text/unicode.h"

namespace corvane::shell {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// decodeURIComponent: none for a malformed escape or bytes that are not UTF-8.
std::optional<std::string> uri_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!valid_utf8(out)) return std::nullopt;
    return out;
}

// parseFloat: the longest decimal number at the start (after white space), NaN when there is none.
double parse_float(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nan("");
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    return std::strtod(std::string(text.substr(start, i - start)).c_str(), nullptr);
}

std::uint8_t alpha_of(double level) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0, 1.0) * 255.0));
}

// The first `limit` characters (code points) of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n) {
        char32_t c = 0;
        const std::size_t used = decode_utf8_at(text, pos, c);
        pos += used == 0 ? 1 : used;
    }
    return std::string(text.substr(0, std::min(pos, text.size())));
}

double percent_of(const json::Value& v) {
    // Number(v) of the page: a JSON number, anything else counts as 0 here.
    if (!v.is_number()) return 0;
    const double n = v.as_double();
    return std::isfinite(n) ? std::clamp(n, 0.0, 100.0) : 0;
}

OverlayDrawing::Box box_of(const json::Value& v) {
    OverlayDrawing::Box b;
    if (!v.is_array()) return b;
    const auto& a = v.as_array();
    double* fields[] = {&b.x, &b.y, &b.w, &b.h};
    for (std::size_t i = 0; i < 4 && i < a.size(); ++i)
        *fields[i] = percent_of(a[i]);
    return b;
}

}  // namespace

OverlayDrawing overlay_page_drawing(std::string_view fragment, const OverlayDrawing& previous) {
    if (fragment.starts_with('#')) fragment.remove_prefix(1);
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = fragment.find(':', start);
        parts.push_back(fragment.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    const std::string_view mode = parts[0];
    const std::string_view a = parts.size() > 1 ? parts[1] : std::string_view();
    OverlayDrawing d;
    d.kind = OverlayDrawing::Kind::sheet;
    if (mode == "dim") {
        double level = parse_float(a);
        if (!std::isfinite(level)) level = 0;
        d.alpha = alpha_of(std::clamp(level, 0.0, 0.95));
    } else if (mode == "black") {
        d.alpha = 255;
    } else if (mode == "identify") {
        d.kind = OverlayDrawing::Kind::card;
        d.alpha = 255;
        d.keyed = true;
        std::size_t digits = 0;
        while (digits < a.size() && a[digits] >= '0' && a[digits] <= '9') ++digits;
        std::string_view number = a.substr(0, digits);
        while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
        d.number = number.empty() || number == "0" ? "?" : std::string(number);
        std::string rest;
        const std::size_t name_start = parts.size() > 2 ? mode.size() + 1 + a.size() + 1 : fragment.size();
        rest = std::string(fragment.substr(std::min(name_start, fragment.size())));
        auto decoded = uri_decode(rest);
        d.name = first_characters(decoded ? *decoded : rest, 80);
    } else {
        // The page hides its card and keeps the background it had.
        d.alpha = previous.kind == OverlayDrawing::Kind::sheet ? previous.alpha : 0;
    }
    return d;
}

OverlayDrawing zones_page_drawing(std::string_view fragment) {
    OverlayDrawing d;
    d.kind = OverlayDrawing::Kind::zones;
    d.keyed = true;
    d.alpha = 255;
    if (fragment.starts_with('#')) fragment.remove_prefix(1);
    auto decoded = uri_decode(fragment);
    if (!decoded) return d;
    auto value = json::parse(*decoded);
    if (!value || !value->is_object()) return d;
    const json::Value* zones = value->find("zones");
    if (!zones || !zones->is_array()) return d;
    if (const json::Value* areas = value->find("areas"); areas && areas->is_array())
        for (const json::Value& a : areas->as_array()) {
            if (d.areas.size() == 64) break;
            d.areas.push_back(box_of(a));
        }
    for (const json::Value& z : zones->as_array()) {
        if (d.zones.size() == 256) break;
        d.zones.push_back(box_of(z));
    }
    if (const json::Value* hi = value->find("hi"); hi && hi->kind() == json::Kind::integer &&
                                                    hi->as_i64() >= -1 && hi->as_i64() <= 0x7FFFFFFF)
        d.highlight = static_cast<int>(hi->as_i64());
    return d;
}

}  // namespace corvane::shell
