/*
 * Builds each MCP tool's answer twice from data the program gathers: a short English text for the
 * AI client and a JSON object with its keys written in alphabetical order. mcp_state_json
 * snapshots the server status and the call log under status_mutex. mcp_command_rows registers two
 * commands that share one CmdContext. One command reads that state. The other checks a new
 * configuration before returning the body that saves it, brings the server in line through
 * start_mcp_server and answers with the fresh state.
 */
#include "mcp/tool_answers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <limits>

#include "mcp/pipe_server.h"
#include "settings/mcp_defaults.h"
#include "settings/mcp_settings.h"
#include "store/logging.h"
#include "store/state.h"

namespace corvane::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr std::string_view kCmdTarget = "corvane_lib::mcp17_cmd";
// Separates a monitor's number and name from the rest of its text line.
constexpr std::string_view kDash = " \u2014 ";

// The JSON integers here are 64-bit signed, so each unsigned 32-bit count is widened and stays
// exact.
Value integer(std::uint32_t n) { return Value(static_cast<std::int64_t>(n)); }
// An absent value becomes JSON null rather than a missing key.
Value optional_integer(std::optional<std::uint32_t> n) { return n ? integer(*n) : Value(nullptr); }

// E.g. rows {"Work","Ctrl+1"} and {"Home",""} give "Work" (Ctrl+1), "Home", and no rows at all
// give (none).
std::string profile_list_text(const std::vector<ProfileRow>& rows) {
    if (rows.empty()) return "(none)";
    std::vector<std::string> parts;
    for (const ProfileRow& p : rows)
        parts.push_back(p.hotkey.empty() ? fmt::format("\"{}\"", p.name) : fmt::format("\"{}\" ({})", p.name, p.hotkey));
    return fmt::format("{}", fmt::join(parts, ", "));
}

Value profile_rows_json(const std::vector<ProfileRow>& rows) {
    Array out;
    for (const ProfileRow& p : rows)
        out.push_back(Object{{"hotkey", p.hotkey}, {"name", p.name}});
    return out;
}

// E.g. 1.25 gives 125. Zero, negatives and NaN give 0, since every comparison with NaN is false,
// and values beyond the uint32 range clamp to its maximum.
std::uint32_t scale_percent(double scale) {
    const double v = std::round(scale * 100.0);  // halves away from zero
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

}  // namespace

Value json_string_or_null(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }

Value json_string_array(const std::vector<std::string>& texts) {
    Array out;
    for (const std::string& t : texts)
        out.emplace_back(t);
    return out;
}

ToolSuccess list_monitors_answer(const std::vector<MonitorRow>& monitors) {
    Array rows;
    std::vector<std::string> lines;
    for (const MonitorRow& m : monitors) {
        // Computed once so that the JSON and the text show the same percent.
        const std::uint32_t scale = scale_percent(m.scale);
        rows.push_back(Object{{"brightness", optional_integer(m.brightness)},
                              {"brightnessSupported", m.brightnessSupported},
                              {"height", Value(static_cast<std::int64_t>(m.height))},
                              {"name", m.name},
                              {"number", integer(m.number)},
                              {"orientation", integer(m.orientation)},
                              {"primary", m.primary},
                              {"refreshHz", integer(m.refreshHz)},
                              {"scalePercent", integer(scale)},
                              {"width", Value(static_cast<std::int64_t>(m.width))},
                              {"x", Value(static_cast<std::int64_t>(m.x))},
                              {"y", Value(static_cast<std::int64_t>(m.y))}});
        // Three cases: brightness not adjustable, adjustable with a known level, or adjustable
        // with no level read.
        std::string brightness;
        if (!m.brightnessSupported)
            brightness = ", brightness not adjustable (no DDC/CI)";
        else if (m.brightness)
            brightness = fmt::format(", brightness {}%", *m.brightness);
        else
            brightness = ", brightness adjustable";
        // E.g. "2. Left — 2560x1440 @ 60 Hz, 125%, secondary, brightness 40%".
        lines.push_back(fmt::format("{}. {}{}{}x{} @ {} Hz, {}%{}{}", m.number, m.name, kDash, m.width, m.height,
                                    m.refreshHz, scale, m.primary ? ", primary" : ", secondary", brightness));
    }
    // With no monitors, the count line is left out and the list is empty.
    std::string text = monitors.empty() ? std::string("No monitors detected.")
                                        : fmt::format("{} monitor(s):\n{}", monitors.size(), fmt::join(lines, "\n"));
    return {std::move(text), Object{{"monitors", std::move(rows)}}};
}

