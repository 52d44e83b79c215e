#include "shell/commands.h"

#include <fmt/format.h>

#include "platform/fs.h"
#include "settings/settings.h"
#include "shell/app_context.h"
#include "shell/app_info.h"
#include "shell/app_state.h"
#include "shell/opener.h"
#include "store/backup_page_commands.h"
#include "store/settings_replace.h"
#include "store/state.h"

namespace corvane::shell {
namespace {

store::AppState& state_or_panic() {
    auto& s = app().state;
    if (!s) throw std::logic_error("the application state is not set up");
    return *s;
}

constexpr WrapperStyle kQuiet{.target = "corvane_lib::commands", .crash_note = false, .failure_line = false};

void get_settings_wrapper(PageCall call) {
    run_blocking_command(std::move(call), get_settings_body, kQuiet);
}

void save_settings_wrapper(PageCall call) {
    auto arg = required_arg(call, "settings");
    if (!arg) return reject(call, arg.error());
    auto incoming = settings::settings_from_value(**arg);
    if (!incoming) return reject(call, invalid_args_text("settings", call.command, incoming.error()));
    run_blocking_command(std::move(call), [tree = std::move(*incoming)]() mutable {
        return save_settings_body(std::move(tree));
    });
}

void whats_new_seen_wrapper(PageCall call) {
    run_blocking_command(std::move(call), whats_new_seen_body);
}

void open_log_folder_wrapper(PageCall call) {
    run_blocking_command(std::move(call), []() -> Result<std::string> {
        if (auto opened = open_log_folder_body(); !opened) return fail(opened.error());
        return std::string("null");
    });
}

void get_app_info_wrapper(PageCall call) {
    run_blocking_command(
        std::move(call), [] { return Result<std::string>(get_app_info_body()); }, kQuiet);
}

void cli_info_wrapper(PageCall call) {
    run_blocking_command(std::move(call), [] { return Result<std::string>(cli_info_body()); },
                         {.target = "corvane_lib::commands14"});
}

}  // namespace

std::vector<std::pair<std::string_view, CommandWrapper>> built_command_wrappers() {
    std::vector<std::pair<std::string_view, CommandWrapper>> wrappers = {
        {"get_settings", get_settings_wrapper},     {"save_settings", save_settings_wrapper},
        {"whats_new_seen", whats_new_seen_wrapper}, {"open_log_folder", open_log_folder_wrapper},
        {"get_app_info", get_app_info_wrapper},     {"cli_info", cli_info_wrapper},
    };
    // Backups and settings files read their own arguments inside the body.
    for (auto& command : store::backup_page_commands()) {
        wrappers.emplace_back(
            command.name, [body = command.body, target = command.log_target](PageCall call) {
                json::Value args = call.args;
                run_blocking_command(std::move(call),
                                     [body, args = std::move(args)] { return body(state_or_panic(), args); },
                                     {.target = target});
            });
    }
    return wrappers;
}

Result<std::string> get_settings_body() {
    return store::get_settings(state_or_panic());
}

Result<std::string> save_settings_body(settings::Settings incoming) {
    auto stored = store::replace_settings(state_or_panic(), std::move(incoming));
    if (!stored) return fail(stored.error());
    return settings::settings_to_json(*stored);
}

Result<std::string> whats_new_seen_body() {
    auto seen = store::whats_new_seen(state_or_panic(), kAppVersion);
    if (!seen) return fail(seen.error());
    return json_string(*seen);
}

Status open_log_folder_body() {
    const auto& folder = app().log_folder;
    if (!folder) return fail("The log folder is not available");
    if (auto made = platform::create_folder_all(*folder); !made)
        return fail(fmt::format("Cannot create the log folder: {}", made.error().text()));
    if (auto opened = open_path(*folder); !opened)
        return fail(fmt::format("Cannot open the log folder: {}", opened.error()));
    return {};
}

}  // namespace corvane::shell
