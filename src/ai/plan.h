// The plan records of the AI assistant: what a model proposes and the page sends back (Plan, Step,
// Target, PlanRule, Frac) with their one reader, the checked plan that validation gives with its compact
// writer, the fixed lists of step kinds, window actions, rule triggers and rule actions, and the id rule
// of the zone layouts that plans create.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "result.h"
#include "settings/geometry.h"
#include "settings/record.h"

namespace corvane::ai {

// A rectangle in fractions of a monitor's work area.
struct Frac {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool operator==(const Frac&) const = default;
};

struct Target {
    std::optional<std::string> exe;
    std::optional<std::string> titleContains;
    std::optional<std::int64_t> hwnd;
    bool operator==(const Target&) const = default;
};

struct PlanRule {
    std::string trigger;
    std::optional<std::string> exe;
    std::string action;
    std::optional<std::string> arg;
    bool operator==(const PlanRule&) const = default;
};

struct Step {
    std::string kind;
    std::optional<double> monitor;
    std::optional<Target> target;
    std::optional<Frac> rect;
    std::optional<std::string> action;
    std::optional<double> value;
    std::optional<std::string> name;
    std::optional<PlanRule> rule;
    std::optional<std::string> text;
    std::optional<std::vector<Frac>> zones;
    bool operator==(const Step&) const = default;
};

struct Plan {
    std::string kind;
    std::string summary;
    std::vector<Step> steps;
    bool operator==(const Plan&) const = default;
};

struct StepError {
    std::string code;
    std::string detail;
    bool operator==(const StepError&) const = default;
};

// A step as validation left it: its members normalised, its verdict, and the window it resolved to.
struct CheckedStep {
    Step step;
    bool ok = false;
    std::optional<StepError> error;
    std::optional<std::int64_t> hwnd;
    std::optional<std::string> exe;
    bool operator==(const CheckedStep&) const = default;
};

// Where the plan would move one window: `from` now, `to` after the plan, in virtual-screen pixels.
struct PreviewEntry {
    std::int64_t hwnd = 0;
    std::string exe;
    settings::Rect from;
    settings::Rect to;
    bool minimized = false;
    bool operator==(const PreviewEntry&) const = default;
};

struct CheckedPlan {
    std::string kind;
    std::string summary;
    std::vector<CheckedStep> steps;
    bool valid = true;
    std::vector<PreviewEntry> preview;
    bool operator==(const CheckedPlan&) const = default;
};

// The fifteen step kinds, in the order validation lists them.
inline constexpr std::array<std::string_view, 15> kStepKinds{
    "windowAction",        "moveWindow",           "placeWindow",      "applyZoneLayout",
    "setBrightness",       "setDim",               "focusFade",        "blackout",
    "applyDisplayProfile", "restoreWindowProfile", "saveWindowProfile", "addRule",
    "setZoneLayoutForMonitor", "minimizeWindow",   "notice"};

// The action ids a plan may run as window actions and rule actions: every action of the action table
// but openApp, openPalette, cursorLock, toggleMonitorOff, showHotkeys and monitorSwitcher, in table order.
inline constexpr std::array<std::string_view, 36> kAiWindowActions{
    "moveNextMonitor",   "movePrevMonitor",    "maximizeSpan",      "maximize",
    "minimize",          "center",             "snapLeft",          "snapRight",
    "snapTop",           "snapBottom",         "snapTopLeft",       "snapTopRight",
    "snapBottomLeft",    "snapBottomRight",    "snapLeftThird",     "snapCenterThird",
    "snapRightThird",    "snapLeftTwoThirds",  "snapRightTwoThirds", "zoneNext",
    "zonePrev",          "toggleTopmost",      "gatherWindows",     "minimizeOthersOnMonitor",
    "cursorNextMonitor", "identifyMonitors",   "toggleFocusFade",   "blackoutOthers",
    "brightnessUp",      "brightnessDown",     "nextWallpaper",     "swapMonitorWindows",
    "resetDimming",      "brightnessPanel",    "desktopIconsSave",  "desktopIconsRestore"};

// Window actions that run without a target window.
inline constexpr std::array<std::string_view, 8> kNoTargetActions{
    "gatherWindows",  "cursorNextMonitor", "identifyMonitors", "toggleFocusFade",
    "blackoutOthers", "brightnessUp",      "brightnessDown",   "nextWallpaper"};

inline constexpr std::array<std::string_view, 5> kRuleTriggers{"monitorConnected", "monitorDisconnected",
                                                               "appFocused", "appStarted", "startup"};

// The rule actions a plan may add: these five, then the window actions.
inline constexpr std::array<std::string_view, 5> kRuleOwnActions{
    "applyDisplayProfile", "restoreWindowLayout", "moveToMonitor", "setBrightness", "applyZoneLayout"};

bool is_step_kind(std::string_view kind);
bool is_ai_window_action(std::string_view id);
bool is_no_target_action(std::string_view id);
bool is_rule_trigger(std::string_view trigger);
bool is_rule_action(std::string_view action);
// The rule actions in order: the five of the rules, then the 36 window actions.
std::vector<std::string_view> rule_action_choices();

// Reads a plan from a parsed value (the page's argument, a model's answer). An object is read key by key
// (unknown keys skipped); an array of the member values in declaration order is read too. A member of
// the wrong JSON type, or null where a text, list or rectangle member needs a value, makes the whole plan
// unreadable; the error is the JSON reader's description.
[[nodiscard]] Result<Plan> read_plan(const json::Value& value);
// The same from JSON text, where a key repeated in one object also makes the plan unreadable.
[[nodiscard]] Result<Plan> read_plan_text(std::string_view text);

// The checked plan as compact JSON: keys in record order, absent members left out, fractional members as
// floating-point numbers (null when not finite).
std::string write_checked_plan(const CheckedPlan& plan);

// "ai-" and a slug of the name: fully lower-cased, every character but ASCII letters and digits a
// separator, empty pieces dropped, at most 40 characters; "ai-layout" when nothing is left.
std::string make_ai_layout_id(std::string_view name);

}  // namespace corvane::ai

