/*
 * Turns the fragments of the overlay pages into an OverlayDrawing, and an OverlayDrawing into
 * paint steps. overlay_page_drawing splits the fragment on colons and picks a sheet or the
 * identify card. zones_page_drawing percent-decodes the fragment and reads its JSON into boxes
 * given in percent. overlay_paint then lays out the drawing for the window's size and monitor DPI,
 * producing fill, box and text steps.
 */
#include "shell/overlay_drawing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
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
        // A '%' needs two more characters, so a trailing "%" or "%4" rejects the whole text.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // One escape gives one byte, so a multibyte character such as "%C3%A9" is rebuilt from its
        // two escapes.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // UTF-8 is checked only after every escape is joined, because a lone escaped byte of a
    // multibyte character is invalid on its own.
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
    // A sign or a dot with no digit around it, such as "+" or ".", is not a number.
    if (digits == 0) return std::nan("");
    // The exponent is taken only when a digit follows, so "1e" and "2e+" still parse as 1 and 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    // Only the part already scanned is handed to strtod, so " 0.5px" gives 0.5.
    return std::strtod(std::string(text.substr(start, i - start)).c_str(), nullptr);
}

std::uint8_t alpha_of(double level) {
    // The level becomes a byte, for example 0.5 * 255 = 127.5, which rounds to 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0, 1.0) * 255.0));
}

// The first `limit` characters (code points) of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n) {
        char32_t c = 0;
        const std::size_t used = decode_utf8_at(text, pos, c);
        // An undecodable byte still moves on by one, so the loop always ends and a bad byte counts
        // as one character.
        pos += used == 0 ? 1 : used;
    }
    return std::string(text.substr(0, std::min(pos, text.size())));
}

double percent_of(const json::Value& v) {
    // Number(v) of the page: a JSON number, anything else counts as 0 here.
    if (!v.is_number()) return 0;
    const double n = v.as_double();
    // NaN and infinities become 0, and other numbers are held to 0 to 100, so 150 gives 100.
    return std::isfinite(n) ? std::clamp(n, 0.0, 100.0) : 0;
}

constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Packs as 0x00BBGGRR, so rgb(0x7b, 0x86, 0xff) is 0x00ff867b.
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(b) << 16);
}

