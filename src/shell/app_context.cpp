#include "shell/app_context.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "shell/stored_pages.h"

namespace corvane::shell {
namespace {

// Who does the work of each command; used to name what is missing from this build.
constexpr std::string_view kStore = "settings store";
constexpr std::string_view kShell = "application shell";
constexpr std::string_view kDisplay = "display configuration";
constexpr std::string_view kProfiles = "window profiles";
constexpr std::string_view kMonitorControl = "monitor control";
constexpr std::string_view kWindowTools = "window tools";
constexpr std::string_view kAutomation = "automation";
constexpr std::string_view kDesktop = "desktop integration";
constexpr std::string_view kRemote = "remote control";
constexpr std::string_view kMcp = "MCP server";
constexpr std::string_view kAi = "AI assistant";
constexpr std::string_view kUpdates = "updates and reports";

struct CommandEntry {
    std::string_view name;
    std::string_view owner;
};

// The program's page commands in ascending byte order, each with the subsystem that does its work.
constexpr CommandEntry kCommandTable[] = {
    {"ai_apply_wallpaper", kAi},
    {"ai_clear_key", kAi},
    {"ai_diagnose", kAi},
    {"ai_execute_plan", kAi},
    {"ai_focus_cancel", kAi},
    {"ai_focus_start", kAi},
    {"ai_generate_wallpaper", kAi},
    {"ai_get_status", kAi},
    {"ai_list_ollama_models", kAi},
    {"ai_login_openrouter", kAi},
    {"ai_plan", kAi},
    {"ai_preview_payload", kAi},
    {"ai_set_config", kAi},
    {"ai_set_key", kAi},
    {"ai_suggest_title_match", kAi},
    {"ai_test_connection", kAi},
    {"ai_undo", kAi},
    {"ai_usage", kAi},
    {"ai_validate_plan", kAi},
    {"apply_display_profile", kDisplay},
    {"apply_monitor_config", kDisplay},
    {"apply_zone_layout", kWindowTools},
    {"approve_profile_launch", kProfiles},
    {"backup_export", kStore},
    {"backup_import", kStore},
    {"backup_list", kStore},
    {"backup_preview", kStore},
    {"capture_into_profile", kProfiles},
    {"cheatsheet_show", kAutomation},
    {"cli_info", kShell},
    {"condition_status", kAutomation},
    {"confirm_display_mode", kDisplay},
    {"ddc18_dim_reset", kMonitorControl},
    {"ddc18_dim_state", kMonitorControl},
    {"ddc18_dim_undo", kMonitorControl},
    {"ddc18_read", kMonitorControl},
    {"ddc18_set", kMonitorControl},
    {"delete_display_profile", kDisplay},
    {"delete_window_layout", kProfiles},
    {"delete_window_profile", kProfiles},
    {"diag_get", kUpdates},
    {"diag_text", kUpdates},
    {"duplicate_window_profile", kProfiles},
    {"export_settings", kStore},
    {"get_app_info", kShell},
    {"get_display_modes", kDisplay},
    {"get_monitor_config", kDisplay},
    {"get_monitor_thumbnail", kDisplay},
    {"get_monitors", kDisplay},
    {"get_settings", kStore},
    {"get_topology", kDisplay},
    {"get_window_profiles", kProfiles},
    {"hotkey_probe", kAutomation},
    {"hotkey_status", kAutomation},
    {"icons_arrange", kDesktop},
    {"icons_auto_arrange_off", kDesktop},
    {"icons_delete", kDesktop},
    {"icons_restore", kDesktop},
    {"icons_save", kDesktop},
    {"icons_set_options", kDesktop},
    {"icons_status", kDesktop},
    {"identify_monitors", kDisplay},
    {"import_settings", kStore},
    {"input_get_state", kMonitorControl},
    {"input_read", kMonitorControl},
    {"input_revert", kMonitorControl},
    {"input_run_preset", kMonitorControl},
    {"input_set", kMonitorControl},
    {"list_running_apps", kProfiles},
    {"list_windows", kProfiles},
    {"main_close_choice", kShell},
    {"main_set_on_top", kShell},
    {"mcp_get_state", kMcp},
    {"mcp_set_config", kMcp},
    {"move_window_to_monitor", kProfiles},
    {"next_wallpaper", kDesktop},
    {"open_log_folder", kStore},
    {"preview_window_profile", kProfiles},
    {"remote_device_rename", kRemote},
    {"remote_device_revoke", kRemote},
    {"remote_firewall_change", kRemote},
    {"remote_firewall_status", kRemote},
    {"remote_get_state", kRemote},
    {"remote_pair_cancel", kRemote},
    {"remote_pair_start", kRemote},
    {"remote_revoke_all", kRemote},
    {"remote_set_config", kRemote},
    {"rename_window_profile", kProfiles},
    {"report_dismiss_crash", kUpdates},
    {"report_pending_crash", kUpdates},
    {"report_preview", kUpdates},
    {"report_send", kUpdates},
    {"restore_app_from_profile", kProfiles},
    {"restore_window_layout", kProfiles},
    {"restore_window_profile", kProfiles},
    {"save_display_profile", kDisplay},
    {"save_settings", kStore},
    {"save_window_layout", kProfiles},
    {"scene_apply", kAutomation},
    {"scene_capture", kAutomation},
    {"scene_get_state", kAutomation},
    {"set_blackout", kMonitorControl},
    {"set_brightness", kMonitorControl},
    {"set_dim", kMonitorControl},
    {"set_display_mode", kDisplay},
    {"set_focus_fade", kWindowTools},
    {"set_orientation", kDisplay},
    {"set_primary_monitor", kDisplay},
    {"set_tray_labels", kShell},
    {"set_wallpaper", kDesktop},
    {"set_wallpaper_fit", kDesktop},
    {"taskbar_get_config", kDesktop},
    {"taskbar_set_config", kDesktop},
    {"taskbar_set_labels", kDesktop},
    {"undo_last_restore", kProfiles},
    {"update_auto_answer", kUpdates},
    {"update_auto_status", kUpdates},
    {"update_check", kUpdates},
    {"update_install", kUpdates},
    {"update_skip", kUpdates},
    {"update_unskip", kUpdates},
    {"update_window_profile", kProfiles},
    {"whats_new_seen", kStore},
    {"window_action", kAutomation},
    {"wp_preview_plan", kProfiles},
};

constexpr auto kCommands = [] {
    std::array<std::string_view, std::size(kCommandTable)> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = kCommandTable[i].name;
    return names;
}();
static_assert(kCommands.size() == 125);
static_assert(std::is_sorted(kCommands.begin(), kCommands.end()));

constexpr std::array<std::string_view, 4> kOpenerPatterns = {
    "https://tessaly.app/*",
    "https://oskamere.com/*",
    "mailto:hello@oskamere.com*",
    "https://status.oskamere.com/webview-runtime?*",
};

std::string kebab(std::string_view prefix, std::string_view command) {
    std::string out(prefix);
    for (char c : command)
        out.push_back(c == '_' ? '-' : c);
    return out;
}

bool is_program_command(std::string_view name) {
    return std::binary_search(kCommands.begin(), kCommands.end(), name);
}

// The permissions granted to the main window's capability, as the permission words.
bool granted(std::string_view permission) {
    if (permission.starts_with("allow-")) {
        std::string name(permission.substr(6));
        std::replace(name.begin(), name.end(), '-', '_');
        return is_program_command(name);
    }
    return false;
}

}  // namespace

std::span<const std::string_view> page_command_names() {
    return kCommands;
}

std::string_view command_owner(std::string_view command) {
    if (command == kUngrantedCommand) return kAi;
    auto it = std::lower_bound(std::begin(kCommandTable), std::end(kCommandTable), command,
                               [](const CommandEntry& e, std::string_view n) { return e.name < n; });
    return it != std::end(kCommandTable) && it->name == command ? it->owner : std::string_view("program");
}

std::string allow_permission(std::string_view command) {
    return kebab("allow-", command);
}

std::string deny_permission(std::string_view command) {
    return kebab("deny-", command);
}

bool command_permitted(std::string_view label, std::string_view command) {
    if (label != kMainLabel) return false;
    // A name with "-" would alias another command once turned into a permission word.
    if (command.find('-') != std::string_view::npos) return false;
    return granted(allow_permission(command)) && !granted(deny_permission(command));
}

bool facility_permitted(std::string_view label, FacilityOp op, std::string_view address) {
    if (label != kMainLabel) return false;
    switch (op) {
        case FacilityOp::event_listen:
        case FacilityOp::event_unlisten:
        case FacilityOp::window_close:
        case FacilityOp::window_hide:
        case FacilityOp::window_minimize:
        case FacilityOp::window_focus:
        case FacilityOp::window_show:
        case FacilityOp::dialog_open:
        case FacilityOp::dialog_save:
        case FacilityOp::autostart_is_enabled:
            return true;
        case FacilityOp::opener_open_url:
            return opener_address_allowed(address);
        default:
            return false;
    }
}

std::optional<FacilityOp> facility_op_from_name(std::string_view name) {
    static constexpr std::pair<std::string_view, FacilityOp> kNames[] = {
        {"plugin:event|listen", FacilityOp::event_listen},
        {"plugin:event|unlisten", FacilityOp::event_unlisten},
        {"plugin:event|emit", FacilityOp::event_emit},
        {"plugin:window|close", FacilityOp::window_close},
        {"plugin:window|hide", FacilityOp::window_hide},
        {"plugin:window|minimize", FacilityOp::window_minimize},
        {"plugin:window|set_focus", FacilityOp::window_focus},
        {"plugin:window|show", FacilityOp::window_show},
        {"plugin:window|set_size", FacilityOp::window_set_size},
        {"plugin:window|set_position", FacilityOp::window_set_position},
        {"plugin:window|maximize", FacilityOp::window_maximize},
        {"plugin:dialog|open", FacilityOp::dialog_open},
        {"plugin:dialog|save", FacilityOp::dialog_save},
        {"plugin:dialog|message", FacilityOp::dialog_message},
        {"plugin:autostart|is_enabled", FacilityOp::autostart_is_enabled},
        {"plugin:autostart|enable", FacilityOp::autostart_enable},
        {"plugin:autostart|disable", FacilityOp::autostart_disable},
        {"plugin:opener|open_url", FacilityOp::opener_open_url},
        {"plugin:opener|open_path", FacilityOp::opener_open_path},
        {"plugin:global-shortcut|register", FacilityOp::global_shortcut_register},
        {"plugin:tray|set_menu", FacilityOp::tray_set_menu},
    };
    for (const auto& [n, op] : kNames)
        if (n == name) return op;
    return std::nullopt;
}

bool page_request_permitted(std::string_view label, std::string_view name) {
    if (name.starts_with("plugin:")) {
        auto op = facility_op_from_name(name);
        if (!op) return false;
        // The opener's address is checked against the allow list by the opener, which has it; here only
        // whether the window may use the opener at all.
        if (*op == FacilityOp::opener_open_url) return label == kMainLabel;
        return facility_permitted(label, *op);
    }
    return command_permitted(label, name);
}

std::span<const std::string_view> opener_allow_list() {
    return kOpenerPatterns;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative wildcard match with one back-track point: linear enough for short patterns.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool opener_address_allowed(std::string_view address) {
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f || c == '\\') return false;
    for (std::string_view pattern : kOpenerPatterns)
        if (glob_match(pattern, address)) return true;
    return false;
}

Status build_app_context() {
    std::size_t scripts = 0;
    bool has_index = false;
    for (const StoredFile& file : stored_files()) {
        if (auto decoded = decode_stored_file(file); !decoded)
            return fail("the stored page " + std::string(file.path) + " is damaged: " + decoded.error());
        if (file.path.ends_with(".js")) ++scripts;
        if (file.path == "/index.html") has_index = true;
    }
    if (!has_index) return fail("the stored pages hold no index.html");
    if (scripts != stored_script_hashes().size())
        return fail("the stored pages and their script hashes do not match");
    return {};
}

}  // namespace corvane::shell
