// The program's fixed configuration: identity, the page commands and the permission table that says which
// window may call which command or shell facility, and the opener's allow list.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace corvane::shell {

inline constexpr std::string_view kProductName = "Tessaly";
inline constexpr std::string_view kAppVersion = TESSALY_VERSION;  // from the build
inline constexpr std::string_view kBuildText = "33";
inline constexpr std::string_view kAppIdentifier = "com.oskamere.corvane";
inline constexpr std::string_view kPackageName = "corvane";
inline constexpr std::string_view kPackageDescription = "Tessaly - multi-monitor utility for Windows";
inline constexpr std::string_view kMainLabel = "main";

// Assembles the fixed configuration at start: every stored page must decode, there is an index page and one
// policy hash per stored script. A failure means a damaged build; the process then ends with code 101.
[[nodiscard]] Status build_app_context();

// The 125 page commands of the program, in ascending byte order.
std::span<const std::string_view> page_command_names();
// A command that exists but that no window is granted.
inline constexpr std::string_view kUngrantedCommand = "ai_login_wait";

// "allow-" / "deny-" followed by the command name with "_" turned into "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// Whether the window `label` may call the page command `command` (exact name). Only the main window
// holds a capability; it is granted the allow permission of every program command and nothing else.
bool command_permitted(std::string_view label, std::string_view command);

// Operations of the shell's own facilities that a page may ask for.
enum class FacilityOp {
    event_listen,
    event_unlisten,
    event_emit,
    window_close,
    window_hide,
    window_minimize,
    window_focus,
    window_show,
    window_set_size,
    window_set_position,
    window_maximize,
    dialog_open,
    dialog_save,
    dialog_message,
    autostart_is_enabled,
    autostart_enable,
    autostart_disable,
    opener_open_url,
    opener_open_path,
    global_shortcut_register,
    tray_set_menu,
};

// Whether the window `label` may run a facility operation; for the opener, `address` must also match the
// allow list.
bool facility_permitted(std::string_view label, FacilityOp op, std::string_view address = {});

// The facility operation a shell request names ("plugin:event|listen", "plugin:dialog|open", ...); none
// for a name that is not one.
std::optional<FacilityOp> facility_op_from_name(std::string_view name);
// The permission check of the shell: a program command by the table, a facility operation by the granted
// list. The opener is allowed to the main window here; its address is checked where it is known.
bool page_request_permitted(std::string_view label, std::string_view name);

// The four address patterns the pages may open ("*" stands for any text).
std::span<const std::string_view> opener_allow_list();
// Whether an address matches one of the patterns. Addresses with white space or control characters never
// match.
bool opener_address_allowed(std::string_view address);
// "*" matches any run of characters, every other character itself (byte for byte).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace corvane::shell