ToolSuccess list_profiles_answer(const std::vector<ProfileRow>& windows, const std::vector<ProfileRow>& displays,
                                 const Value& scenes) {
    std::vector<std::string> scene_names;
    Array scene_rows;
    // A scenes value that is not an array counts as no scenes. Keys of a scene other than name,
    // hotkey and parts are not copied.
    if (scenes.is_array())
        for (const Value& s : scenes.as_array()) {
            const Value* name = s.find("name");
            const Value* hotkey = s.find("hotkey");
            const Value* parts = s.find("parts");
            // A missing or non-string name prints as an empty quoted name, while the JSON row
            // below copies the name value as it stands.
            scene_names.push_back(fmt::format("\"{}\"", name && name->is_string() ? name->as_string() : ""));
            // A missing hotkey or name becomes "", and a missing parts becomes an empty array.
            scene_rows.push_back(Object{{"hotkey", hotkey ? *hotkey : Value("")},
                                        {"name", name ? *name : Value("")},
                                        {"parts", parts ? *parts : Value(Array{})}});
        }
    std::string text = fmt::format("Window profiles: {}\nDisplay profiles: {}", profile_list_text(windows),
                                   profile_list_text(displays));
    text += fmt::format("\nScenes: {}", scene_names.empty() ? std::string("(none)") : fmt::format("{}", fmt::join(scene_names, ", ")));
    return {std::move(text), Object{{"displayProfiles", profile_rows_json(displays)},
                                    {"scenes", std::move(scene_rows)},
                                    {"windowProfiles", profile_rows_json(windows)}}};
}

ToolSuccess get_status_answer(std::string_view version, const std::optional<LastRestoreRow>& last, bool undo_available,
                              bool display_pending) {
    std::string sentence;
    Value last_json = nullptr;
    // With no restore yet, lastRestore is null. Otherwise the JSON carries every field, error
    // included, whichever sentence is chosen.
    if (!last) {
        sentence = "No window profile has been restored since Tessaly started.";
    } else {
        if (last->ok)
            sentence = fmt::format("Last restore: \"{}\" ({}, {}): moved {}, launched {}, skipped {}, not running {}.",
                                   last->profile, last->source, last->time, last->moved, last->launched,
                                   last->skipped, last->missing);
        else
            sentence = fmt::format("Last restore: \"{}\" ({}, {}) failed: {}", last->profile, last->source, last->time,
                                   last->error);
        last_json = Object{{"error", last->error},         {"launched", integer(last->launched)},
                           {"missing", integer(last->missing)}, {"moved", integer(last->moved)},
                           {"ok", last->ok},                {"profile", last->profile},
                           {"skipped", integer(last->skipped)}, {"source", last->source},
                           {"time", last->time}};
    }
    std::string text = fmt::format("Tessaly {}. {}", version, sentence);
    text += undo_available ? " It can be undone (undo_last_restore)." : " Nothing to undo.";
    if (display_pending) text += " A display change is waiting for the user to click Keep in Tessaly.";
    return {std::move(text), Object{{"displayChangePending", display_pending},
                                    {"lastRestore", std::move(last_json)},
                                    {"undoAvailable", undo_available},
                                    {"version", version}}};
}

ToolSuccess monitor_inputs_answer(const std::vector<InputRow>& monitors) {
    Array rows;
    std::vector<std::string> lines;
    for (const InputRow& m : monitors) {
        rows.push_back(Object{{"favorite", json_string_or_null(m.favorite)},
                              {"input", optional_integer(m.input)},
                              {"inputName", json_string_or_null(m.inputName)},
                              {"name", m.name},
                              {"number", integer(m.number)}});
        std::string part;
        // The input shows only as its low byte in two upper-case hex digits, e.g. 15 gives 0x0F
        // and 0x111 gives 0x11. A missing input name prints as empty text, and the favorite
        // appears only when the input is known.
        if (!m.input)
            part = "input unknown (the monitor did not answer over DDC/CI)";
        else if (m.favorite)
            part = fmt::format("{} (0x{:02X}, favorite \"{}\")", m.inputName.value_or(""), *m.input & 0xFF, *m.favorite);
        else
            part = fmt::format("{} (0x{:02X})", m.inputName.value_or(""), *m.input & 0xFF);
        lines.push_back(fmt::format("{}. {}{}{}", m.number, m.name, kDash, part));
    }
    std::string text = monitors.empty() ? std::string("No monitors detected.")
                                        : fmt::format("Current inputs:\n{}", fmt::join(lines, "\n"));
    return {std::move(text), Object{{"monitors", std::move(rows)}}};
}

