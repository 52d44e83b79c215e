// Desktop icon layouts at work: capturing the live desktop as a layout (per monitor, relative to the work
// area), saving it under a name, putting a layout back on the current monitors, choosing the layout a
// restore uses, sorting one monitor's icons into columns, and the status, deletion and options of the
// icons page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop_icons.h"
#include "desktop/desktop_icons_com.h"
#include "display/monitor_info.h"
#include "json/value.h"
#include "result.h"

namespace corvane::desktop {

struct IconArrangeResult {
    std::uint32_t moved = 0;
    std::uint32_t missing = 0;
    bool autoArrange = false;
    bool operator==(const IconArrangeResult&) const = default;
};

struct IconLayoutSummary {
    std::string name;
    std::string createdAt;
    std::uint32_t icons = 0;
    bool thisSetup = false;
    bool operator==(const IconLayoutSummary&) const = default;
};

json::Value arrange_result_value(const IconArrangeResult& r);
json::Value summary_value(const IconLayoutSummary& s);

// The monitor an icon at (x, y) belongs to: the first whose rectangle holds the icon's centre, else the
// one whose work area is nearest (the earlier on a tie); none without monitors.
const display::MonitorInfo* icon_monitor_for_point(std::span<const display::MonitorInfo> monitors, std::int32_t x,
                                                   std::int32_t y, std::int32_t spacingX, std::int32_t spacingY);

IconLayout build_icon_layout(std::string name, std::string createdAt, std::string topology,
                             std::span<const display::MonitorInfo> monitors, std::span<const DesktopIcon> icons,
                             std::int32_t spacingX, std::int32_t spacingY);

// Puts the new layout first, replacing layouts of the same name in ASCII case. Error: "You can keep up to
// 20 icon layouts" when the name is new and 20 are kept.
[[nodiscard]] Status add_named_layout(Store& store, IconLayout layout, std::string_view name);

// The moves that put a layout's icons back on the desktop as read (targets clamped into the work area of
// the icon's monitor, else the primary or first monitor; icons within 6 px stay), and how many of the
// layout's icons are not on the desktop.
struct IconPlan {
    std::vector<IconMove> moves;
    std::uint32_t missing = 0;
};
IconPlan plan_icon_layout(std::span<const SavedIcon> saved, const DesktopIconView& view,
                          std::span<const display::MonitorInfo> monitors);

[[nodiscard]] Result<IconLayoutSummary> save_icon_layout(DesktopIcons& icons, std::string_view name);
// The quick save, named "Quick {UTC date and time}".
[[nodiscard]] Result<IconLayoutSummary> save_desktop_icons_now(DesktopIcons& icons);
[[nodiscard]] Result<IconArrangeResult> apply_icon_layout(DesktopIcons& icons, std::span<const SavedIcon> saved);
// Chooses the locked layout, a layout of these monitors, the remembered one of these monitors, or the
// newest; error "No desktop icon layout saved yet".
[[nodiscard]] Result<IconArrangeResult> restore_desktop_icons(DesktopIcons& icons);
// The bodies of the actions desktopIconsSave and desktopIconsRestore: the quick save, and the restore,
// which fails with `Turn off "Auto arrange icons" on the desktop first` when the desktop arranges itself.
[[nodiscard]] Status save_icons_action(DesktopIcons& icons);
[[nodiscard]] Status restore_icons_action(DesktopIcons& icons);
// The named restore of the page; error "Icon layout not found".
[[nodiscard]] Result<IconArrangeResult> restore_named_icon_layout(DesktopIcons& icons, std::string_view name);

// Arrangement of one monitor's icons in columns.
struct ArrangeGrid {
    std::int32_t cellW = 16, cellH = 16;
    std::int32_t perColumn = 1;
    std::int32_t wx = 0, wy = 0, ww = 1, wh = 1;
};
ArrangeGrid arrange_grid(const display::MonitorInfo& monitor, std::int32_t spacingX, std::int32_t spacingY);
// The type key of an icon's key: "" for shell items ("::..."), "~" without an extension, "~ext" else.
std::string icon_type_key(std::string_view key);
// Sorts by name (lower-cased label, then key) or by type (type key, lower-cased label, key); stable.
void sort_icons(std::vector<DesktopIcon>& icons, bool by_type);
// The place of the i-th sorted icon.
platform::PointL arrange_point(const ArrangeGrid& grid, std::size_t i, bool right);
[[nodiscard]] Result<IconArrangeResult> arrange_icons(DesktopIcons& icons, std::string_view monitor,
                                                      std::string_view order, std::string_view side);

// The icons page's status (compact JSON with the keys in page order).
std::string icons_status(DesktopIcons& icons);
// Removes every layout of this name (trimmed; ASCII case); error "Icon layout not found".
[[nodiscard]] Status icons_delete(DesktopIcons& icons, std::string_view name);
// Applies the given options in the order lockLayout, lock, keep; errors "Icon layout not found", "Save an
// icon layout first", then the save's.
[[nodiscard]] Status apply_icon_options(Store& store, std::optional<bool> keep, std::optional<bool> lock,
                                        const std::optional<std::string>& lockLayout);
[[nodiscard]] Status icons_set_options(DesktopIcons& icons, std::optional<bool> keep, std::optional<bool> lock,
                                       const std::optional<std::string>& lockLayout);

}  // namespace corvane::desktop
