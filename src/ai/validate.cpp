/*
 * Checks a model-proposed plan step by step against a snapshot of the machine (AiWorld) and
 * refuses steps whose kind, fields or references do not hold. A PlanState is carried through the
 * plan so that each step sees what earlier accepted steps did: monitors blacked out, profiles
 * saved, layouts created and rules added. StepCheck::by_kind validates one step and records its
 * effects as pending. parse_plan_step commits those effects only when the step passes.
 * validate_plan runs every step, marks the plan valid only if all of them pass, and builds the
 * preview from all of them.
 */
#include "ai/validate.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "ai/preview.h"
#include "store/sanitize_text.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::ai {

namespace {

// The step kinds each plan kind may use. Any other plan kind gets the full kStepKinds list.
constexpr std::array<std::string_view, 8> kFocusKinds{"minimizeWindow", "placeWindow", "moveWindow", "windowAction",
                                                      "focusFade",      "setDim",      "blackout",   "notice"};
constexpr std::array<std::string_view, 2> kTriggerKinds{"addRule", "notice"};
constexpr std::array<std::string_view, 6> kOrganizeKinds{"placeWindow",     "moveWindow",   "minimizeWindow",
                                                         "applyZoneLayout", "windowAction", "notice"};
constexpr std::array<std::string_view, 6> kLayoutKinds{"setZoneLayoutForMonitor", "applyZoneLayout", "placeWindow",
                                                       "moveWindow", "saveWindowProfile", "notice"};

// Trims before cleaning, so the scalar cap counts only the text that is kept.
std::string trimmed_clean(std::string_view text, std::size_t max_chars) {
    return clean_text(trim_white_space(text), max_chars);
}

// An absent value stays absent. trim decides whether surrounding white space is removed before
// cleaning.
std::optional<std::string> clean_opt(const std::optional<std::string>& v, std::size_t max_chars, bool trim) {
    if (!v) return std::nullopt;
    return trim ? trimmed_clean(*v, max_chars) : clean_text(*v, max_chars);
}

// Cleans every free-text field once, before any check, so the checks, the returned step and the
// preview all see the same values. Names and titleContains keep their surrounding spaces here; the
// layout lookups and profile-name matching trim where they compare.
Step normalise(const Step& in) {
    Step s = in;
    s.kind = trimmed_clean(in.kind, 40);
    s.action = clean_opt(in.action, 64, true);
    s.name = clean_opt(in.name, 80, false);
    s.text = clean_opt(in.text, 400, true);
    if (s.target) {
        if (s.target->exe) s.target->exe = store::normalize_exe_name(*s.target->exe);
        s.target->titleContains = clean_opt(s.target->titleContains, 200, false);
    }
    if (s.rule) {
        s.rule->trigger = trimmed_clean(s.rule->trigger, 40);
        s.rule->action = trimmed_clean(s.rule->action, 64);
        // A rule exe or arg that cleans to nothing becomes absent, so an empty string is treated
        // like a missing field.
        if (s.rule->exe) {
            std::string exe = store::normalize_exe_name(*s.rule->exe);
            s.rule->exe = exe.empty() ? std::nullopt : std::optional<std::string>(std::move(exe));
        }
        if (s.rule->arg) {
            std::string arg = trimmed_clean(*s.rule->arg, 300);
            s.rule->arg = arg.empty() ? std::nullopt : std::optional<std::string>(std::move(arg));
        }
    }
    // Extra zones are cut off here, before new_layout counts them.
    if (s.zones && s.zones->size() > kMaxKeptZones) s.zones->resize(kMaxKeptZones);
    return s;
}

struct Failure {
    std::string code;
    std::string detail;
};

using Check = std::optional<Failure>;

// The detail text is cleaned and capped at kMaxDetailChars scalars.
Failure failure(std::string_view code, std::string_view detail) {
    return Failure{std::string(code), clean_text(detail, kMaxDetailChars)};
}

bool rect_valid(const Frac& r) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h)) return false;
    if (r.x < 0 || r.x > 1 || r.y < 0 || r.y > 1) return false;
    if (r.w < 0.05 || r.w > 1 || r.h < 0.05 || r.h > 1) return false;
    return r.x + r.w <= 1.001 && r.y + r.h <= 1.001;
}

