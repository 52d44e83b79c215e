// Page requests for the shell's own facilities that reach the program: the file dialogs and the opener.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.h"
#include "platform/monitors.h"  // Hwnd
#include "shell/dispatcher.h"
#include "result.h"

namespace corvane::shell {

// The answer to a facility request ("plugin:dialog|open", "plugin:dialog|save", "plugin:opener|open_url"):
// a dialog, owned by `owner` (the calling window's native window, 0 for none), answers the chosen path or
// null when cancelled; the opener answers null once the address is open. None when `name` is not a
// facility request served here. The window's permission for the facility is checked before this is
// called; the opener checks its allow list itself.
std::optional<Result<json::Value>> run_facility_request(std::string_view label, std::string_view name,
                                                        const json::Value& args, platform::Hwnd owner);

// Hands a facility request to the blocking pool and answers through `call.reply` from there: a dialog is
// modal to the calling window and waits for the person in front of it, which must not stall the server
// that delivered the call. False (the call untouched) when `call` is not a facility request.
bool invoke_facility(App& app, PageCall& call);

}  // namespace corvane::shell
