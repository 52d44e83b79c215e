/*
 * Creates, reuses, places and closes the shell's overlay windows, one per kind and monitor,
 * through the optional SmallWindowOps callbacks; an unset callback turns its step into a no-op.
 * Each window is named by a label built from the kind and a sanitized monitor id. That label lets
 * a later call find the window again and lets close_overlays_of_kind match it by prefix. What an
 * overlay shows is passed as a URL fragment, either at creation or through a location.hash script
 * when the window is reused.
 */
#include "monitor_control/overlays.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "json/writer.h"
#include "platform/clock.h"

namespace corvane::monitor_control {

namespace {

bool label_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string script_for_fragment(std::string_view fragment) {
    std::string script = "location.hash=";
    // The fragment is written as a JSON string literal, so quotes or backslashes in it cannot
    // break the script.
    json::write_string(script, fragment);
    return script;
}

}  // namespace

std::string_view overlay_word(OverlayKind kind) {
    switch (kind) {
        case OverlayKind::dim: return "dim";
        case OverlayKind::black: return "black";
        case OverlayKind::identify: return "identify";
        case OverlayKind::fade: return "fade";
    }
    return "dim";
}

std::string sanitize_label_part(std::string_view text) {
    std::string out;
    std::size_t chars = 0;
    // Counts characters rather than bytes, up to 40, and keeps only ASCII letters, digits, '-' and
    // '_'; e.g. \\.\DISPLAY1 gives DISPLAY1.
    for (std::size_t i = 0; i < text.size() && chars < 40; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A continuation byte belongs to the character before it.
        if ((c & 0xC0) == 0x80) continue;
        ++chars;
        if (label_char(c)) out += static_cast<char>(c);
    }
    return out;
}

std::string overlay_label(OverlayKind kind, std::string_view monitor_id) {
    return fmt::format("overlay-{}-{}", overlay_word(kind), sanitize_label_part(monitor_id));
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Every byte outside the unreserved set is escaped, so a space becomes %20 and each byte of a
    // multi-byte character gets its own %XX.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string dim_fragment(double level) {
    // Levels above 0.9 are capped, e.g. 0.95 gives dim:0.90.
    return fmt::format("dim:{:.2f}", std::min(0.9, level));
}

std::string identify_fragment(std::uint32_t number, std::string_view display_name) {
    return fmt::format("identify:{}:{}", number, percent_encode(display_name));
}

void place_overlay(const SmallWindowOps& windows, std::string_view label, const display::MonitorInfo& monitor) {
    if (!windows.set_frame) return;
    // Width and height are at least 1, so a monitor reported with zero size still gets a non-empty
    // frame.
    const std::int32_t w = std::max(monitor.width, 1);
    const std::int32_t h = std::max(monitor.height, 1);
    (void)windows.set_frame(label, monitor.x, monitor.y, w, h);
    // The first placement can land before the window knows its monitor's scale; the second one sticks.
    platform::sleep_for(std::chrono::milliseconds(30));
    (void)windows.set_frame(label, monitor.x, monitor.y, w, h);
}

Status show_overlay(const SmallWindowOps& windows, OverlayKind kind, const display::MonitorInfo& monitor,
                    std::string_view fragment) {
    const std::string label = overlay_label(kind, monitor.id);
    // An existing overlay is reused: its content changes through the hash, and it is placed and
    // shown again without opening a new window.
    if (windows.exists && windows.exists(label)) {
        if (windows.run_script) (void)windows.run_script(label, script_for_fragment(fragment));
        place_overlay(windows, label, monitor);
        if (windows.show) (void)windows.show(label);
        return {};
    }
    if (!windows.open) return fail("Cannot create overlay: no window host is running");
    automation::SmallWindowSpec spec;
    spec.label = label;
    spec.page = std::string(kOverlayPage);
    spec.fragment = std::string(fragment);
    spec.title = std::string(kOverlayTitle);
    spec.resizable = false;
    // The window stays hidden until place_overlay has moved it onto its monitor, and is shown only
    // after that.
    spec.visible = false;
    spec.transparent = true;
    spec.decorations = false;
    spec.onTop = true;
    spec.focusable = false;
    spec.clickThrough = false;
    spec.taskbarEntry = false;
    if (auto opened = windows.open(spec, {}); !opened) return fail(fmt::format("Cannot create overlay: {}", opened.error()));
    if (windows.ignore_cursor) (void)windows.ignore_cursor(label);
    place_overlay(windows, label, monitor);
    if (windows.show) (void)windows.show(label);
    // Results of the cursor, placement, show and on-top calls are ignored; only a failed open is
    // reported as an error.
    if (windows.set_on_top) (void)windows.set_on_top(label);
    return {};
}

void close_overlay(const SmallWindowOps& windows, OverlayKind kind, std::string_view monitor_id) {
    const std::string label = overlay_label(kind, monitor_id);
    if (windows.exists && windows.exists(label) && windows.destroy) (void)windows.destroy(label);
}

void close_overlays_of_kind(const SmallWindowOps& windows, OverlayKind kind) {
    if (!windows.labels || !windows.destroy) return;
    // The trailing dash limits the match to labels of exactly this kind word.
    const std::string prefix = fmt::format("overlay-{}-", overlay_word(kind));
    for (const std::string& label : windows.labels())
        if (label.starts_with(prefix)) (void)windows.destroy(label);
}

}  // namespace corvane::monitor_control