// Profile names: the wanted name trimmed, list entries as they are, ASCII letters without case.
bool name_listed(std::string_view wanted, const std::vector<std::string>& list) {
    const std::string_view w = trim_white_space(wanted);
    return std::any_of(list.begin(), list.end(), [&](const std::string& n) { return equals_ignore_ascii_case(n, w); });
}

// Existing layouts match only by id. Layouts created earlier in this plan also match by name,
// ignoring ASCII case. The result is the layout's id.
std::optional<std::string> lookup_layout(std::string_view text, const AiWorld& world, const PlanState& state) {
    for (const auto& l : world.zoneLayouts)
        if (l.id == text) return l.id;
    for (const auto& c : state.createdLayouts)
        if (equals_ignore_ascii_case(c.name, text) || c.id == text) return c.id;
    return std::nullopt;
}

// Validates one step against the world and the carried state. The checks stop at the first
// failure. monitor and window are filled in as they resolve, and the pending changes reach the
// state only through commit.
struct StepCheck {
    const AiWorld& world;
    PlanState& state;
    const Step& step;
    const display::MonitorInfo* monitor = nullptr;
    const window_profiles::WindowInfo* window = nullptr;
    std::string checked_name;
    // Changes to the carried state, applied only when the step ends ok.
    std::optional<std::set<std::string>> blacked_out;
    std::optional<std::string> saved_profile;
    std::optional<CreatedLayout> created_layout;
    bool rule_added = false;

    // Fills in monitor for later checks such as blackout_on, which dereferences it.
    Check monitor_check() {
        if (!step.monitor) return failure("missingField", "monitor");
        monitor = world_monitor(world, step.monitor);
        if (!monitor) return failure("badMonitor", plain_number(*step.monitor));
        return std::nullopt;
    }

    // NaN or infinity counts as a missing value, not as a bad one.
    Check value_present() {
        if (!step.value || !std::isfinite(*step.value)) return failure("missingField", "value");
        return std::nullopt;
    }

    Check value_between(double lo, double hi) {
        if (auto f = value_present()) return f;
        if (*step.value < lo || *step.value > hi) return failure("badValue", plain_number(*step.value));
        return std::nullopt;
    }

    // A handle takes precedence over exe: it must name a window in the snapshot, and if an exe is
    // also given, the window's exe must match it ignoring ASCII case. Without a handle, the first
    // window in snapshot order is taken whose exe matches and whose lowercased title contains the
    // trimmed, lowercased titleContains. For example, exe "editor.exe" with titleContains " Notes
    // " finds a window titled "My Notes". An empty titleContains matches any window of that exe.
    Check target_resolution() {
        if (!step.target) return failure("missingField", "target");
        const Target& t = *step.target;
        const std::string exe = t.exe ? store::normalize_exe_name(*t.exe) : std::string();
        if (t.hwnd) {
            const std::string handle = std::to_string(*t.hwnd);
            auto it = std::find_if(world.windows.begin(), world.windows.end(), [&](const auto& w) {
                return static_cast<std::int64_t>(w.hwnd) == *t.hwnd;
            });
            if (it == world.windows.end()) return failure("noWindow", "hwnd " + handle);
            if (!exe.empty() && !equals_ignore_ascii_case(exe, it->exe))
                return failure("noWindow", "hwnd " + handle + " is not " + exe);
            window = &*it;
            return std::nullopt;
        }
        if (exe.empty()) return failure("missingField", "target.exe");
        std::string needle;
        if (t.titleContains) needle = to_lower_full(trim_white_space(*t.titleContains));
        for (const auto& w : world.windows) {
            if (!equals_ignore_ascii_case(w.exe, exe)) continue;
            if (!needle.empty() && to_lower_full(w.title).find(needle) == std::string::npos) continue;
            window = &w;
            return std::nullopt;
        }
        return failure("noWindow", exe);
    }

