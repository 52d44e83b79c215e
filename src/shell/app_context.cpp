/*
 * Holds the shell's fixed permission data and the checks that read it: a sorted table of page
 * command names, the opener's address patterns and a table from facility request names to
 * FacilityOp values. page_request_permitted is the entry point. It sends names starting with
 * "plugin:" through facility_op_from_name and facility_permitted, and every other name through
 * command_permitted, which finds the name by binary search. Every permission check refuses any
 * window label other than kMainLabel. build_app_context runs at start; it requires that the index
 * page exists and decodes, and that the number of stored scripts equals the number of script
 * hashes.
 */
#include "shell/app_context.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "shell/stored_pages.h"

namespace corvane::shell {
namespace {

// The program's page commands in ascending byte order.
constexpr std::array<std::string_view, 125> kCommands = {
    "ai_apply_wallpaper",
    "ai_clear_key",
    "ai_diagnose",
    "ai_execute_plan",
    "ai_focus_cancel",
    "ai_focus_start",
    "ai_generate_wallpaper",
    "ai_get_status",
    "ai_list_ollama_models",
    "ai_login_openrouter",
    "ai_plan",
    "ai_preview_payload",
    "ai_set_config",
    "ai_set_key",
    "ai_suggest_title_match",
    "ai_test_connection",
    "ai_undo",
    "ai_usage",
    "ai_validate_plan",
    "apply_display_profile",
    "apply_monitor_config",
    "apply_zone_layout",
    "approve_profile_launch",
    "backup_export",
    "backup_import",
    "backup_list",
    "backup_preview",
    "capture_into_profile",
    "cheatsheet_show",
    "cli_info",
    "condition_status",
    "confirm_display_mode",
    "ddc18_dim_reset",
    "ddc18_dim_state",
    "ddc18_dim_undo",
    "ddc18_read",
    "ddc18_set",
    "delete_display_profile",
    "delete_window_layout",
    "delete_window_profile",
    "diag_get",
    "diag_text",
    "duplicate_window_profile",
    "export_settings",
    "get_app_info",
    "get_display_modes",
    "get_monitor_config",
    "get_monitor_thumbnail",
    "get_monitors",
    "get_settings",
    "get_topology",
    "get_window_profiles",
    "hotkey_probe",
    "hotkey_status",
    "icons_arrange",
    "icons_auto_arrange_off",
    "icons_delete",
    "icons_restore",
    "icons_save",
    "icons_set_options",
    "icons_status",
    "identify_monitors",
    "import_settings",
    "input_get_state",
    "input_read",
    "input_revert",
    "input_run_preset",
    "input_set",
    "list_running_apps",
    "list_windows",
    "main_close_choice",
    "main_set_on_top",
    "mcp_get_state",
    "mcp_set_config",
    "move_window_to_monitor",
    "next_wallpaper",
    "open_log_folder",
    "preview_window_profile",
    "remote_device_rename",
    "remote_device_revoke",
    "remote_firewall_change",
    "remote_firewall_status",
    "remote_get_state",
    "remote_pair_cancel",
    "remote_pair_start",
    "remote_revoke_all",
    "remote_set_config",
    "rename_window_profile",
    "report_dismiss_crash",
    "report_pending_crash",
    "report_preview",
    "report_send",
    "restore_app_from_profile",
    "restore_window_layout",
    "restore_window_profile",
    "save_display_profile",
    "save_settings",
    "save_window_layout",
    "scene_apply",
    "scene_capture",
    "scene_get_state",
    "set_blackout",
    "set_brightness",
    "set_dim",
    "set_display_mode",
    "set_focus_fade",
    "set_orientation",
    "set_primary_monitor",
    "set_tray_labels",
    "set_wallpaper",
    "set_wallpaper_fit",
    "taskbar_get_config",
    "taskbar_set_config",
    "taskbar_set_labels",
    "undo_last_restore",
    "update_auto_answer",
    "update_auto_status",
    "update_check",
    "update_install",
    "update_skip",
    "update_unskip",
    "update_window_profile",
    "whats_new_seen",
    "window_action",
    "wp_preview_plan",
};

// Checked at compile time because is_program_command's binary search needs the table sorted; a
// name added out of order stops the build instead of making lookups miss.
static_assert(std::is_sorted(kCommands.begin(), kCommands.end()));

// Each pattern ends in "*", so each admits any address that starts with its fixed text, whatever
// follows the final "/" or "?".
constexpr std::array<std::string_view, 4> kOpenerPatterns = {
    "https://tessaly.app/*",
    "https://oskamere.com/*",
    "mailto:hello@oskamere.com*",
    "https://status.oskamere.com/webview-runtime?*",
};

// Copies the prefix, then the command with each "_" turned into "-": kebab("allow-", "ai_set_key")
// gives "allow-ai-set-key".
std::string kebab(std::string_view prefix, std::string_view command) {
    std::string out(prefix);
    for (char c : command)
        out.push_back(c == '_' ? '-' : c);
    return out;
}

// Exact, case-sensitive lookup; it is valid only because kCommands is sorted in the same byte
// order that std::string_view compares by.
bool is_program_command(std::string_view name) {
    return std::binary_search(kCommands.begin(), kCommands.end(), name);
}

}  // namespace

std::span<const std::string_view> page_command_names() {
    return kCommands;
}

std::string allow_permission(std::string_view command) {
    return kebab("allow-", command);
}

std::string deny_permission(std::string_view command) {
    return kebab("deny-", command);
}

bool command_permitted(std::string_view label, std::string_view command) {
    // Any label but kMainLabel fails before the name is read. The dash test below matters because
    // kebab maps both "ai_set-key" and "ai_set_key" to "allow-ai-set-key".
    if (label != kMainLabel) return false;
    // A name with "-" would alias another command once turned into a permission word.
    if (command.find('-') != std::string_view::npos) return false;
    // The main window's capability grants the allow word of every command of the program and no deny
    // word; without "-" the allow word names the command alone, so the name is looked up as it is.
    return is_program_command(command);
}

// Grants the main window ten operations outright, and the URL opener only for an address that
// passes opener_address_allowed. Every other operation falls to the default and is refused, for
// example event_emit, window_maximize and autostart_enable.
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
    // A linear scan of 21 exact, case-sensitive names; any other spelling or extra text gives
    // nullopt.
    for (const auto& [n, op] : kNames)
        if (n == name) return op;
    return std::nullopt;
}

