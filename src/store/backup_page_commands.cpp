#include "store/backup_page_commands.h"

#include <fmt/format.h>

#include <optional>

#include "json/codec.h"
#include "store/backup_commands.h"
#include "store/settings_transfer.h"

namespace corvane::store {

namespace {

constexpr std::string_view kBackupTarget = "corvane_lib::commands13";
constexpr std::string_view kSettingsTarget = "corvane_lib::commands";

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// A text argument that may be absent or null.
Result<std::optional<std::string>> optional_text(const json::Value& args, std::string_view command,
                                                 std::string_view key) {
    const json::Value* v = args.is_object() ? args.find(key) : nullptr;
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return fail(invalid_args(key, command, json::type_error(*v, "a string")));
    return std::optional<std::string>(v->as_string());
}

Result<std::string> required_text(const json::Value& args, std::string_view command, std::string_view key) {
    const json::Value* v = args.is_object() ? args.find(key) : nullptr;
    if (!v)
        return fail(
            invalid_args(key, command, fmt::format("command {} missing required key {}", command, key)));
    if (!v->is_string()) return fail(invalid_args(key, command, json::type_error(*v, "a string")));
    return v->as_string();
}

Result<std::string> list_command(AppState&, const json::Value&) {
    return backup_list_json(backup_list());
}

Result<std::string> export_command(AppState& state, const json::Value& args) {
    auto path = required_text(args, "backup_export", "path");
    if (!path) return fail(path.error());
    if (auto done = backup_export(state, *path); !done) return fail(done.error());
    return std::string("null");
}

Result<std::string> preview_command(AppState& state, const json::Value& args) {
    auto path = optional_text(args, "backup_preview", "path");
    if (!path) return fail(path.error());
    auto id = optional_text(args, "backup_preview", "id");
    if (!id) return fail(id.error());
    auto preview = backup_preview(state, *path, *id);
    if (!preview) return fail(preview.error());
    return backup_preview_json(*preview);
}

Result<std::string> import_command(AppState& state, const json::Value& args) {
    auto path = optional_text(args, "backup_import", "path");
    if (!path) return fail(path.error());
    auto id = optional_text(args, "backup_import", "id");
    if (!id) return fail(id.error());
    auto mode = required_text(args, "backup_import", "mode");
    if (!mode) return fail(mode.error());
    auto stored = backup_import(state, *path, *id, *mode);
    if (!stored) return fail(stored.error());
    return settings::settings_to_json(*stored);
}

Result<std::string> export_settings_command(AppState& state, const json::Value& args) {
    auto path = required_text(args, "export_settings", "path");
    if (!path) return fail(path.error());
    if (auto done = export_settings(state, *path); !done) return fail(done.error());
    return std::string("null");
}

Result<std::string> import_settings_command(AppState& state, const json::Value& args) {
    auto path = required_text(args, "import_settings", "path");
    if (!path) return fail(path.error());
    auto stored = import_settings(state, *path);
    if (!stored) return fail(stored.error());
    return settings::settings_to_json(*stored);
}

}  // namespace

std::vector<BackupPageCommand> backup_page_commands() {
    return {
        {"backup_list", kBackupTarget, list_command},
        {"backup_export", kBackupTarget, export_command},
        {"backup_preview", kBackupTarget, preview_command},
        {"backup_import", kBackupTarget, import_command},
        {"export_settings", kSettingsTarget, export_settings_command},
        {"import_settings", kSettingsTarget, import_settings_command},
    };
}

}  // namespace corvane::store