    // checked_name holds the result of validate_name, and the profile checks compare it instead of
    // the raw name.
    Check name_check() {
        if (!step.name) return failure("missingField", "name");
        auto valid = validate_name(*step.name);
        if (!valid) return failure("badName", *step.name);
        checked_name = *valid;
        return std::nullopt;
    }

    Check layout_by_name() {
        if (!step.name) return failure("missingField", "name");
        if (!lookup_layout(trim_white_space(*step.name), world, state)) return failure("noLayout", *step.name);
        return std::nullopt;
    }

    // Reached only when zones is non-empty. The zone count is checked first, then every rectangle,
    // and an empty or blank name becomes "AI layout". A layout whose derived id already exists
    // replaces that layout and needs no free slot. Otherwise the existing plus created layouts
    // must stay below kMaxZoneLayouts, so with one free slot one new layout passes and the next
    // one fails.
    Check new_layout() {
        const std::size_t count = step.zones->size();
        const std::string count_detail = fmt::format("{} zones", count);
        if (count > kMaxNewLayoutZones) return failure("badZones", count_detail);
        for (const Frac& z : *step.zones)
            if (!rect_valid(z)) return failure("badZones", count_detail);
        std::string name = step.name ? std::string(trim_white_space(*step.name)) : std::string();
        if (name.empty()) name = "AI layout";
        auto valid = validate_name(name);
        if (!valid) return failure("badName", name);
        const std::string id = make_ai_layout_id(*valid);
        const bool replaces = std::any_of(world.zoneLayouts.begin(), world.zoneLayouts.end(),
                                          [&](const settings::ZoneLayout& l) { return l.id == id; });
        if (!replaces && world.zoneLayouts.size() + state.createdLayouts.size() > kMaxZoneLayouts - 1)
            return failure("badZones", "too many zone layouts");
        created_layout = CreatedLayout{*valid, id};
        return std::nullopt;
    }

    // Works on a copy so the carried set is untouched until commit. Refuses a step that would
    // leave every monitor in the snapshot blacked out.
    Check blackout_on() {
        std::set<std::string> copy = state.blackedOut;
        copy.insert(monitor->stableId);
        const bool all = std::all_of(world.monitors.begin(), world.monitors.end(),
                                     [&](const display::MonitorInfo& m) { return copy.count(m.stableId) > 0; });
        if (all) return failure("allBlack", std::to_string(monitor->index));
        blacked_out = std::move(copy);
        return std::nullopt;
    }

