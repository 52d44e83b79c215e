// The main window's phone-remote commands: the state record with its URLs and pairing QR code, the
// switch and port, pairing offers, renaming and revoking phones, and the firewall rule for the port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "command_row.h"
#include "json/value.h"
#include "remote/remote_state.h"

namespace corvane::remote {

// "http://{}:{}/", or with the address in brackets when it holds a colon.
std::string remote_base_url(std::string_view address, std::uint16_t port);
// {size, bits} of the QR code of `text` (level M raised while the version holds), or null.
json::Value remote_qr_code(std::string_view text);
// The RemoteState record; withdraws an expired offer. Fills an empty slot with the defaults.
json::Value build_remote_state(RemoteUnit& unit);

// "Tessaly phone remote (TCP {port})".
std::string firewall_rule_name(std::uint16_t port);
// {checked, privateEnabled, ruleExists, ruleName}, queried on a thread of its own.
json::Value firewall_check(std::uint16_t port);
// The checks the program path passes before it goes into netsh's command line.
bool program_path_acceptable(std::string_view path);
// Runs the system's netsh elevated with the arguments and waits up to 60 s for it.
[[nodiscard]] Status run_netsh_elevated(std::string_view arguments);

CommandRows remote_command_rows(std::shared_ptr<RemoteUnit> unit);

}  // namespace corvane::remote
