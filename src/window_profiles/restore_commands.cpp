/*
 * Registers the page commands that restore a profile, restore one program, approve a launch and
 * undo the last restore. Each row reads and checks its arguments as soon as the command arrives,
 * failing before any work is done. It then returns a CommandBody closure holding copies of the
 * parsed values and of the shared context, which runs the restore later. Because the context is a
 * pair of shared pointers copied into every closure, the app state and window-profiles state stay
 * alive for as long as any pending body.
 */
#include "window_profiles/restore_commands.h"

#include "json/codec.h"
#include "json/reader.h"
#include "settings/window_profile.h"
#include "store/state.h"
#include "window_profiles/launch_guard.h"
#include "window_profiles/restore_requests.h"

namespace corvane::window_profiles {

namespace {

// Shared by all rows and copied by value into each body.
struct RestoreCommandContext {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<WindowProfilesState> wp;
};

// The one log target every restore row is registered under.
constexpr std::string_view kRestoreCommandsLog = "corvane_lib::commands";

// Passes a counting error on as is, else answers with the counts serialized as JSON text.
Result<Answer> counts_answer(const Result<RestoreCounts>& counts) {
    if (!counts) return fail(counts.error());
    return Answer{JsonText{restore_counts_json(*counts)}};
}

}  // namespace

// Examples: {"options":{"launchMissing":true}} gives true; {} or {"options":{}} gives false;
// {"options":3} fails naming "struct RestoreOptions"; {"options":{"launchMissing":"yes"}} fails
// naming "a boolean". Fields other than launchMissing are not read.
Result<bool> read_restore_options(const CommandArgs& args) {
    const json::Value* v = args.optional("options");
    if (!v || v->is_null()) return false;
    if (!v->is_object()) return fail(args.invalid("options", json::type_error(*v, "struct RestoreOptions")));
    const json::Value* launch = v->find("launchMissing");
    if (!launch) return false;
    if (!launch->is_bool()) return fail(args.invalid("options", json::type_error(*launch, "a boolean")));
    return launch->as_bool();
}

CommandRows restore_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<WindowProfilesState> wp) {
    const RestoreCommandContext context{std::move(state), std::move(wp)};
    CommandRows rows;

    // Restores with launching off and answers only the moved count as a plain integer, not the
    // full counts object.
    rows.push_back(make_row("restore_window_layout", kRestoreCommandsLog, context,
                            [](const RestoreCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto name = args.text("name");
                                if (!name) return fail(name.error());
                                return CommandBody([c, name = *name]() -> Result<Answer> {
                                    auto counts = restore_window_profile_by_name(*c.state, *c.wp, name, false, false);
                                    if (!counts) return fail(counts.error());
                                    return Answer{json::Value(std::int64_t{counts->moved})};
                                });
                            }));

    // The only full restore whose launching follows the caller's options; it answers with the
    // whole counts object.
    rows.push_back(make_row("restore_window_profile", kRestoreCommandsLog, context,
                            [](const RestoreCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto name = args.text("name");
                                if (!name) return fail(name.error());
                                auto launch = read_restore_options(args);
                                if (!launch) return fail(launch.error());
                                return CommandBody([c, name = *name, launch = *launch]() -> Result<Answer> {
                                    return counts_answer(
                                        restore_window_profile_by_name(*c.state, *c.wp, name, launch, false));
                                });
                            }));

    // Restores only the windows of the program named by exe within the named profile.
    rows.push_back(make_row("restore_app_from_profile", kRestoreCommandsLog, context,
                            [](const RestoreCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto name = args.text("name");
                                if (!name) return fail(name.error());
                                auto exe = args.text("exe");
                                if (!exe) return fail(exe.error());
                                return CommandBody([c, name = *name, exe = *exe]() -> Result<Answer> {
                                    return counts_answer(restore_app_from_profile(*c.state, *c.wp, name, exe));
                                });
                            }));

    // entryIndex is required, and any value that does not convert to a 32-bit unsigned number
    // fails as an invalid entryIndex before the body is built.
    rows.push_back(make_row("approve_profile_launch", kRestoreCommandsLog, context,
                            [](const RestoreCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto name = args.text("name");
                                if (!name) return fail(name.error());
                                auto index_value = args.required("entryIndex");
                                if (!index_value) return fail(index_value.error());
                                auto index = json::from_value_as<std::uint32_t>(**index_value);
                                if (!index) return fail(args.invalid("entryIndex", index.error()));
                                return CommandBody([c, name = *name, index = *index]() -> Result<Answer> {
                                    auto profile = approve_profile_launch(*c.state, c.wp->approvals, name, index);
                                    if (!profile) return fail(profile.error());
                                    // Answers with the updated profile as compact JSON.
                                    return Answer{JsonText{settings::to_compact_json(*profile)}};
                                });
                            }));

    // Takes no arguments and answers with the count given by undo_last_window_restore.
    rows.push_back(make_row("undo_last_restore", kRestoreCommandsLog, context,
                            [](const RestoreCommandContext& c, const CommandArgs&) -> Result<CommandBody> {
                                return CommandBody([c]() -> Result<Answer> {
                                    auto count = undo_last_window_restore(*c.wp->restore);
                                    if (!count) return fail(count.error());
                                    return Answer{json::Value(std::int64_t{*count})};
                                });
                            }));
    return rows;
}

}  // namespace corvane::window_profiles