    // Reads a monitor given in rule text: an optional '+', then ASCII digits only, read as a
    // 32-bit index. "+2" and "2" both give monitor 2. "-1", "2a", an empty part or a value too big
    // for 32 bits give nullptr.
    const display::MonitorInfo* rule_monitor(std::string_view text) const {
        const std::string_view t = trim_white_space(text);
        std::string_view digits = t;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        if (digits.empty()) return nullptr;
        for (char c : digits)
            if (!is_ascii_digit(static_cast<unsigned char>(c))) return nullptr;
        std::uint32_t n = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || ptr != digits.data() + digits.size()) return nullptr;
        for (const auto& m : world.monitors)
            if (m.index == n) return &m;
        return nullptr;
    }

    // Handles the sign by hand, because from_chars does not accept a leading '+'. It then requires
    // a digit or '.', so words such as inf and nan, and a second sign, are refused. The whole
    // remaining text must parse and fall in 0..100: " +55.5 " and "1e2" pass, while "-5" and "101"
    // do not.
    static bool brightness_value(std::string_view text) {
        std::string_view t = trim_white_space(text);
        if (t.empty()) return false;
        bool negative = false;
        if (t.front() == '+' || t.front() == '-') {
            negative = t.front() == '-';
            t.remove_prefix(1);
        }
        if (t.empty() || !(is_ascii_digit(static_cast<unsigned char>(t.front())) || t.front() == '.')) return false;
        double v = 0;
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
        if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return false;
        if (negative) v = -v;
        return v >= 0 && v <= 100;
    }

    // Checks the rule argument by action: moveToMonitor takes a monitor number, setBrightness
    // takes [monitor:]value such as "2:40", applyZoneLayout takes [monitor:]layout, and the two
    // profile actions take a profile name. Other actions get no argument check. Most argument
    // failures share one badRule error naming the action and the argument, but a bad monitor in
    // front of a layout reports badMonitor.
    Check rule_checks() {
        if (!step.rule) return failure("missingField", "rule");
        const PlanRule& r = *step.rule;
        if (!is_rule_trigger(r.trigger)) return failure("badRule", "trigger " + r.trigger);
        if (!is_rule_action(r.action)) return failure("badAction", r.action);
        // Triggers whose name starts with "app" need an exe.
        if (r.trigger.starts_with("app") && !r.exe) return failure("missingField", "rule.exe");
        const std::string arg(trim_white_space(r.arg.value_or(std::string())));
        if (count_scalars(arg) > kMaxRuleArgChars) return failure("tooLong", "rule.arg");
        const Failure refused = failure("badRule", r.action + " " + arg);
        if (r.action == "moveToMonitor") {
            if (!rule_monitor(arg)) return refused;
        } else if (r.action == "setBrightness") {
            std::string_view value = arg;
            if (auto colon = arg.find(':'); colon != std::string::npos) {
                if (!rule_monitor(std::string_view(arg).substr(0, colon))) return refused;
                value = std::string_view(arg).substr(colon + 1);
            }
            if (!brightness_value(value)) return refused;
        } else if (r.action == "applyZoneLayout") {
            std::string_view layout = arg;
            if (auto colon = arg.find(':'); colon != std::string::npos) {
                const std::string_view part = std::string_view(arg).substr(0, colon);
                if (!rule_monitor(part)) return failure("badMonitor", part);
                layout = std::string_view(arg).substr(colon + 1);
            }
            if (!lookup_layout(layout, world, state)) return refused;
        } else if (r.action == "applyDisplayProfile") {
            if (!name_listed(arg, world.displayProfiles)) return refused;
        } else if (r.action == "restoreWindowLayout") {
            if (!name_listed(arg, world.windowProfiles) && !name_listed(arg, state.savedProfiles)) return refused;
        }
        // Counts the rules already stored plus those accepted earlier in this plan. The total must
        // stay below kMaxRules.
        if (state.rulesAdded + world.ruleCount > kMaxRules - 1) return failure("badRule", "too many rules");
        rule_added = true;
        return std::nullopt;
    }

    // Dispatches on the step kind. Each kind's checks run in the order shown and the first failure
    // is reported, so a setDim step with an unknown monitor and a bad value reports badMonitor.
    Check by_kind() {
        const std::string& kind = step.kind;
        if (kind == "notice") {
            if (!step.text || trim_white_space(*step.text).empty()) return failure("missingField", "text");
            return std::nullopt;
        }
        if (kind == "setDim") {
            if (auto f = monitor_check()) return f;
            return value_between(0, 90);
        }
        if (kind == "setBrightness") {
            if (auto f = value_between(0, 100)) return f;
            // The monitor is checked only when one is given.
            if (step.monitor) return monitor_check();
            return std::nullopt;
        }
        if (kind == "focusFade") {
            if (auto f = value_present()) return f;
            const double v = *step.value;
            // Accepts 0 or 10..90: 5 and 95 are refused, while 0 and 10 pass.
            if (!(v == 0 || (v >= 10 && v <= 90))) return failure("badValue", plain_number(v));
            return std::nullopt;
        }
        if (kind == "blackout") {
            if (auto f = monitor_check()) return f;
            if (auto f = value_present()) return f;
            // A value of 0 lifts the blackout on this monitor, even if it was not blacked out. A
            // value of 1 turns the blackout on. Any other value is refused.
            if (*step.value == 0) {
                std::set<std::string> copy = state.blackedOut;
                copy.erase(monitor->stableId);
                blacked_out = std::move(copy);
                return std::nullopt;
            }
            if (*step.value == 1) return blackout_on();
            return failure("badValue", plain_number(*step.value));
        }
        if (kind == "moveWindow") {
            if (auto f = monitor_check()) return f;
            return target_resolution();
        }
        if (kind == "placeWindow") {
            if (auto f = monitor_check()) return f;
            if (!step.rect) return failure("missingField", "rect");
            const Frac& r = *step.rect;
            if (!rect_valid(r))
                return failure("badRect", fmt::format("{:.2f},{:.2f} {:.2f}\u00D7{:.2f}", r.x, r.y, r.w, r.h));
            return target_resolution();
        }
        if (kind == "windowAction") {
            if (!step.action) return failure("missingField", "action");
            if (!is_ai_window_action(*step.action)) return failure("badAction", *step.action);
            // Actions that need no window skip target resolution, so no hwnd is reported for them.
            if (is_no_target_action(*step.action)) return std::nullopt;
            return target_resolution();
        }
        if (kind == "minimizeWindow") return target_resolution();
        if (kind == "applyZoneLayout") {
            if (auto f = monitor_check()) return f;
            return layout_by_name();
        }
        if (kind == "setZoneLayoutForMonitor") {
            if (auto f = monitor_check()) return f;
            // Zones mean a new layout is defined by this step. Without zones, an existing or
            // earlier-created layout is looked up by name.
            if (step.zones && !step.zones->empty()) return new_layout();
            return layout_by_name();
        }
        if (kind == "saveWindowProfile") {
            if (auto f = name_check()) return f;
            // A profile saved earlier in the plan counts as existing, so the same name cannot be
            // saved twice in one plan.
            if (name_listed(checked_name, world.windowProfiles) || name_listed(checked_name, state.savedProfiles))
                return failure("exists", *step.name);
            saved_profile = checked_name;
            return std::nullopt;
        }
        if (kind == "restoreWindowProfile") {
            if (auto f = name_check()) return f;
            // Restoring a profile saved earlier in the same plan is accepted.
            if (!name_listed(checked_name, world.windowProfiles) && !name_listed(checked_name, state.savedProfiles))
                return failure("noProfile", *step.name);
            return std::nullopt;
        }
        if (kind == "applyDisplayProfile") {
            if (auto f = name_check()) return f;
            if (!name_listed(checked_name, world.displayProfiles)) return failure("noProfile", *step.name);
            return std::nullopt;
        }
        if (kind == "addRule") return rule_checks();
        // Reached only for kinds that is_step_kind accepts but that no branch above handles.
        return failure("unknownKind", kind);
    }

    // Runs only after by_kind has succeeded. A created layout whose id is already recorded is not
    // added again, so replacing the same layout twice keeps one entry.
    void commit() {
        if (blacked_out) state.blackedOut = std::move(*blacked_out);
        if (saved_profile) state.savedProfiles.push_back(*saved_profile);
        if (created_layout) {
            const bool known = std::any_of(state.createdLayouts.begin(), state.createdLayouts.end(),
                                           [&](const CreatedLayout& c) { return c.id == created_layout->id; });
            if (!known) state.createdLayouts.push_back(*created_layout);
        }
        if (rule_added) ++state.rulesAdded;
    }
};

}  // namespace

