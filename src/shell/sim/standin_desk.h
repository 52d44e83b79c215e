// The simulated build shows the stand-in's windows on the simulated desk as top-level windows of this
// process, so that window enumeration and the desk's tests see them as the program's own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/window_table.h"

namespace corvane::shell {

// Window class of every stand-in window on the desk.
inline constexpr std::string_view desk_window_class = "TessalyWebView";

struct DeskMirror {
    mutable std::mutex mutex;
    std::map<std::string, std::int64_t, std::less<>> handles;  // label -> desk window handle
    WindowTable* table = nullptr;
    ~DeskMirror();
};

// Puts every open window of the table on the desk and keeps the desk in step with the table from now
// on: opened, changed (title, frame, visible, minimised, on top, focus) and closed. Another window taking
// the desk's foreground takes the focus from the table's windows. The mirror must go before the table.
std::shared_ptr<DeskMirror> mirror_windows_on_desk(WindowTable& table);

// The desk handle of a mirrored window, or none.
std::optional<std::int64_t> desk_window_of(const DeskMirror& mirror, std::string_view label);

}  // namespace corvane::shell
