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

bool listed(std::initializer_list<std::string_view> list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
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
        std::string text = not_built_text(name, command_owner(name));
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
