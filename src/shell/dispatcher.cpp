#include "shell/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "json/codec.h"
#include "json/writer.h"
#include "shell/app_context.h"
#include "shell/blocking_pool.h"
#include "shell/commands.h"
#include "shell/crash_notes.h"
#include "shell/panic.h"
#include "store/logging.h"
#include "text/redaction.h"

namespace corvane::shell {
namespace {

struct Owner {
    std::string_view subsystem;
    std::initializer_list<std::string_view> commands;
};

// Who does the work of each command; used to name what is missing from this build.
const Owner kOwners[] = {
    {"settings store",
     {"backup_export", "backup_import", "backup_list", "backup_preview", "export_settings", "get_settings",
      "import_settings", "open_log_folder", "save_settings", "whats_new_seen"}},
    {"application shell",
     {"cli_info", "get_app_info", "main_close_choice", "main_set_on_top", "set_tray_labels"}},
    {"display configuration",
     {"apply_display_profile", "apply_monitor_config", "confirm_display_mode", "delete_display_profile",
      "get_display_modes", "get_monitor_config", "get_monitor_thumbnail", "get_monitors", "get_topology",
      "identify_monitors", "save_display_profile", "set_display_mode", "set_orientation",
      "set_primary_monitor"}},
    {"window profiles",
     {"approve_profile_launch", "capture_into_profile", "delete_window_layout", "delete_window_profile",
      "duplicate_window_profile", "get_window_profiles", "list_running_apps", "list_windows",
      "move_window_to_monitor", "preview_window_profile", "rename_window_profile", "restore_app_from_profile",
      "restore_window_layout", "restore_window_profile", "save_window_layout", "undo_last_restore",
      "update_window_profile", "wp_preview_plan"}},
    {"monitor control",
     {"ddc18_dim_reset", "ddc18_dim_state", "ddc18_dim_undo", "ddc18_read", "ddc18_set", "input_get_state",
      "input_read", "input_revert", "input_run_preset", "input_set", "set_blackout", "set_brightness",
      "set_dim"}},
    {"window tools", {"apply_zone_layout", "set_focus_fade"}},
    {"automation",
     {"cheatsheet_show", "condition_status", "hotkey_probe", "hotkey_status", "scene_apply", "scene_capture",
      "scene_get_state", "window_action"}},
    {"desktop integration",
     {"icons_arrange", "icons_auto_arrange_off", "icons_delete", "icons_restore", "icons_save",
      "icons_set_options", "icons_status", "next_wallpaper", "set_wallpaper", "set_wallpaper_fit",
      "taskbar_get_config", "taskbar_set_config", "taskbar_set_labels"}},
    {"remote control",
     {"remote_device_rename", "remote_device_revoke", "remote_firewall_change", "remote_firewall_status",
      "remote_get_state", "remote_pair_cancel", "remote_pair_start", "remote_revoke_all",
      "remote_set_config"}},
    {"MCP server", {"mcp_get_state", "mcp_set_config"}},
    {"AI assistant",
     {"ai_apply_wallpaper",
      "ai_clear_key",
      "ai_diagnose",
      "ai_execute_plan",
      "ai_focus_cancel",
      "ai_focus_start",
      "ai_generate_wallpaper",
      "ai_get_status",
      "ai_list_ollama_models",
      "ai_login_openrouter",
      "ai_login_wait",
      "ai_plan",
      "ai_preview_payload",
      "ai_set_config",
      "ai_set_key",
      "ai_suggest_title_match",
      "ai_test_connection",
      "ai_undo",
      "ai_usage",
      "ai_validate_plan"}},
    {"updates and reports",
     {"diag_get", "diag_text", "report_dismiss_crash", "report_pending_crash", "report_preview",
      "report_send", "update_auto_answer", "update_auto_status", "update_check", "update_install",
      "update_skip", "update_unskip"}},
};

bool listed(std::initializer_list<std::string_view> list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string_view subsystem_of(std::string_view name) {
    for (const Owner& o : kOwners)
        if (listed(o.commands, name)) return o.subsystem;
    return "program";
}

// The log target and wrapper style of a command, as the module holding its wrapper gives them.
WrapperStyle style_of(std::string_view name) {
    WrapperStyle s;
    if (listed({"backup_export", "backup_import", "backup_list", "backup_preview", "cheatsheet_show",
                "diag_get", "diag_text", "hotkey_probe", "hotkey_status", "list_running_apps"},
               name))
        s.target = "corvane_lib::commands13";
    else if (listed({"cli_info", "condition_status", "wp_preview_plan"}, name))
        s.target = "corvane_lib::commands14";
    else if (listed({"remote_firewall_change", "remote_firewall_status", "remote_set_config",
                     "taskbar_get_config", "taskbar_set_config"},
                    name))
        s.target = "corvane_lib::commands15";
    else if (name.starts_with("input_"))
        s.target = "corvane_lib::commands17";
    else if (name.starts_with("icons_"))
        s.target = "corvane_lib::commands112";
    else if (name.starts_with("ddc18_"))
        s.target = "corvane_lib::ddc18";
    else if (name == "scene_apply" || name == "scene_capture")
        s.target = "corvane_lib::scenes18";
    else if (name.starts_with("ai_"))
        s.target = "corvane_lib::ai::commands";
    if (name.starts_with("ai_")) s.crash_note = false;
    return s;
}

CommandWrapper not_built_wrapper(std::string name) {
    return [name](PageCall call) {
        std::string text = not_built_text(name, subsystem_of(name));
        run_blocking_command(
            std::move(call), [text] { return Result<std::string>(fail(text)); }, style_of(name));
    };
}

struct Table {
    std::mutex mutex;
    std::map<std::string, CommandWrapper, std::less<>> wrappers;
};

Table& table() {
    static Table* t = [] {
        auto* fresh = new Table;
        return fresh;
    }();
    return *t;
}

void fill_defaults(Table& t) {
    t.wrappers.clear();
    for (std::string_view name : page_command_names())
        t.wrappers.emplace(std::string(name), not_built_wrapper(std::string(name)));
    t.wrappers.emplace(std::string(kUngrantedCommand), not_built_wrapper(std::string(kUngrantedCommand)));
    for (auto& [name, wrapper] : built_command_wrappers())
        t.wrappers[std::string(name)] = std::move(wrapper);
}

std::once_flag filled;

Table& ready_table() {
    Table& t = table();
    std::call_once(filled, [&] {
        std::lock_guard lock(t.mutex);
        fill_defaults(t);
    });
    return t;
}

std::atomic<std::uint64_t> task_counter{1};

}  // namespace

std::string not_found_text(std::string_view command) {
    return fmt::format("Command {} not found", command);
}

std::string not_allowed_text(std::string_view command) {
    return fmt::format("Command {} not allowed by ACL", command);
}

std::string not_built_text(std::string_view command, std::string_view subsystem) {
    return fmt::format("The command {} is not available in this build: the {} is not part of it yet", command,
                       subsystem);
}

bool invoke_handler(PageCall& call) {
    if (call.command.size() < 7 || call.command.size() > 24) return false;
    CommandWrapper wrapper;
    {
        Table& t = ready_table();
        std::lock_guard lock(t.mutex);
        auto it = t.wrappers.find(call.command);
        if (it == t.wrappers.end()) return false;
        wrapper = it->second;
    }
    wrapper(std::move(call));
    return true;
}

bool set_command_wrapper(std::string_view command, CommandWrapper wrapper) {
    Table& t = ready_table();
    std::lock_guard lock(t.mutex);
    auto it = t.wrappers.find(command);
    if (it == t.wrappers.end()) return false;
    it->second = std::move(wrapper);
    return true;
}

void reset_command_wrappers() {
    Table& t = ready_table();
    std::lock_guard lock(t.mutex);
    fill_defaults(t);
}

std::string json_string(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

void reject(PageCall& call, std::string_view text) {
    // Pages never see file-system paths of the user's machine; the log line is redacted the same way.
    call.reply(false, json_string(redact_error_text(text)));
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<const json::Value*> required_arg(const PageCall& call, std::string_view key) {
    const json::Value* v = call.args.is_object() ? call.args.find(key) : nullptr;
    if (!v)
        return fail(invalid_args_text(key, call.command,
                                      fmt::format("command {} missing required key {}", call.command, key)));
    return v;
}

Result<bool> bool_arg(const PageCall& call, std::string_view key) {
    auto v = required_arg(call, key);
    if (!v) return fail(v.error());
    if (!(*v)->is_bool())
        return fail(invalid_args_text(key, call.command, json::type_error(**v, "a boolean")));
    return (*v)->as_bool();
}

void run_blocking_command(PageCall call, CommandBody body, WrapperStyle style) {
    run_blocking([call = std::move(call), body = std::move(body), style]() mutable {
        const std::uint64_t task = task_counter.fetch_add(1);
        Result<std::string> outcome;
        try {
            outcome = body();
        } catch (...) {
            PanicInfo info = panic_info_from_current_exception();
            raise_panic(info);
            std::string described =
                fmt::format("task {} panicked with message {}", task, json_string(info.payload));
            if (style.crash_note)
                record_crash_note(
                    "error", fmt::format("command {} failed internally: {}", call.command, described), "");
            outcome = fail("Internal error: " + described);
        }
        if (outcome) {
            call.reply(true, std::move(*outcome));
            return;
        }
        if (style.failure_line)
            CV_WARN(style.target, "command {} failed: {}", call.command, redact_error_text(outcome.error()));
        reject(call, outcome.error());
    });
}

}  // namespace corvane::shell