std::int32_t clamp32(std::int64_t v) {
    // Saturates instead of wrapping, so pixel sums computed in 64 bits stay in range.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

OverlayPaint fill_step(const platform::RectL& r, std::uint32_t colour) {
    OverlayPaint p;
    p.kind = OverlayPaint::Kind::fill;
    p.rect = r;
    p.colour = colour;
    return p;
}

OverlayPaint box_step(const platform::RectL& r, std::optional<std::uint32_t> fill, std::uint32_t border,
                      std::int32_t pen, std::int32_t corner) {
    OverlayPaint p;
    p.kind = OverlayPaint::Kind::box;
    p.rect = r;
    p.filled = fill.has_value();
    p.colour = fill.value_or(0);
    p.border = border;
    p.penWidth = pen;
    p.corner = corner;
    return p;
}

OverlayPaint text_step(const platform::RectL& r, std::string text, std::uint32_t colour, std::int32_t height,
                       std::int32_t weight) {
    OverlayPaint p;
    p.kind = OverlayPaint::Kind::text;
    p.rect = r;
    p.text = std::move(text);
    p.colour = colour;
    p.fontHeight = height;
    p.fontWeight = weight;
    return p;
}

// The identify card: the number large in the middle, the name on a dark pill below it (the page's
// 28 px name with 6 px by 18 px of padding, 8 px below the number).
void paint_card(std::vector<OverlayPaint>& out, const OverlayDrawing& d, std::int32_t w, std::int32_t h,
                std::uint32_t dpi) {
    // The key colour covers the window first, so only the number and the pill remain visible.
    out.push_back(fill_step({0, 0, w, h}, overlay_key_colour));
    // The number follows the window's smaller side. At 1920 x 1080 it is 1080 * 2 / 5 = 432 px,
    // and never below 8.
    const std::int32_t number_height = std::max(8, std::min(w, h) * 2 / 5);
    const std::int32_t name_height = scale_to_dpi(28, dpi);
    const std::int32_t gap = scale_to_dpi(8, dpi);
    const std::int32_t pad_y = scale_to_dpi(6, dpi), pad_x = scale_to_dpi(18, dpi);
    const std::int32_t pill_height = name_height + 2 * pad_y;
    // Centres the number, gap and pill as one block. At 96 DPI and 1080 px high: (1080 - 432 - 8 -
    // 40) / 2 = 300.
    const std::int32_t top = clamp32((std::int64_t{h} - number_height - gap - pill_height) / 2);
    out.push_back(text_step({0, top, w, clamp32(std::int64_t{top} + number_height)}, d.number,
                            rgb(0x7b, 0x86, 0xff), number_height, 700));
    // Without a name, no pill is drawn and the number stays where the block layout placed it.
    if (d.name.empty()) return;
    const std::int64_t pill_top = std::int64_t{top} + number_height + gap;
    // Without a measure of the text, 16 px a byte is about the width of this font's letters.
    const std::int64_t wanted =
        scale_to_dpi(clamp32(36 + 16 * static_cast<std::int64_t>(d.name.size())), dpi);
    // The pill is never wider than nine tenths of the window. For "DELL" at 96 DPI it is 36 + 16 *
    // 4 = 100 px.
    const std::int64_t pill_width = std::min<std::int64_t>(std::int64_t{w} * 9 / 10, wanted);
    const platform::RectL pill{clamp32((w - pill_width) / 2), clamp32(pill_top),
                               clamp32((w + pill_width) / 2), clamp32(pill_top + pill_height)};
    // A corner ellipse as tall as the pill makes both ends fully round.
    out.push_back(box_step(pill, rgb(15, 17, 23), rgb(15, 17, 23), 1, pill_height));
    // The name's rectangle is inset by the horizontal padding, so the text's ellipsis cut happens
    // inside the pill.
    out.push_back(text_step({pill.left + pad_x, pill.top, pill.right - pad_x, pill.bottom}, d.name,
                            rgb(0xff, 0xff, 0xff), name_height, 600));
}

platform::RectL percent_rect(const OverlayDrawing::Box& b, std::int32_t w, std::int32_t h) {
    // Percent of a side, rounded: 25 percent of 1920 gives 480.
    auto at = [](double percent, std::int32_t size) { return clamp32(std::llround(percent * size / 100.0)); };
    const std::int32_t x = at(b.x, w), y = at(b.y, h);
    // Width and height are added to the rounded origin, so adjacent boxes share their edges.
    return platform::RectL{x, y, clamp32(std::int64_t{x} + at(b.w, w)),
                           clamp32(std::int64_t{y} + at(b.h, h))};
}

// The drag-to-zone overlay: the split areas outlined, the zones as numbered tiles, the highlighted one
// brighter.
void paint_zones(std::vector<OverlayPaint>& out, const OverlayDrawing& d, std::int32_t w, std::int32_t h,
                 std::uint32_t dpi) {
    out.push_back(fill_step({0, 0, w, h}, overlay_key_colour));
    const std::int32_t thin = scale_to_dpi(2, dpi), thick = scale_to_dpi(4, dpi);
    for (const OverlayDrawing::Box& a : d.areas)
        out.push_back(box_step(percent_rect(a, w, h), std::nullopt, rgb(0xe0, 0xe0, 0xe0), thin,
                               scale_to_dpi(12, dpi)));
    const std::int32_t inset = scale_to_dpi(4, dpi), corner = scale_to_dpi(20, dpi);
    const std::int32_t font = scale_to_dpi(40, dpi);
    for (std::size_t i = 0; i < d.zones.size(); ++i) {
        // A highlight of -1 matches no index, so every tile then uses the plain colours.
        const bool hi = static_cast<int>(i) == d.highlight;
        platform::RectL r = percent_rect(d.zones[i], w, h);
        // Each tile shrinks by the inset on every side, leaving a gap between neighbouring zones.
        r = platform::RectL{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
        out.push_back(box_step(r, hi ? rgb(60, 130, 230) : rgb(28, 62, 110),
                               hi ? rgb(180, 215, 255) : rgb(120, 180, 255), hi ? thick : thin, corner));
        // Labels count from 1, while highlight counts from 0.
        out.push_back(text_step(r, std::to_string(i + 1), rgb(0xff, 0xff, 0xff), font, 600));
    }
}

OverlayDrawing::Box box_of(const json::Value& v) {
    OverlayDrawing::Box b;
    // A non-array gives a zero box. Missing entries stay 0 and entries past the fourth are
    // ignored.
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
    // At least one part is always pushed, even for an empty fragment, so parts[0] exists.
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
        // "dim:0.5" gives 128, "dim:2" is held to 0.95 and gives 242, and "dim:abc" parses as NaN,
        // so the alpha is 0.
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
        // The name starts after "identify:<part>:" in the untouched fragment, so colons inside the
        // name stay in it. With only two parts, the name is empty.
        const std::size_t name_start = parts.size() > 2 ? mode.size() + 1 + a.size() + 1 : fragment.size();
        rest = std::string(fragment.substr(std::min(name_start, fragment.size())));
        // If the name does not decode, the raw text is shown instead. "DELL%20U2720Q" becomes
        // "DELL U2720Q".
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
    // Every failure below returns a keyed drawing with no tiles, which paints only the key colour.
    if (!decoded) return d;
    auto value = json::parse(*decoded);
    if (!value || !value->is_object()) return d;
    const json::Value* zones = value->find("zones");
    if (!zones || !zones->is_array()) return d;
    // Areas are optional, but zones are required by the check above.
    if (const json::Value* areas = value->find("areas"); areas && areas->is_array())
        for (const json::Value& a : areas->as_array()) {
            if (d.areas.size() == 64) break;
            d.areas.push_back(box_of(a));
        }
    for (const json::Value& z : zones->as_array()) {
        if (d.zones.size() == 256) break;
        d.zones.push_back(box_of(z));
    }
    // Only a JSON integer from -1 to INT32_MAX is taken as the highlight. Anything else leaves -1.
    if (const json::Value* hi = value->find("hi"); hi && hi->kind() == json::Kind::integer &&
                                                    hi->as_i64() >= -1 && hi->as_i64() <= 0x7FFFFFFF)
        d.highlight = static_cast<int>(hi->as_i64());
    return d;
}

std::int32_t scale_to_dpi(std::int32_t length, std::uint32_t dpi) {
    const std::int64_t d = dpi == 0 ? 96 : dpi;
    // Adding 48 before dividing by 96 rounds halves up: 6 px at 120 DPI is (720 + 48) / 96 = 8.
    return clamp32((std::int64_t{length} * d + 48) / 96);
}

std::vector<OverlayPaint> overlay_paint(const OverlayDrawing& drawing, std::int32_t width,
                                        std::int32_t height, std::uint32_t dpi) {
    // A zero or negative size is raised to 1, so no step has an inverted rectangle.
    const std::int32_t w = std::max(width, 1), h = std::max(height, 1);
    std::vector<OverlayPaint> out;
    switch (drawing.kind) {
        case OverlayDrawing::Kind::sheet:
            // The sheet is drawn opaque black, and its visible darkness comes from the window's
            // alpha.
            out.push_back(fill_step({0, 0, w, h}, rgb(0, 0, 0)));
            break;
        case OverlayDrawing::Kind::card:
            paint_card(out, drawing, w, h, dpi);
            break;
        case OverlayDrawing::Kind::zones:
            paint_zones(out, drawing, w, h, dpi);
            break;
    }
    return out;
}

}  // namespace corvane::shell
