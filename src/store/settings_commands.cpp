/*
 * Builds the rows for get_settings, save_settings and whats_new_seen, each bound to the shared
 * AppState. Arguments are checked when a row is invoked, and the returned CommandBody does the
 * store work later. Each body captures the shared_ptr, which keeps the state alive until the body
 * has run.
 */
#include "store/settings_commands.h"

#include "store/settings_replace.h"
#include "store/state.h"

namespace corvane::store {
namespace {

using State = std::shared_ptr<AppState>;

Result<CommandBody> get_settings_command(const State& state, const CommandArgs&) {
    return CommandBody([state]() -> Result<Answer> {
        auto text = get_settings(*state);
        if (!text) return fail(text.error());
        return JsonText{std::move(*text)};
    });
}

// The page's tree is read here, as it came; the write path repairs it once, in the body.
Result<CommandBody> save_settings_command(const State& state, const CommandArgs& args) {
    auto value = args.required("settings");
    if (!value) return fail(value.error());
    // A tree that does not parse fails as an invalid "settings" argument before any body exists,
    // so nothing is stored.
    auto incoming = settings::settings_from_value(**value, settings::keep_as_read);
    if (!incoming) return fail(args.invalid("settings", incoming.error()));
    // The lambda is mutable so the captured tree can be moved into replace_settings. The answer is
    // the stored tree, which may differ from what the page sent.
    return CommandBody([state, tree = std::move(*incoming)]() mutable -> Result<Answer> {
        auto stored = replace_settings(*state, std::move(tree));
        if (!stored) return fail(stored.error());
        return JsonText{settings::settings_to_json(*stored)};
    });
}

}  // namespace

CommandRows settings_command_rows(std::shared_ptr<AppState> state, std::string running_version) {
    CommandRows rows;
    CommandRow get = make_row("get_settings", "corvane_lib::commands", state, get_settings_command);
    // Both flags are switched off for get_settings only; the other two rows keep what make_row
    // sets.
    get.crash_note = false;
    get.failure_line = false;
    rows.push_back(std::move(get));
    rows.push_back(make_row("save_settings", "corvane_lib::commands", state, save_settings_command));
    // The version is moved into the row's lambda and copied into each body it makes, so every call
    // stores the same running version.
    rows.push_back(make_row("whats_new_seen", "corvane_lib::commands", state,
                            [version = std::move(running_version)](const State& s, const CommandArgs&) {
                                return Result<CommandBody>([s, version]() -> Result<Answer> {
                                    auto seen = whats_new_seen(*s, version);
                                    if (!seen) return fail(seen.error());
                                    return json::Value(std::move(*seen));
                                });
                            }));
    return rows;
}

}  // namespace corvane::store
