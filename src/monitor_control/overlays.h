// Full-monitor overlay windows, one per kind and monitor: dimming and black-out sheets, the identify
// card and the focus-fade sheet, all showing overlay.html with their mode in the address fragment. They
// keep no state of their own: an overlay is found again by its label in the shell's window table.
#pragma once

#include <string>
#include <string_view>

#include "automation/cheatsheet.h"
#include "display/monitor_info.h"
#include "result.h"

namespace corvane::monitor_control {

using SmallWindowOps = automation::SmallWindowOps;

enum class OverlayKind { dim, black, identify, fade };

inline constexpr std::string_view kOverlayTitle = "Tessaly overlay";
inline constexpr std::string_view kOverlayPage = "overlay.html";

// "dim", "black", "identify" or "fade".
std::string_view overlay_word(OverlayKind kind);
// The first 40 characters of the text with everything but ASCII letters, digits, "-" and "_" left out.
std::string sanitize_label_part(std::string_view text);
// "overlay-{word}-{sanitized monitor id}".
std::string overlay_label(OverlayKind kind, std::string_view monitor_id);
// Every byte but ASCII letters, digits and "-", "_", ".", "~" as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// "dim:" and min(0.9, level) with two decimals.
std::string dim_fragment(double level);
// "identify:{number}:{percent-encoded name}".
std::string identify_fragment(std::uint32_t number, std::string_view display_name);

// Opens the overlay of that kind on that monitor, or updates an open one (new fragment, placed again,
// shown). Fails only when a new window cannot be built: "Cannot create overlay: {}". Blocks 30 ms.
[[nodiscard]] Status show_overlay(const SmallWindowOps& windows, OverlayKind kind, const display::MonitorInfo& monitor,
                                  std::string_view fragment);
// Puts the window over the monitor's full rectangle, twice with 30 ms between; failures are ignored.
void place_overlay(const SmallWindowOps& windows, std::string_view label, const display::MonitorInfo& monitor);
// Destroys the overlay of that kind on that monitor when it is open.
void close_overlay(const SmallWindowOps& windows, OverlayKind kind, std::string_view monitor_id);
// Destroys every open overlay of that kind.
void close_overlays_of_kind(const SmallWindowOps& windows, OverlayKind kind);

}  // namespace corvane::monitor_control