ToolSuccess window_profile_answer(std::uint32_t moved, std::uint32_t launched, std::uint32_t skipped,
                                  std::uint32_t missing) {
    // E.g. moved 3, skipped 0, missing 1 gives "moved 3 window(s), 1 app(s) not running (...). Use
    // undo_last_restore...". launched appears only in the JSON.
    std::string text = fmt::format("Window profile applied: moved {} window(s)", moved);
    if (skipped > 0) text += fmt::format(", {} already in place or skipped", skipped);
    if (missing > 0) text += fmt::format(", {} app(s) not running (programs are never started over MCP)", missing);
    text += ". Use undo_last_restore to put the windows back.";
    return {std::move(text), Object{{"launched", integer(launched)},
                                    {"missing", integer(missing)},
                                    {"moved", integer(moved)},
                                    {"skipped", integer(skipped)}}};
}

// The confirm time appears in both the text and the JSON, and revertsAutomatically is true here in
// every case.
ToolSuccess display_profile_answer(std::uint32_t confirm_seconds) {
    return {fmt::format("Display profile applied. Tessaly is asking the user to keep it: unless they click Keep within "
                        "{} seconds, the previous display settings come back automatically.",
                        confirm_seconds),
            Object{{"applied", true}, {"confirmSeconds", integer(confirm_seconds)}, {"revertsAutomatically", true}}};
}

ToolSuccess undo_answer(std::uint32_t windows) {
    return {fmt::format("Put back {} window(s).", windows), Object{{"restoredWindows", integer(windows)}}};
}

ToolSuccess move_window_answer(std::uint32_t monitor, const std::optional<std::string>& app) {
    std::string text = app ? fmt::format("Moved the active window ({}) to monitor {}.", *app, monitor)
                           : fmt::format("Moved the active window to monitor {}.", monitor);
    return {std::move(text), Object{{"app", json_string_or_null(app)}, {"monitor", integer(monitor)}}};
}

ToolSuccess brightness_answer(std::uint32_t value, std::uint32_t changed, std::uint32_t tried) {
    // changed 2 with tried 3 selects the second sentence. Equal counts, 0 and 0 included, select
    // the first.
    std::string text =
        changed == tried
            ? fmt::format("Brightness set to {}% on {} monitor(s).", value, changed)
            : fmt::format("Brightness set to {}% on {} of {} monitor(s); the others do not support DDC/CI brightness.",
                          value, changed, tried);
    return {std::move(text), Object{{"changed", integer(changed)}, {"tried", integer(tried)}, {"value", integer(value)}}};
}

ToolSuccess input_answer(std::uint32_t monitor, std::uint32_t value, std::optional<std::uint32_t> previous,
                         std::string_view input_name) {
    // value and previous go only into the JSON, and the text names the input by input_name.
    return {fmt::format("Sent input {} to monitor {}. The monitor does not confirm the switch; if this PC's picture "
                        "disappeared, the monitor is now showing another device.",
                        input_name, monitor),
            Object{{"monitor", integer(monitor)},
                   {"previous", optional_integer(previous)},
                   {"sent", true},
                   {"value", integer(value)}}};
}

ToolSuccess scene_answer(std::uint32_t steps, std::optional<std::uint32_t> confirm_seconds) {
    // A confirm time makes the text ask the user to keep the display change. Without one,
    // confirmSeconds is null.
    std::string text =
        confirm_seconds
            ? fmt::format("Scene applied ({} step(s)). Tessaly is asking the user to keep the display change: unless "
                          "they click Keep within {} seconds, the previous display settings come back.",
                          steps, *confirm_seconds)
            : fmt::format("Scene applied ({} step(s)).", steps);
    return {std::move(text), Object{{"applied", true},
                                    {"confirmSeconds", optional_integer(confirm_seconds)},
                                    {"steps", integer(steps)}}};
}

Value mcp_state_json(McpUnit& unit, const McpSwitch& settings, const std::string& exe) {
    Array tools;
    // Lists every tool from tool_table, whether it is allowed or not.
    for (const ToolDef& t : tool_table())
        tools.push_back(Object{{"name", t.name}, {"readOnly", t.readOnly}});
    Object server;
    Array log;
    {
        // A single lock covers running, error and the log, so the three agree with each other.
        std::lock_guard lock(unit.status_mutex);
        server = Object{{"running", unit.status.running}, {"error", json_string_or_null(unit.status.error)}};
        for (const CallLogEntry& e : unit.status.log)
            log.push_back(Object{{"time", e.time}, {"tool", e.tool}, {"ok", e.ok}});
    }
    return Object{{"enabled", settings.enabled},
                  {"allowedTools", json_string_array(settings.allowedTools)},
                  {"tools", std::move(tools)},
                  {"server", std::move(server)},
                  {"log", std::move(log)},
                  {"exe", exe.empty() ? std::string("Tessaly.exe") : exe},
                  {"supported", true}};
}

