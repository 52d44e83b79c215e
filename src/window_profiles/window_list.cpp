/*
 * Reads the live top-level windows through the platform layer and filters them into the lists that
 * the window features use. read_window_info gathers one window's flags, frame, title, class,
 * monitor and owning program. list_app_windows walks the front-to-back enumeration, applies cheap
 * visibility and style tests before that full read, and stops once kMaxListedWindows windows are
 * kept. list_cloaked_windows and exes_on_other_desktops keep only cloaked windows and reduce them
 * to sorted program names, and running_apps groups a window list by program key.
 */
#include "window_profiles/window_list.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "platform/process.h"
#include "platform/windows.h"
#include "text/unicode.h"
#include "window_profiles/window_matching.h"
#include "window_profiles/windows_ops.h"

namespace corvane::window_profiles {

namespace {

// Class names of the desktop and taskbar windows, compared exactly, letter case included.
constexpr std::array<std::string_view, 5> kShellClasses = {"Progman", "WorkerW", "Shell_TrayWnd",
                                                           "Shell_SecondaryTrayWnd", "Windows.UI.Core.CoreWindow"};

std::uint64_t ex_style(platform::Hwnd hwnd) {
    return static_cast<std::uint64_t>(platform::get_window_long_ptr(hwnd, platform::gwl_exstyle));
}

// Splits at either slash; a path with neither is returned whole, e.g. "C:\apps\tool.exe" gives
// "tool.exe", and a trailing separator gives the empty name.
std::string file_name_of(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::optional<WindowInfo> read_window_info(platform::Hwnd hwnd) {
    // A zero handle is refused before any platform call.
    if (hwnd == 0 || !platform::is_window(hwnd)) return std::nullopt;
    WindowInfo w;
    w.hwnd = hwnd;
    w.minimized = platform::is_iconic(hwnd);
    w.maximized = platform::is_zoomed(hwnd);
    w.topmost = (ex_style(hwnd) & platform::ws_ex_topmost) != 0;
    // A minimised window takes its normal placement rather than its current frame; if either read
    // fails, the window is dropped.
    const auto rect = w.minimized ? placement_normal_rect(hwnd) : read_frame_bounds(hwnd);
    if (!rect) return std::nullopt;
    w.x = rect->left;
    w.y = rect->top;
    // Sizes come from the edge differences, e.g. left 100 and right 900 give a width of 800.
    w.width = rect->right - rect->left;
    w.height = rect->bottom - rect->top;
    w.title = read_window_title(hwnd);
    w.className = read_class_name(hwnd);
    w.monitor = window_monitor_device(hwnd);
    std::uint32_t pid = 0;
    platform::get_window_thread_process_id(hwnd, &pid);
    // An unreadable image path leaves exePath, and therefore exe, empty instead of failing the
    // read.
    w.exePath = process_image_path(pid).value_or(std::string{});
    w.exe = file_name_of(w.exePath);
    return w;
}

std::vector<platform::Hwnd> list_top_level_windows() {
    return platform::enum_windows();
}

bool is_window_cloaked(platform::Hwnd hwnd) {
    std::uint32_t cloaked = 0;
    // Counts as cloaked only when the query returns 0 and reports a non-zero value; a failed query
    // counts as not cloaked.
    return platform::dwm_get_cloaked(hwnd, cloaked) == 0 && cloaked != 0;
}

std::vector<WindowInfo> list_app_windows() {
    std::vector<WindowInfo> out;
    const std::uint32_t self = platform::current_process_id();
    for (platform::Hwnd hwnd : list_top_level_windows()) {
        // The cap counts the windows kept, not the windows examined.
        if (out.size() >= kMaxListedWindows) break;
        if (!platform::is_window_visible(hwnd)) continue;
        const std::uint64_t ex = ex_style(hwnd);
        // Tool windows are skipped, and an owned window is kept only when it carries the
        // app-window style.
        if (ex & platform::ws_ex_toolwindow) continue;
        if (platform::get_window(hwnd, platform::gw_owner) != 0 && !(ex & platform::ws_ex_appwindow)) continue;
        if (is_window_cloaked(hwnd)) continue;
        std::uint32_t pid = 0;
        platform::get_window_thread_process_id(hwnd, &pid);
        // This program's own windows never appear in the list.
        if (pid == self) continue;
        // A title made only of white space counts as no title.
        if (trim_white_space(read_window_title(hwnd)).empty()) continue;
        const std::string cls = read_class_name(hwnd);
        if (std::find(kShellClasses.begin(), kShellClasses.end(), cls) != kShellClasses.end()) continue;
        // The full read comes after the cheap tests and can still drop a window that closes in
        // between.
        if (auto info = read_window_info(hwnd)) out.push_back(std::move(*info));
    }
    return out;
}

// Unlike list_app_windows, this ignores ownership, title and class, and also skips windows whose
// process id reads as 0.
std::vector<std::pair<platform::Hwnd, std::uint32_t>> list_cloaked_windows() {
    std::vector<std::pair<platform::Hwnd, std::uint32_t>> out;
    const std::uint32_t self = platform::current_process_id();
    for (platform::Hwnd hwnd : list_top_level_windows()) {
        if (out.size() >= kMaxListedWindows) break;
        if (!platform::is_window_visible(hwnd)) continue;
        if (ex_style(hwnd) & platform::ws_ex_toolwindow) continue;
        if (!is_window_cloaked(hwnd)) continue;
        std::uint32_t pid = 0;
        platform::get_window_thread_process_id(hwnd, &pid);
        if (pid == 0 || pid == self) continue;
        out.emplace_back(hwnd, pid);
    }
    return out;
}

std::vector<std::string> exes_on_other_desktops() {
    std::vector<std::uint32_t> pids;
    for (const auto& [hwnd, pid] : list_cloaked_windows()) pids.push_back(pid);
    // Process ids are made unique before any name is looked up, so each process is queried once;
    // the names are made unique again because several processes can run one program.
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    std::vector<std::string> exes;
    for (std::uint32_t pid : pids)
        if (auto name = process_exe_name(pid)) exes.push_back(std::move(*name));
    std::sort(exes.begin(), exes.end());
    exes.erase(std::unique(exes.begin(), exes.end()), exes.end());
    return exes;
}

std::vector<RunningApp> running_apps(const std::vector<WindowInfo>& windows) {
    std::vector<RunningApp> rows;
    std::map<std::string, std::size_t> index;
    for (const WindowInfo& w : windows) {
        // Names are trimmed and turned into program keys, so letter-case variants of one program
        // share a single row.
        std::string exe = program_key(trim_white_space(w.exe));
        // Empty names and these two programs never get a row.
        if (exe.empty() || exe == "tessaly.exe" || exe == "corvane.exe") continue;
        // index maps a key to its row position; emplace leaves an existing key alone, so fresh
        // tells the first window of a program from the later ones.
        auto [it, fresh] = index.emplace(exe, rows.size());
        if (fresh) {
            rows.push_back({exe, 1, {}, w.exePath});
        } else {
            RunningApp& row = rows[it->second];
            ++row.windows;
            // The first non-empty path seen becomes the row's icon source.
            if (row.exePath.empty()) row.exePath = w.exePath;
        }
    }
    // Most windows first, with ties broken by key: (b.exe, 3), (a.exe, 3), (c.exe, 5) sorts to
    // c.exe, a.exe, b.exe.
    std::sort(rows.begin(), rows.end(), [](const RunningApp& a, const RunningApp& b) {
        if (a.windows != b.windows) return a.windows > b.windows;
        return a.exe < b.exe;
    });
    // Only the first 80 rows after sorting are kept.
    if (rows.size() > 80) rows.resize(80);
    return rows;
}

}  // namespace corvane::window_profiles