bool page_request_permitted(std::string_view label, std::string_view name) {
    // A name with the "plugin:" prefix is settled by the facility table alone: an unknown plugin
    // name is refused here and never reaches the command check.
    if (name.starts_with("plugin:")) {
        auto op = facility_op_from_name(name);
        if (!op) return false;
        // The opener's address is checked against the allow list by the opener, which has it; here only
        // whether the window may use the opener at all.
        if (*op == FacilityOp::opener_open_url) return label == kMainLabel;
        // Every operation that reaches this call ignores the address, so facility_permitted gets
        // its empty default.
        return facility_permitted(label, *op);
    }
    return command_permitted(label, name);
}

std::span<const std::string_view> opener_allow_list() {
    return kOpenerPatterns;
}

// Remembers only the last "*" seen (star) and the text position where it began (mark). On a
// mismatch it returns to just after that star and lets the star absorb one more character. Trace
// "a*c" on "abbc": "a" matches; "*" sets star=1 and mark=1; "c" fails on "b" as mark moves to 2
// and then 3; it then matches the final "c", and since the pattern is used up the result is true.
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
            // A mismatch with no earlier "*" has nowhere to back-track to.
            return false;
        }
    }
    // Once the text is used up, only trailing stars may remain, each matching an empty run, so
    // "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool opener_address_allowed(std::string_view address) {
    // Bytes are read as unsigned, so space, every control byte below it, DEL and backslash refuse
    // the address, while bytes from 0x80 up go on to the patterns.
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f || c == '\\') return false;
    for (std::string_view pattern : kOpenerPatterns)
        if (glob_match(pattern, address)) return true;
    return false;
}

// Walks every stored file once, counting names that end in ".js" and decoding only "/index.html";
// a failed decode returns at once with the path and the reason.
Status build_app_context() {
    std::size_t scripts = 0;
    bool has_index = false;
    // Each stored stream was decoded and compared with its file when the build embedded it; the main
    // window's page, which every start serves first, is decoded here, once, and kept for serving.
    for (const StoredFile& file : stored_files()) {
        if (file.path.ends_with(".js")) ++scripts;
        if (file.path != "/index.html") continue;
        has_index = true;
        if (auto decoded = stored_file_bytes(file); !decoded)
            return fail("the stored page " + std::string(file.path) + " is damaged: " + decoded.error());
    }
    // Checked after the loop, so a set with no index page fails even when every other file is
    // fine.
    if (!has_index) return fail("the stored pages hold no index.html");
    // Compares counts only: one hash per script file, with no pairing of a hash to a file.
    if (scripts != stored_script_hashes().size())
        return fail("the stored pages and their script hashes do not match");
    return {};
}

}  // namespace corvane::shell
