/*
 * Builds the rows for the seven icons_* commands, all logged under kCommands112Log. Each handler
 * reads and checks its arguments at once and fails before any work is done. On success it returns
 * a CommandBody that captures the checked values and the shared DesktopIcons pointer, so the store
 * and the Explorer access stay alive until the body has run. Bodies pass errors on unchanged. They
 * answer with raw JSON text for the status, a converted value for save, restore and arrange, and
 * null for the rest.
 */
#include "desktop/desktop_icons_commands.h"

#include "desktop/desktop_icons.h"
#include "desktop/desktop_icons_com.h"
#include "desktop/desktop_icons_layout.h"
#include "json/codec.h"

namespace corvane::desktop {

namespace {

constexpr std::string_view kCommands112Log = "corvane_lib::commands112";

using IconCommandContext = std::shared_ptr<DesktopIcons>;

// The status is already JSON text, so it is passed on as text rather than parsed into a value.
Result<CommandBody> status(const IconCommandContext& icons, const CommandArgs&) {
    return CommandBody([icons]() -> Result<Answer> { return JsonText{icons_status(*icons)}; });
}

// An error in reading the name is returned now, and no body is made.
Result<CommandBody> save(const IconCommandContext& icons, const CommandArgs& args) {
    auto name = args.text("name");
    if (!name) return fail(name.error());
    return CommandBody([icons, name = std::move(*name)]() -> Result<Answer> {
        auto saved = save_icon_layout(*icons, name);
        if (!saved) return fail(saved.error());
        return Answer{summary_value(*saved)};
    });
}

// Restores the named layout and answers with the same result shape as arrange.
Result<CommandBody> restore(const IconCommandContext& icons, const CommandArgs& args) {
    auto name = args.text("name");
    if (!name) return fail(name.error());
    return CommandBody([icons, name = std::move(*name)]() -> Result<Answer> {
        auto restored = restore_named_icon_layout(*icons, name);
        if (!restored) return fail(restored.error());
        return Answer{arrange_result_value(*restored)};
    });
}

// Named remove because delete is a C++ keyword. It answers null once icons_delete succeeds.
Result<CommandBody> remove(const IconCommandContext& icons, const CommandArgs& args) {
    auto name = args.text("name");
    if (!name) return fail(name.error());
    return CommandBody([icons, name = std::move(*name)]() -> Result<Answer> {
        if (auto s = icons_delete(*icons, name); !s) return fail(s.error());
        return Answer{json::Value()};
    });
}

// A boolean, null or nothing.
Result<std::optional<bool>> optional_flag(const CommandArgs& args, std::string_view key) {
    // Absent and null are treated alike. Any other value that is not a boolean is an invalid
    // argument for that key.
    const json::Value* v = args.optional(key);
    if (!v || v->is_null()) return std::optional<bool>();
    if (!v->is_bool()) return fail(args.invalid(key, json::type_error(*v, "a boolean")));
    return std::optional<bool>(v->as_bool());
}

// All three options may be left out. The body passes empty ones on to icons_set_options as they
// are.
Result<CommandBody> set_options(const IconCommandContext& icons, const CommandArgs& args) {
    auto keep = optional_flag(args, "keep");
    if (!keep) return fail(keep.error());
    auto lock = optional_flag(args, "lock");
    if (!lock) return fail(lock.error());
    auto lock_layout = args.optional_text("lockLayout");
    if (!lock_layout) return fail(lock_layout.error());
    return CommandBody([icons, keep = *keep, lock = *lock, lock_layout = std::move(*lock_layout)]() -> Result<Answer> {
        if (auto s = icons_set_options(*icons, keep, lock, lock_layout); !s) return fail(s.error());
        return Answer{json::Value()};
    });
}

// All three arguments must be present as text. They are handed to arrange_icons unchanged.
Result<CommandBody> arrange(const IconCommandContext& icons, const CommandArgs& args) {
    auto monitor = args.text("monitor");
    if (!monitor) return fail(monitor.error());
    auto order = args.text("order");
    if (!order) return fail(order.error());
    auto side = args.text("side");
    if (!side) return fail(side.error());
    return CommandBody([icons, monitor = std::move(*monitor), order = std::move(*order),
                        side = std::move(*side)]() -> Result<Answer> {
        auto arranged = arrange_icons(*icons, monitor, order, side);
        if (!arranged) return fail(arranged.error());
        return Answer{arrange_result_value(*arranged)};
    });
}

// Takes no arguments. The body waits on the desktop worker like the other Explorer requests.
Result<CommandBody> auto_arrange_off(const IconCommandContext& icons, const CommandArgs&) {
    return CommandBody([icons]() -> Result<Answer> {
        if (auto s = turn_off_auto_arrange(*icons); !s) return fail(s.error());
        return Answer{json::Value()};
    });
}

}  // namespace

// Every row gets the same shared DesktopIcons object, so all commands work on one cache and one
// request lock.
CommandRows desktop_icon_command_rows(std::shared_ptr<DesktopIcons> icons) {
    return {
        make_row("icons_status", kCommands112Log, icons, status),
        make_row("icons_save", kCommands112Log, icons, save),
        make_row("icons_restore", kCommands112Log, icons, restore),
        make_row("icons_delete", kCommands112Log, icons, remove),
        make_row("icons_set_options", kCommands112Log, icons, set_options),
        make_row("icons_arrange", kCommands112Log, icons, arrange),
        make_row("icons_auto_arrange_off", kCommands112Log, icons, auto_arrange_off),
    };
}

}  // namespace corvane::desktop