// Control characters are removed before the scalar cap, so they do not use up the allowance.
std::string clean_text(std::string_view text, std::size_t max_chars) {
    const std::string without = remove_control_chars(text);
    return std::string(take_scalars(without, max_chars));
}

// Gives the shortest fixed-notation text that reads back as the same double: 2.5 gives "2.5" and 3
// gives "3". The buffer is large enough for the largest finite double written out in full, about
// 309 digits.
std::string plain_number(double v) {
    char buf[400];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc()) return "null";
    return std::string(buf, ptr);
}

// A monitor number must be a finite whole number of at least 1 that matches an index. 2.0 finds
// monitor 2, while 1.5, 0 and NaN give nullptr.
const display::MonitorInfo* world_monitor(const AiWorld& world, std::optional<double> number) {
    if (!number || !std::isfinite(*number) || *number != std::floor(*number) || *number < 1) return nullptr;
    for (const auto& m : world.monitors)
        if (static_cast<double>(m.index) == *number) return &m;
    return nullptr;
}

std::vector<std::string_view> allowed_kinds_for(std::string_view plan_kind) {
    if (plan_kind == "focus") return {kFocusKinds.begin(), kFocusKinds.end()};
    if (plan_kind == "trigger") return {kTriggerKinds.begin(), kTriggerKinds.end()};
    if (plan_kind == "organize") return {kOrganizeKinds.begin(), kOrganizeKinds.end()};
    if (plan_kind == "layout") return {kLayoutKinds.begin(), kLayoutKinds.end()};
    return {kStepKinds.begin(), kStepKinds.end()};
}

