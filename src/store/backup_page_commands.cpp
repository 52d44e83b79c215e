/*
 * Registers the backup page's commands and the settings-file commands. Each factory reads its
 * arguments first and fails with the argument's error before any work is done. It then returns a
 * body that captures the shared AppState and the parsed values and does the work only when run.
 * Exports answer with an empty JSON value, previews and lists with JSON text, and both imports
 * with the tree as stored.
 */
#include "store/backup_page_commands.h"

#include "store/backup_commands.h"
#include "store/settings_transfer.h"
#include "store/state.h"

namespace corvane::store {
namespace {

constexpr std::string_view kBackupTarget = "corvane_lib::commands13";
constexpr std::string_view kSettingsTarget = "corvane_lib::commands";

using State = std::shared_ptr<AppState>;

Answer settings_answer(const settings::Settings& tree) {
    // Both import commands answer with this serialised tree, so their answers have the same shape.
    return JsonText{settings::settings_to_json(tree)};
}

Result<CommandBody> list_command(const State& state, const CommandArgs&) {
    // The list takes no arguments and reads the state only when the body runs, so it shows the
    // backups present at that time.
    return CommandBody([state]() -> Result<Answer> { return JsonText{backup_list_json(backup_list(*state))}; });
}

Result<CommandBody> export_command(const State& state, const CommandArgs& args) {
    auto path = args.text("path");
    if (!path) return fail(path.error());
    // The path is moved into the body, and the captured shared pointer keeps AppState alive for as
    // long as the body exists.
    return CommandBody([state, path = std::move(*path)]() -> Result<Answer> {
        if (auto done = backup_export(*state, path); !done) return fail(done.error());
        return json::Value();
    });
}

Result<CommandBody> preview_command(const State& state, const CommandArgs& args) {
    // Both path and id may be absent here; the body hands both on, and backup_preview chooses
    // between them.
    auto path = args.optional_text("path");
    if (!path) return fail(path.error());
    auto id = args.optional_text("id");
    if (!id) return fail(id.error());
    return CommandBody([state, path = std::move(*path), id = std::move(*id)]() -> Result<Answer> {
        auto preview = backup_preview(*state, path, id);
        if (!preview) return fail(preview.error());
        return JsonText{backup_preview_json(*preview)};
    });
}

Result<CommandBody> import_command(const State& state, const CommandArgs& args) {
    auto path = args.optional_text("path");
    if (!path) return fail(path.error());
    auto id = args.optional_text("id");
    if (!id) return fail(id.error());
    // Unlike path and id, mode must be given. It is passed to backup_import as it stands.
    auto mode = args.text("mode");
    if (!mode) return fail(mode.error());
    return CommandBody([state, path = std::move(*path), id = std::move(*id),
                        mode = std::move(*mode)]() -> Result<Answer> {
        auto stored = backup_import(*state, path, id, mode);
        if (!stored) return fail(stored.error());
        return settings_answer(*stored);
    });
}

Result<CommandBody> export_settings_command(const State& state, const CommandArgs& args) {
    auto path = args.text("path");
    if (!path) return fail(path.error());
    return CommandBody([state, path = std::move(*path)]() -> Result<Answer> {
        if (auto done = export_settings(*state, path); !done) return fail(done.error());
        return json::Value();
    });
}

Result<CommandBody> import_settings_command(const State& state, const CommandArgs& args) {
    auto path = args.text("path");
    if (!path) return fail(path.error());
    return CommandBody([state, path = std::move(*path)]() -> Result<Answer> {
        auto stored = import_settings(*state, path);
        if (!stored) return fail(stored.error());
        return settings_answer(*stored);
    });
}

}  // namespace

// The four backup commands are registered under kBackupTarget, and the two settings-file commands
// under kSettingsTarget.
CommandRows backup_command_rows(std::shared_ptr<AppState> state) {
    return {
        make_row("backup_list", kBackupTarget, state, list_command),
        make_row("backup_export", kBackupTarget, state, export_command),
        make_row("backup_preview", kBackupTarget, state, preview_command),
        make_row("backup_import", kBackupTarget, state, import_command),
        make_row("export_settings", kSettingsTarget, state, export_settings_command),
        make_row("import_settings", kSettingsTarget, state, import_settings_command),
    };
}

}  // namespace corvane::store
