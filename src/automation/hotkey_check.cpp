/*
 * Reports whether configured hotkeys can work by trying them against the global-shortcut facility.
 * collect_configured_hotkeys lists the hotkeys found in the settings. status_list marks each one
 * invalid, a duplicate of an earlier one, or the result of probe_hotkey, which checks whether this
 * program holds the combination and otherwise registers and releases it at once. hotkey_status may
 * rerun registration when a hotkey is free again, and probe_for_owner checks one candidate for the
 * hotkey_probe command.
 */
#include "automation/hotkey_check.h"

#include <fmt/format.h>

#include <map>

#include "automation/hotkey_text.h"
#include "automation/hotkeys.h"
#include "store/logging.h"
#include "text/unicode.h"

namespace corvane::automation {
namespace {

constexpr std::string_view kHotkeyCheckLog = "corvane_lib::hotkey_check";
constexpr std::string_view kCommands = "corvane_lib::commands13";
constexpr std::string_view kKinds[] = {"action", "profile", "input", "scene"};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The first `max` characters (code points) of a text.
std::string first_chars(std::string_view text, std::size_t max) {
    // Counts code points by the UTF-8 length of each lead byte, so "é" is one character of two
    // bytes. A stray byte counts as one character, and std::min keeps a sequence that is cut off
    // at the end inside the text.
    std::size_t count = 0, i = 0;
    while (i < text.size() && count < max) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        i = std::min(text.size(), i + len);
        ++count;
    }
    return std::string(text.substr(0, i));
}

void apply_probe(HotkeyStatus& s, const ProbeOutcome& p, bool in_probe) {
    switch (p.state) {
        case ProbeState::held: s.state = "ok"; break;
        // Free means nobody holds the combination. That is fine for a candidate being probed, but
        // for a configured hotkey it means this program does not hold its registration.
        case ProbeState::free: s.state = in_probe ? "ok" : "inactive"; break;
        case ProbeState::in_use: s.state = "inUse"; break;
        case ProbeState::invalid: s.state = "invalid"; break;
        case ProbeState::failed:
            s.state = "failed";
            // The facility's error text, cut to 200 code points.
            s.detail = first_chars(p.error, 200);
            break;
    }
}

std::vector<HotkeyStatus> status_list(AutomationState& a) {
    const auto configured = collect_configured_hotkeys(store::settings_snapshot(*a.state));
    std::map<std::string, const ConfiguredHotkey*> seen;
    std::vector<HotkeyStatus> out;
    // The first hotkey with a given match key is probed, and each later one is marked as a
    // duplicate of that first one without being probed. An accel that normalizes to empty is
    // invalid and takes no place in `seen`.
    for (const ConfiguredHotkey& c : configured) {
        HotkeyStatus s{c.kind, c.owner, c.accel, "", {}, {}, {}};
        if (normalize_hotkey_text(c.accel).empty()) {
            s.state = "invalid";
        } else if (auto it = seen.find(hotkey_match_key(c.accel)); it != seen.end()) {
            s.state = "duplicate";
            s.otherKind = it->second->kind;
            s.other = it->second->owner;
        } else {
            seen.emplace(hotkey_match_key(c.accel), &c);
            apply_probe(s, probe_hotkey(a, c.accel), false);
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

std::vector<ConfiguredHotkey> collect_configured_hotkeys(const settings::Settings& s) {
    std::vector<ConfiguredHotkey> out;
    auto add = [&out](const std::string& owner, std::string_view text, std::string_view kind) {
        std::string accel(trim_white_space(text));
        // Whitespace-only texts count as no hotkey.
        if (!accel.empty()) out.push_back({owner, std::move(accel), std::string(kind)});
    };
    for (const auto& [id, text] : s.hotkeys)
        add(id, text, "action");
    for (const auto& p : s.windowProfiles)
        add(p.name, p.hotkey, "profile");
    for (const auto& p : s.inputPresets)
        add(p.id, p.hotkey, "input");
    for (const auto& sc : s.scenes)
        add(sc.id, sc.hotkey, "scene");
    return out;
}

ProbeOutcome probe_hotkey(AutomationState& a, std::string_view text) {
    auto shortcut = parse_shortcut(text);
    // An unparsable text gives invalid with the parse error; a missing facility gives invalid with
    // an empty error.
    if (!shortcut || !a.shortcuts) return {ProbeState::invalid, shortcut ? "" : shortcut.error()};
    // Held across the check, the trial registration and the release, so other holders of
    // registered_mutex cannot interleave with them; lock_serving keeps the main thread serving
    // queued calls meanwhile.
    auto lock = lock_serving(*a.shortcuts, a.registered_mutex);
    if (is_shortcut_registered(*a.shortcuts, *shortcut)) return {ProbeState::held, {}};
    // The trial registration has an empty handler and is released at once; a failed release is
    // only logged.
    Status registered = register_shortcut(*a.shortcuts, *shortcut, {});
    if (registered) {
        if (auto released = unregister_shortcut(*a.shortcuts, *shortcut); !released)
            CV_WARN(kHotkeyCheckLog, "hotkey probe: cannot release {}: {}", text, released.error());
        return {ProbeState::free, {}};
    }
    // The error is classified by words in its lower-cased text, so "Hot key is already registered.
    // (os error 1409)" gives in_use. A text that matches none of the words gives failed with the
    // original text.
    const std::string lowered = ascii_lower(registered.error());
    auto has = [&lowered](std::string_view w) { return lowered.find(w) != std::string::npos; };
    if (has("already registered") || has("hotkey already") || has("1409")) return {ProbeState::in_use, {}};
    if (has("parse") || has("unsupported") || has("invalid") || has("unknown")) return {ProbeState::invalid, {}};
    return {ProbeState::failed, registered.error()};
}

json::Value status_json(const HotkeyStatus& s) {
    json::Object o;
    o.emplace_back("kind", s.kind);
    o.emplace_back("name", s.name);
    o.emplace_back("accel", s.accel);
    o.emplace_back("state", s.state);
    if (s.otherKind) o.emplace_back("otherKind", *s.otherKind);
    if (s.other) o.emplace_back("other", *s.other);
    if (s.detail) o.emplace_back("detail", *s.detail);
    return json::Value(std::move(o));
}

std::vector<HotkeyStatus> hotkey_status(const std::shared_ptr<AutomationState>& a, bool reregister) {
    std::vector<HotkeyStatus> list = status_list(*a);
    const bool inactive =
        std::any_of(list.begin(), list.end(), [](const HotkeyStatus& s) { return s.state == "inactive"; });
    // Without reregister, or with no inactive hotkey, the first list is the answer. Otherwise
    // there is one register_hotkeys run and a second full pass that probes every hotkey again.
    if (!reregister || !inactive) return list;
    CV_INFO(kHotkeyCheckLog, "hotkeys: re-registering after a conflict cleared");
    register_hotkeys(a);
    return status_list(*a);
}

Result<HotkeyStatus> probe_for_owner(AutomationState& a, std::string_view kind, std::string_view owner,
                                     std::string_view accel) {
    // kind must be one of the four owner kinds.
    if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds))
        return fail("Invalid hotkey owner");
    if (kind == "action" && !is_action_id(owner)) return fail("Unknown action");
    // Owner and accel are trimmed and cut to 64 code points before use.
    HotkeyStatus s{std::string(kind), first_chars(trim_white_space(owner), 64),
                   first_chars(trim_white_space(accel), 64), "", {}, {}, {}};
    const auto configured = collect_configured_hotkeys(store::settings_snapshot(*a.state));
    if (normalize_hotkey_text(s.accel).empty()) {
        s.state = "invalid";
        return s;
    }
    const std::string key = hotkey_match_key(s.accel);
    for (const ConfiguredHotkey& c : configured) {
        // The owner's own current entry is skipped, with owner names compared ignoring ASCII case,
        // so probing an unchanged hotkey does not report it as a duplicate of itself.
        if (c.kind == kind && equals_ignore_ascii_case(c.owner, s.name)) continue;
        if (hotkey_match_key(c.accel) == key) {
            s.state = "duplicate";
            s.otherKind = c.kind;
            s.other = c.owner;
            return s;
        }
    }
    apply_probe(s, probe_hotkey(a, s.accel), true);
    return s;
}

CommandRows hotkey_command_rows(std::shared_ptr<AutomationState> a) {
    CommandRows rows;
    rows.push_back(make_row(
        "hotkey_probe", kCommands, a,
        [](const std::shared_ptr<AutomationState>& a, const CommandArgs& args) -> Result<CommandBody> {
            auto kind = args.text("kind");
            if (!kind) return fail(kind.error());
            auto owner = args.text("owner");
            if (!owner) return fail(owner.error());
            auto accel = args.text("accel");
            if (!accel) return fail(accel.error());
            return CommandBody([a, kind = *kind, owner = *owner, accel = *accel]() -> Result<Answer> {
                // These limits count bytes of the untrimmed arguments and are checked when the
                // body runs; a missing argument fails earlier, when the body is built.
                if (accel.size() > 64 || owner.size() > 256) return fail("Invalid hotkey");
                auto s = probe_for_owner(*a, kind, owner, accel);
                if (!s) return fail(s.error());
                return Answer(status_json(*s));
            });
        }));
    rows.push_back(make_row("hotkey_status", kCommands, a,
                            [](const std::shared_ptr<AutomationState>& a, const CommandArgs&) -> Result<CommandBody> {
                                return CommandBody([a]() -> Result<Answer> {
                                    json::Array list;
                                    for (const HotkeyStatus& s : hotkey_status(a, true))
                                        list.push_back(status_json(s));
                                    return Answer(json::Value(std::move(list)));
                                });
                            }));
    return rows;
}

}  // namespace corvane::automation
