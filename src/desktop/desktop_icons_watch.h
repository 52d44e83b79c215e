// The desktop-icons watcher: every 4 s it puts the icons back after the monitor watcher has handled a
// change of the monitors, holds them to the locked layout, and remembers the icons of each monitor setup
// (at most once a minute), as the keep and lock options of the store ask.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string_view>

#include "desktop/desktop_icons.h"
#include "platform/clock.h"

namespace corvane::desktop {

inline constexpr std::chrono::seconds kIconWatchCycle{4};
inline constexpr std::chrono::seconds kFirstRestorePass{3};
inline constexpr std::chrono::seconds kSecondRestorePass{6};
inline constexpr std::chrono::seconds kNoRememberAfterChange{45};
inline constexpr std::chrono::seconds kRememberInterval{60};

// The watcher's own memory; nothing of it is stored.
struct IconWatch {
    std::uint64_t seen = 0;
    std::optional<platform::MonoTime> last_change;
    platform::MonoTime last_remember{};
};

// The layout to put back after a monitor change: the remembered one of these monitors, the locked one,
// else the most recently remembered one.
std::optional<IconLayout> choose_change_layout(const Store& store, std::string_view fingerprint);
// The named layout the lock holds (ASCII case), or none.
std::optional<IconLayout> find_locked_layout(const Store& store);
// Keeps the new automatic layout first unless the one of its topology holds the same icons (key, monitor
// and offsets compared as sorted lists); gives whether the store changed.
bool remember_auto_layout(Store& store, IconLayout layout);

// One cycle after its sleep. Gives false when `stop` ended a sleep inside it.
bool icon_watch_cycle(DesktopIcons& icons, IconWatch& watch, std::stop_token stop);
// The thread body: cycles until `stop` is requested.
void watch_desktop_icons(DesktopIcons& icons, std::stop_token stop);

}  // namespace corvane::desktop
