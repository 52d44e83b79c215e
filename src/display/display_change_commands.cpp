/*
 * Builds the command rows for display changes. Each row's parser checks its arguments up front and
 * returns a CommandBody closure that does the work later, capturing a context that shares
 * ownership of the application and display state. Mode, orientation and monitor-configuration
 * changes go through apply_with_confirmation, so they get a revert point and a timer;
 * set_primary_monitor only takes change_lock. confirm_display_mode settles the pending change. The
 * profile rows save, apply or delete through the profile functions and refresh the tray menu when
 * a hook is installed.
 */
#include "display/display_change_commands.h"

#include <fmt/format.h>

#include "display/display_change.h"
#include "display/display_modes.h"
#include "display/display_profiles.h"
#include "display/monitor_plan.h"
#include "json/codec.h"
#include "store/state.h"

namespace corvane::display {

namespace {

// Copied into every row and every closure; the shared pointers keep the state alive until the last
// closure is gone.
struct DisplayChangeCommandContext {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<DisplayState> display;
    // Recomputed on each call, so a closure run later sees the numbering current at that time.
    MonitorNumbering numbering() const { return monitor_numbering(state->published); }
};

template <class T>
Result<T> read_number(const CommandArgs& args, std::string_view key) {
    auto v = args.required(key);
    if (!v) return fail(v.error());
    auto n = json::from_value_as<T>(**v);
    if (!n) return fail(args.invalid(key, n.error()));
    return *n;
}

template <class T>
Result<Answer> null_answer(const Result<T>& s) {
    if (!s) return fail(s.error());
    return Answer{json::Value()};
}

void refresh_tray(store::AppState& state) {
    if (state.hooks.refresh_tray_menu) state.hooks.refresh_tray_menu(state);
}

}  // namespace

// Only key is required; a missing or null optional field stays unset.
Result<MonitorEdit> read_monitor_edit(const json::Value& value) {
    if (!value.is_object()) return fail(json::type_error(value, "struct MonitorEdit"));
    MonitorEdit e;
    const json::Value* key = value.find("key");
    if (!key) return fail("missing field `key`");
    auto k = json::from_value_as<std::string>(*key);
    if (!k) return fail(k.error());
    e.key = *k;
    Status status;
    // Once one field fails, the later ones are skipped, so the error names the first bad field:
    // with "x":"a" and "y":2, the error starts with "x:" and y is never read.
    auto take = [&](std::string_view name, auto& field) {
        using T = typename std::decay_t<decltype(field)>::value_type;
        const json::Value* v = value.find(name);
        if (!status || !v || v->is_null()) return;
        auto read = json::from_value_as<T>(*v);
        if (!read)
            status = fail(fmt::format("{}: {}", name, read.error()));
        else
            field = *read;
    };
    take("enabled", e.enabled);
    take("x", e.x);
    take("y", e.y);
    take("width", e.width);
    take("height", e.height);
    take("refreshHz", e.refreshHz);
    take("orientation", e.orientation);
    take("primary", e.primary);
    take("scalePct", e.scalePct);
    take("hdr", e.hdr);
    take("scaling", e.scaling);
    if (!status) return fail(status.error());
    return e;
}

Status apply_orientation(std::string_view id, std::uint32_t degrees, const MonitorNumbering& numbering) {
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
        return fail("Orientation must be 0, 90, 180 or 270");
    if (auto m = monitor_by_id(id, numbering); !m) return fail(m.error());
    // Only the orientation is set, so the other properties of the monitor are left untouched.
    ModeRequest r;
    r.name = std::string(id);
    r.orientation = degrees;
    return apply_modes_legacy({r});
}

Status set_primary_monitor(DisplayState& display, std::string_view id, const MonitorNumbering& numbering) {
    // This lookup runs before the lock; the list is enumerated again under the lock because the
    // monitors may change in between.
    if (auto m = monitor_by_id(id, numbering); !m) return fail(m.error());
    // No revert point: the lock only keeps other changes and reverts from interleaving.
    std::lock_guard change(display.change_lock);
    const std::vector<MonitorInfo> monitors = enumerate_monitors(numbering);
    auto chosen = std::find_if(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) { return m.id == id; });
    if (chosen == monitors.end()) return fail(fmt::format("Monitor {} is not connected", id));
    // A monitor that is already primary needs no change.
    if (chosen->primary) return {};
    std::vector<ModeRequest> requests;
    for (const MonitorInfo& m : monitors) {
        ModeRequest r;
        r.name = m.id;
        // Every monitor is shifted so the chosen one lands at (0,0): chosen at (1920,0) and
        // another at (0,0) give (0,0) and (-1920,0).
        r.position = std::pair(m.x - chosen->x, m.y - chosen->y);
        // Pointer identity marks exactly one request as primary.
        r.primary = &m == &*chosen;
        requests.push_back(std::move(r));
    }
    return apply_modes_legacy(requests);
}

