// Explorer's desktop: reading its icons with their places, spacing and folder flags, moving a batch of
// icons, and turning auto-arrange off. Each request runs on a fresh "desktop-icons-com" thread in its own
// apartment while the caller waits at most 15 s on the platform clock; one request talks to the desktop at
// a time. Positions outside this module are virtual-screen pixels of an icon's top-left corner.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/desktop_icons.h"
#include "platform/desktop_folder.h"
#include "result.h"

namespace corvane::desktop {

inline constexpr std::chrono::seconds kDesktopWorkerDeadline{15};
inline constexpr std::size_t kMaxDesktopItems = 2000;

struct DesktopIcon {
    std::string key;    // parsing name
    std::string label;  // normal display name; empty when there is none
    std::int32_t x = 0, y = 0;
    bool operator==(const DesktopIcon&) const = default;
};

struct DesktopIconView {
    std::vector<DesktopIcon> icons;  // enumeration order, at most 2000
    std::int32_t spacingX = 76, spacingY = 100;
    bool autoArrange = false;
    bool snapToGrid = false;
};

struct IconMove {
    std::string key;
    std::int32_t x = 0, y = 0;
    bool operator==(const IconMove&) const = default;
};

// The desktop's folder view, open on one worker thread.
struct DesktopFolderView {
    platform::FolderView2 view;
    platform::ShellFolder folder;
    std::int32_t originX = 0, originY = 0;
};

// One item as read on the worker, with its item ID list.
struct DesktopItem {
    platform::ItemIdList pidl;
    DesktopIcon icon;
};

// "{sentence}: {COM error text}": the description the failing call left, else the system's message for
// the HRESULT, else nothing after the colon.
std::string com_failure(std::string_view sentence, std::int32_t hresult);

// Worker side (only on a thread that runs one request).
[[nodiscard]] Status init_desktop_apartment();
[[nodiscard]] Result<DesktopFolderView> open_desktop_folder_view();
[[nodiscard]] Result<std::vector<DesktopItem>> read_desktop_items(const DesktopFolderView& view);
// The three jobs, each from entering the apartment to leaving it.
[[nodiscard]] Result<DesktopIconView> read_job();
[[nodiscard]] Result<std::uint32_t> move_job(const std::vector<IconMove>& moves);
[[nodiscard]] Status auto_arrange_off_job();

// Runs one job on a "desktop-icons-com" thread under the request lock and waits for its answer until the
// deadline. Errors: the job's, "Cannot start a thread: {}", "The desktop is not responding. Try again in a
// moment." after the deadline (with a warning), "The desktop could not be read" when the worker ended
// without answering.
template <class T>
[[nodiscard]] Result<T> call_desktop_worker(DesktopIcons& icons, std::function<Result<T>()> job);

[[nodiscard]] Result<DesktopIconView> read_desktop_icons(DesktopIcons& icons);
// Moves the icons in one batch; gives the number of desktop items that were positioned.
[[nodiscard]] Result<std::uint32_t> position_desktop_icons(DesktopIcons& icons, std::vector<IconMove> moves);
[[nodiscard]] Status turn_off_auto_arrange(DesktopIcons& icons);

}  // namespace corvane::desktop