namespace {

// Copied into each command body, so every body reaches the same unit and state through the shared
// pointers.
struct CmdContext {
    std::shared_ptr<McpUnit> unit;
    std::shared_ptr<store::AppState> state;
    std::function<std::string()> exe_text;
};

// Takes a fresh settings snapshot on each call.
McpSwitch switch_of(store::AppState& state) {
    const settings::McpSettings mcp = store::settings_snapshot(state).mcp;
    return McpSwitch{mcp.enabled, mcp.allowedTools};
}

Result<CommandBody> get_state(const CmdContext& c, const CommandArgs&) {
    // The arguments are ignored, and the state is read only when the body runs.
    return CommandBody([c]() -> Result<Answer> { return Answer(mcp_state_json(*c.unit, switch_of(*c.state), c.exe_text())); });
}

Result<CommandBody> set_config(const CmdContext& c, const CommandArgs& args) {
    auto config = args.required("config");
    if (!config) return fail(config.error());
    const Value& v = **config;
    // Parsed by hand: config must be an object holding exactly the keys enabled (a boolean) and
    // allowedTools (an array of strings).
    if (!v.is_object()) return fail(args.invalid("config", fmt::format("invalid type: {}, expected struct McpConfigInput", json::describe(v))));
    std::optional<bool> enabled;
    std::optional<std::vector<std::string>> allowed;
    for (const auto& [key, value] : v.as_object()) {
        // The !enabled and !allowed tests send a second enabled or allowedTools key to the
        // duplicate branch below.
        if (key == "enabled" && !enabled) {
            if (!value.is_bool()) return fail(args.invalid("config", fmt::format("invalid type: {}, expected a boolean", json::describe(value))));
            enabled = value.as_bool();
        } else if (key == "allowedTools" && !allowed) {
            if (!value.is_array()) return fail(args.invalid("config", fmt::format("invalid type: {}, expected a sequence", json::describe(value))));
            std::vector<std::string> names;
            for (const Value& n : value.as_array()) {
                if (!n.is_string()) return fail(args.invalid("config", fmt::format("invalid type: {}, expected a string", json::describe(n))));
                names.push_back(n.as_string());
            }
            allowed = std::move(names);
        } else if (key == "enabled" || key == "allowedTools") {
            return fail(args.invalid("config", fmt::format("duplicate field `{}`", key)));
        } else {
            return fail(args.invalid("config", fmt::format("unknown field `{}`, expected `enabled` or `allowedTools`", key)));
        }
    }
    if (!enabled) return fail(args.invalid("config", "missing field `enabled`"));
    if (!allowed) return fail(args.invalid("config", "missing field `allowedTools`"));
    // More than 64 names, or any name find_tool does not know, fails with the same message before
    // anything is stored. Repeated names pass.
    if (allowed->size() > 64) return fail("Unknown tool");
    for (const std::string& name : *allowed)
        if (!find_tool(name)) return fail("Unknown tool");

    return CommandBody([c, on = *enabled, names = std::move(*allowed)]() -> Result<Answer> {
        // Read before the save, so the log line below appears only when the switch really changes.
        const bool was_on = store::settings_snapshot(*c.state).mcp.enabled;
        settings::McpSettings section;
        section.enabled = on;
        section.allowedTools = names;
        section.knownTools = settings::known_mcp_tools();
        settings::merge_mcp_tools(section);
        // The save's failure leaves the new section stored but the server as it was.
        if (auto saved = store::modify_settings(*c.state, [&](settings::Settings& s) { s.mcp = section; }); !saved)
            return fail(saved.error());
        if (on != was_on) CV_INFO(kCmdTarget, "mcp: turned {}", on ? "on" : "off");
        // Runs after the save, so the server follows the stored setting: off stops it, and on
        // starts it if it is not running.
        start_mcp_server(c.unit);
        // Answers with the state read back through switch_of, that is, as stored.
        return Answer(mcp_state_json(*c.unit, switch_of(*c.state), c.exe_text()));
    });
}

}  // namespace

CommandRows mcp_command_rows(std::shared_ptr<McpUnit> unit, std::shared_ptr<store::AppState> state,
                             std::function<std::string()> exe_text) {
    CmdContext c{std::move(unit), std::move(state), std::move(exe_text)};
    // Each row gets its own copy of the same context.
    return {make_row("mcp_get_state", kCmdTarget, c, get_state), make_row("mcp_set_config", kCmdTarget, c, set_config)};
}

}  // namespace corvane::mcp
