/*
 * Builds the previews of a restore of a named profile without moving anything. plan_for_preview
 * copies the stored profile, reads the connected monitors and open windows, asks for launch
 * approvals when an approval callback is given, and plans with launching on. restore_plan_json
 * gives that plan item by item in full. preview_plan_json gives the preview sheet's reduced form:
 * monitor indices and work areas, per-program icons fetched once per program name, and row counts
 * grouped by preview_kind.
 */
#include "window_profiles/profile_preview.h"

#include <map>

#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "store/state.h"
#include "text/unicode.h"
#include "window_profiles/profile_lookup.h"
#include "window_profiles/windows_ops.h"

namespace corvane::window_profiles {

namespace {

// Program names are stripped of control characters and cut to this many scalars. The cleaned name
// is both the row's exe and the key of the icon map.
constexpr std::size_t kMaxProgramNameChars = 128;

json::Value rect_json(const settings::Rect& r) {
    return json::Object{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}};
}

// An absent rectangle becomes JSON null rather than an empty object.
json::Value rect_json(const std::optional<settings::Rect>& r) {
    return r ? rect_json(*r) : json::Value();
}

json::Value text_or_null(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

// Where the program's icon comes from: an open window of it, else an entry of the profile.
std::string icon_path(const PreviewInputs& in, std::string_view exe) {
    // Open windows are searched before profile entries, so a live program path wins over a saved
    // one. Names match ignoring ASCII case, candidates with an empty path are passed over, and the
    // result is empty when nothing matches.
    for (const WindowInfo& w : in.windows)
        if (!w.exePath.empty() && equals_ignore_ascii_case(w.exe, exe)) return w.exePath;
    for (const settings::ProfileEntry& e : in.profile.entries)
        if (!e.exePath.empty() && equals_ignore_ascii_case(e.exe, exe)) return e.exePath;
    return {};
}

}  // namespace

// A lookup error from find_window_profile_clone is passed on unchanged, before any monitor or
// window is read.
Result<PreviewInputs> plan_for_preview(store::AppState& state, const ApprovalOps& approvals, std::string_view name) {
    auto profile = find_window_profile_clone(state, name);
    if (!profile) return fail(profile.error());
    PreviewInputs in;
    in.profile = std::move(*profile);
    in.monitors = display::enumerate_monitors(display::monitor_numbering(state.published));
    in.windows = list_app_windows();
    PlanInputs inputs;
    // Without a launch_permissions callback launchAllowed stays empty, so every entry counts as
    // unapproved and launch-if-missing entries plan as "missing" with reason "notApproved".
    if (approvals.launch_permissions) inputs.launchAllowed = approvals.launch_permissions(in.profile);
    inputs.otherDesktopExes = exes_on_other_desktops();
    // Launching is always asked here, so approved entries with a known exePath and no live window
    // show the "launch" action.
    inputs.launch = true;
    in.plan = plan_restore(in.profile, in.windows, in.monitors, inputs);
    return in;
}

// Monitors and items keep plan order. Optional fields become null, and the size_t and uint32
// counters are written as unsigned 64-bit numbers.
json::Value restore_plan_json(const RestorePlan& plan) {
    json::Array monitors;
    for (const MonitorPlan& m : plan.monitors)
        monitors.push_back(json::Object{{"stableId", m.stableId}, {"name", m.name}, {"to", text_or_null(m.to)},
                                        {"how", m.how}});
    json::Array items;
    for (const PlanItem& i : plan.items) {
        items.push_back(json::Object{
            {"entry", static_cast<std::uint64_t>(i.entry)},
            {"matchedHwnd", i.matchedHwnd ? json::Value(*i.matchedHwnd) : json::Value()},
            {"title", i.title},
            {"exe", i.exe},
            {"savedMonitor", i.savedMonitor},
            {"fromMonitor", text_or_null(i.fromMonitor)},
            {"toMonitor", text_or_null(i.toMonitor)},
            {"fromRect", rect_json(i.fromRect)},
            {"toRect", rect_json(i.toRect)},
            {"normalRect", rect_json(i.normalRect)},
            {"state", i.state},
            {"action", i.action},
            {"reason", i.reason},
            {"fallback", i.fallback},
            {"topmost", i.topmost},
            {"zOrder", static_cast<std::uint64_t>(i.zOrder)},
        });
    }
    return json::Object{{"fingerprint", plan.fingerprint},
                        {"sameTopology", plan.sameTopology},
                        {"monitors", std::move(monitors)},
                        {"items", std::move(items)}};
}

// The reason is checked before the action, so a skip whose reason is "inPlace" counts as
// "inPlace". Every other skip ("disabled", "minimized", "otherDesktop") and any unknown action
// counts as "skip".
std::string_view preview_kind(const PlanItem& item) {
    if (item.reason == "inPlace") return "inPlace";
    if (item.action == "missing" || item.action == "launch" || item.action == "move") return item.action;
    return "skip";
}

json::Value preview_plan_json(const PreviewInputs& in, const IconSource& icon_of) {
    json::Array monitors;
    for (const display::MonitorInfo& m : in.monitors)
        monitors.push_back(json::Object{{"index", static_cast<std::uint64_t>(m.index)},
                                        {"name", m.name},
                                        {"primary", m.primary},
                                        {"rect", rect_json(settings::Rect{m.x, m.y, m.width, m.height})},
                                        {"work", rect_json(work_area_of(m))}});
    // All five kinds are seeded at zero so each appears in the output even with no rows; std::map
    // keeps both counts and icons in key order.
    std::map<std::string, std::uint64_t> counts{{"inPlace", 0}, {"launch", 0}, {"missing", 0}, {"move", 0}, {"skip", 0}};
    std::map<std::string, std::string> icons;
    json::Array rows;
    for (const PlanItem& item : in.plan.items) {
        ++counts[std::string(preview_kind(item))];
        const std::string exe(take_scalars(remove_control_chars(item.exe), kMaxProgramNameChars));
        // Each distinct non-empty name is looked up once; an empty cleaned name gets no icon entry
        // at all.
        if (!exe.empty() && !icons.contains(exe)) {
            const std::string path = icon_path(in, exe);
            // The icon is the empty text when no path was found or no icon source was given.
            icons.emplace(exe, path.empty() || !icon_of ? std::string() : icon_of(path));
        }
        // The target is the connected monitor whose id equals the item's toMonitor; the loop does
        // not stop, so with repeated ids the last one wins.
        const display::MonitorInfo* target = nullptr;
        if (item.toMonitor)
            for (const display::MonitorInfo& m : in.monitors)
                if (m.id == *item.toMonitor) target = &m;
        // A maximized item is drawn over its target's work area rather than its mapped rect;
        // without a found target, toRect is used, which may be null.
        const json::Value to =
            item.state == "maximized" && target ? rect_json(work_area_of(*target)) : rect_json(item.toRect);
        rows.push_back(json::Object{
            {"entry", static_cast<std::uint64_t>(item.entry)},
            {"exe", exe},
            {"action", item.action},
            {"reason", item.reason},
            {"state", item.state},
            {"from", rect_json(item.fromRect)},
            {"to", to},
            {"toMonitor", static_cast<std::uint64_t>(target ? target->index : 0)},
            {"fallback", item.fallback},
            {"zOrder", static_cast<std::uint64_t>(item.zOrder)},
        });
    }
    json::Object icon_object;
    for (auto& [exe, icon] : icons) icon_object.emplace_back(exe, std::move(icon));
    json::Object count_object;
    for (auto& [kind, n] : counts) count_object.emplace_back(kind, n);
    return json::Object{{"name", in.profile.name},
                        {"sameTopology", in.plan.sameTopology},
                        {"monitors", std::move(monitors)},
                        {"windows", std::move(rows)},
                        {"icons", std::move(icon_object)},
                        {"counts", std::move(count_object)}};
}

}  // namespace corvane::window_profiles