// The step is normalised first, and the returned CheckedStep carries that cleaned copy. Unknown
// kinds, and kinds outside the plan's allowed list, are refused before by_kind runs. A refused
// step returns without commit, so later steps see an unchanged state. An accepted step commits its
// changes and reports the resolved window's hwnd and exe.
CheckedStep parse_plan_step(const Step& given, const AiWorld& world, const std::vector<std::string_view>& allowed,
                            PlanState& state) {
    CheckedStep out;
    out.step = normalise(given);
    const Step& step = out.step;
    Check verdict;
    StepCheck check{world, state, step, nullptr, nullptr, {}, {}, {}, {}, false};
    if (!is_step_kind(step.kind)) {
        verdict = failure("unknownKind", step.kind);
    } else if (std::find(allowed.begin(), allowed.end(), step.kind) == allowed.end()) {
        verdict = failure("notAllowed", step.kind);
    } else {
        verdict = check.by_kind();
    }
    if (verdict) {
        out.ok = false;
        out.error = StepError{verdict->code, verdict->detail};
        return out;
    }
    out.ok = true;
    check.commit();
    if (check.window) {
        out.hwnd = static_cast<std::int64_t>(check.window->hwnd);
        out.exe = check.window->exe;
    }
    return out;
}

// A plan with more than kMaxPlanSteps steps is refused whole. Otherwise every step is checked,
// even after a failure, so the caller sees all step errors at once. The state starts from the
// world's current blackouts, so allBlack counts monitors that are already black. compute_preview
// is given every checked step, including refused ones, and the kind and summary are cleaned before
// they are returned.
Result<CheckedPlan> validate_plan(const Plan& plan, const AiWorld& world) {
    if (plan.steps.size() > kMaxPlanSteps)
        return fail(fmt::format("The plan has {} steps; at most {} are allowed", plan.steps.size(), kMaxPlanSteps));
    const std::vector<std::string_view> allowed = allowed_kinds_for(plan.kind);
    PlanState state;
    state.blackedOut = world.blackedOut;
    CheckedPlan out;
    out.steps.reserve(plan.steps.size());
    for (const Step& step : plan.steps) out.steps.push_back(parse_plan_step(step, world, allowed, state));
    out.valid = std::all_of(out.steps.begin(), out.steps.end(), [](const CheckedStep& s) { return s.ok; });
    out.preview = compute_preview(out.steps, world);
    out.kind = clean_text(plan.kind, 20);
    out.summary = trimmed_clean(plan.summary, 600);
    return out;
}

}  // namespace corvane::ai