CommandRows display_change_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<DisplayState> display) {
    const DisplayChangeCommandContext context{std::move(state), std::move(display)};
    CommandRows rows;
    constexpr std::string_view target = "corvane_lib::commands";

    rows.push_back(make_row("get_display_modes", target, context, [](const DisplayChangeCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto id = args.text("id");
        if (!id) return fail(id.error());
        return CommandBody([c, id = *id]() -> Result<Answer> {
            auto text = get_display_modes_body(id, c.numbering());
            if (!text) return fail(text.error());
            return Answer{JsonText{std::move(*text)}};
        });
    }));

    rows.push_back(make_row("set_display_mode", target, context, [](const DisplayChangeCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto id = args.text("id");
        if (!id) return fail(id.error());
        auto w = read_number<std::uint32_t>(args, "width");
        if (!w) return fail(w.error());
        auto h = read_number<std::uint32_t>(args, "height");
        if (!h) return fail(h.error());
        auto hz = read_number<std::uint32_t>(args, "refreshHz");
        if (!hz) return fail(hz.error());
        // The allowed ranges are width 320 to 16384, height 200 to 16384 and 1 to 1000 Hz; they
        // are checked before the closure, so a bad mode fails without taking any lock.
        if (*w < 320 || *w > 16384 || *h < 200 || *h > 16384 || *hz < 1 || *hz > 1000)
            return fail("Invalid display mode");
        return CommandBody([c, id = *id, w = *w, h = *h, hz = *hz]() -> Result<Answer> {
            // [&] refers to the closure's own copies, which is valid because the step runs
            // synchronously inside apply_with_confirmation.
            return null_answer(apply_with_confirmation(c.display, c.state, [&] {
                return apply_display_mode(id, w, h, hz, c.numbering());
            }));
        });
    }));

    rows.push_back(make_row("set_orientation", target, context, [](const DisplayChangeCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto id = args.text("id");
        if (!id) return fail(id.error());
        auto degrees = read_number<std::uint32_t>(args, "degrees");
        if (!degrees) return fail(degrees.error());
        return CommandBody([c, id = *id, degrees = *degrees]() -> Result<Answer> {
            return null_answer(apply_with_confirmation(c.display, c.state, [&] {
                return apply_orientation(id, degrees, c.numbering());
            }));
        });
    }));

    rows.push_back(make_row("set_primary_monitor", target, context, [](const DisplayChangeCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto id = args.text("id");
        if (!id) return fail(id.error());
        return CommandBody([c, id = *id]() -> Result<Answer> {
            // This runs without a revert point or confirmation timer.
            return null_answer(set_primary_monitor(*c.display, id, c.numbering()));
        });
    }));

    rows.push_back(make_row("apply_monitor_config", target, context, [](const DisplayChangeCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto list = args.required("edits");
        if (!list) return fail(list.error());
        if (!(*list)->is_array()) return fail(args.invalid("edits", json::type_error(**list, "a sequence")));
        std::vector<MonitorEdit> edits;
        for (const json::Value& v : (*list)->as_array()) {
            auto e = read_monitor_edit(v);
            if (!e) return fail(args.invalid("edits", e.error()));
            edits.push_back(std::move(*e));
        }
        bool validate_only = false;
        if (const json::Value* v = args.optional("validateOnly"); v && !v->is_null()) {
            if (!v->is_bool()) return fail(args.invalid("validateOnly", json::type_error(*v, "a boolean")));
            validate_only = v->as_bool();
        }
        // The limit is checked only after every edit has been parsed, so a parse error is reported
        // first.
        if (edits.size() > 64) return fail("Too many changes");
        return CommandBody([c, edits = std::move(edits), validate_only]() -> Result<Answer> {
            // This first call's result is returned as "changed" and decides whether the real apply
            // below runs.
            auto dry = apply_monitor_edits(edits, true, true, c.numbering());
            if (!dry) return fail(dry.error());
            // validateOnly, or nothing to change, answers without touching the display or creating
            // a revert point.
            if (validate_only || !*dry) return Answer{json::Value(json::Object{{"changed", *dry}})};
            auto applied = apply_with_confirmation(c.display, c.state, [&]() -> Status {
                auto r = apply_monitor_edits(edits, true, false, c.numbering());
                if (!r) return fail(r.error());
                return {};
            });
            if (!applied) return fail(applied.error());
            // The tray is refreshed only after the change has applied successfully.
            refresh_tray(*c.state);
            return Answer{json::Value(json::Object{{"changed", true}})};
        });
    }));

    rows.push_back(make_row("confirm_display_mode", target, context, [](const DisplayChangeCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto keep = args.flag("keep");
        if (!keep) return fail(keep.error());
        return CommandBody([c, keep = *keep]() -> Result<Answer> {
            return null_answer(confirm_display_change(*c.display, *c.state, keep));
        });
    }));

    rows.push_back(make_row("save_display_profile", target, context, [](const DisplayChangeCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto name = args.text("name");
        if (!name) return fail(name.error());
        auto mode = args.optional_text("mode");
        if (!mode) return fail(mode.error());
        return CommandBody([c, name = *name, mode = *mode]() -> Result<Answer> {
            // The mode is parsed inside the closure, so a bad mode fails when the command runs,
            // not when it is parsed.
            auto create = parse_save_mode(mode);
            if (!create) return fail(create.error());
            auto saved = save_current_display_profile(*c.state, name, *create);
            if (!saved) return fail(saved.error());
            refresh_tray(*c.state);
            return Answer{JsonText{settings::to_compact_json(*saved)}};
        });
    }));

    rows.push_back(make_row("apply_display_profile", target, context, [](const DisplayChangeCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto name = args.text("name");
        if (!name) return fail(name.error());
        return CommandBody([c, name = *name]() -> Result<Answer> {
            return null_answer(apply_display_profile_confirmed(c.display, c.state, name));
        });
    }));

    rows.push_back(make_row("delete_display_profile", target, context, [](const DisplayChangeCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto name = args.text("name");
        if (!name) return fail(name.error());
        return CommandBody([c, name = *name]() -> Result<Answer> {
            // When the backup hook is installed it runs before the delete, and its result is not
            // checked.
            if (c.state->hooks.create_automatic_backup) c.state->hooks.create_automatic_backup(*c.state, "delete");
            if (auto s = delete_display_profile(*c.state, name); !s) return fail(s.error());
            refresh_tray(*c.state);
            return Answer{json::Value()};
        });
    }));
    return rows;
}

}  // namespace corvane::display