namespace corvane::json {
// The window handle of a target: only a number written as an integer, in the signed 64-bit range.
template <>
struct Codec<std::int64_t> {
    static constexpr std::string_view expected = "i64";
    using Impl = IntCodec<std::int64_t, INT64_MIN, 9223372036854775807u>;
    static Result<std::int64_t> read(Reader& r) { return Impl::read(r, expected); }
    static Result<std::int64_t> from_value(const Value& v) { return Impl::from_value(v, expected); }
    static void write(std::string& out, std::int64_t v) { write_i64(out, v); }
};
template <>
struct Codec<ai::Frac> : settings::RecordCodec<ai::Frac> {
    static constexpr std::string_view expected = "struct Frac";
};
template <>
struct Codec<ai::Target> : settings::RecordCodec<ai::Target> {
    static constexpr std::string_view expected = "struct Target";
};
template <>
struct Codec<ai::PlanRule> : settings::RecordCodec<ai::PlanRule> {
    static constexpr std::string_view expected = "struct PlanRule";
};
template <>
struct Codec<ai::Step> : settings::RecordCodec<ai::Step> {
    static constexpr std::string_view expected = "struct Step";
};
template <>
struct Codec<ai::Plan> : settings::RecordCodec<ai::Plan> {
    static constexpr std::string_view expected = "struct Plan";
};
}  // namespace corvane::json

namespace corvane::settings {
extern template struct RecordCodec<ai::Frac>;
extern template struct RecordCodec<ai::Target>;
extern template struct RecordCodec<ai::PlanRule>;
extern template struct RecordCodec<ai::Step>;
extern template struct RecordCodec<ai::Plan>;
}  // namespace corvane::settings
