/*
 * Runs one background loop. Each cycle reads the store's keep and lock flags under the lock and
 * compares the monitor change count with the one last seen. After a change it replays a chosen
 * layout in two delayed passes. Otherwise it enforces the locked layout and remembers the current
 * icons for this monitor setup. IconWatch carries the seen count and the change and remember times
 * from one cycle to the next. Layouts are always copied out under the store lock and applied after
 * it is released.
 */
#include "desktop/desktop_icons_watch.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "desktop/desktop_icons_com.h"
#include "desktop/desktop_icons_layout.h"
#include "display/topology.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"

namespace corvane::desktop {

namespace {

using Entry = std::tuple<std::string, std::string, std::int32_t, std::int32_t>;

// Sorting makes the comparison ignore icon order. Labels are not part of the entry, so a renamed
// label alone is not a change.
std::vector<Entry> sorted_entries(const IconLayout& layout) {
    std::vector<Entry> out;
    out.reserve(layout.icons.size());
    for (const SavedIcon& i : layout.icons)
        out.emplace_back(i.key, i.mon, i.dx, i.dy);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<display::MonitorInfo> monitors_now(DesktopIcons& icons) {
    return icons.monitors ? icons.monitors() : std::vector<display::MonitorInfo>{};
}

std::uint64_t change_count(DesktopIcons& icons) {
    return icons.monitor_change_count ? icons.monitor_change_count() : 0;
}

void emit(DesktopIcons& icons, std::string_view payload) {
    // The payload is wrapped in quotes as a JSON string. The callers here pass only "restored" and
    // "locked".
    if (icons.emit) icons.emit("desktop-icons", "\"" + std::string(payload) + "\"");
}

// Gives false when the stop came.
bool change_restore(DesktopIcons& icons, IconWatch& watch, std::stop_token stop) {
    // The change time is set before anything else, even when nothing is restored, so remember then
    // waits out kNoRememberAfterChange.
    watch.last_change = platform::mono_now();
    const auto monitors = monitors_now(icons);
    const std::string fingerprint = topology_fingerprint(std::span<const display::MonitorInfo>(monitors));
    std::optional<IconLayout> chosen;
    {
        IconStoreLock lock = lock_icon_store(icons);
        const Store& store = ensure_icon_store(lock);
        if (!lock.loaded()) return true;
        chosen = choose_change_layout(store, fingerprint);
    }
    if (!chosen) return true;
    std::uint32_t moved = 0;
    // The first pass runs after 3 s and the second 6 s after the first, and their moves are
    // summed. A stop during either wait returns false.
    for (auto wait : {kFirstRestorePass, kSecondRestorePass}) {
        if (!platform::sleep_for(wait, stop)) return false;
        auto pass = apply_icon_layout(icons, chosen->icons);
        if (!pass) {
            CV_WARN(kIconsLog, "desktop icons: restore after a display change failed: {}", redact_error_text(pass.error()));
            // A failed pass is logged and ends this change's handling, but the loop carries on.
            return true;
        }
        moved += pass->moved;
    }
    if (moved > 0) {
        CV_INFO(kIconsLog, "desktop icons: put {} icon move(s) back after a display change", moved);
        emit(icons, "restored");
    }
    return true;
}

void lock_check(DesktopIcons& icons) {
    std::optional<IconLayout> locked;
    {
        IconStoreLock lock = lock_icon_store(icons);
        locked = find_locked_layout(ensure_icon_store(lock));
    }
    if (!locked) return;
    auto applied = apply_icon_layout(icons, locked->icons);
    if (!applied) {
        // Failures are logged at debug level only, and the cycle goes on.
        CV_DEBUG(kIconsLog, "desktop icons: lock check failed: {}", redact_error_text(applied.error()));
        return;
    }
    if (applied->moved > 0) {
        CV_INFO(kIconsLog, "desktop icons: lock put {} icon(s) back", applied->moved);
        emit(icons, "locked");
    }
}

void remember(DesktopIcons& icons, IconWatch& watch) {
    const auto now = platform::mono_now();
    // Three gates run in order: too soon after a change, the monitor watcher busy, or less than
    // the interval since the last remember.
    if (watch.last_change && now - *watch.last_change <= kNoRememberAfterChange) return;
    if (icons.monitor_change_busy && icons.monitor_change_busy()) return;
    if (now - watch.last_remember < kRememberInterval) return;
    // The time is taken before reading, so a failed or empty read still waits a full interval.
    watch.last_remember = now;
    auto view = read_desktop_icons(icons);
    if (!view || view->autoArrange || view->icons.empty()) return;
    const auto monitors = monitors_now(icons);
    const std::string fingerprint = topology_fingerprint(std::span<const display::MonitorInfo>(monitors));
    // An automatic layout is named by its fingerprint, which also serves as its topology.
    IconLayout layout = build_icon_layout(fingerprint, store::utc_now_iso(), fingerprint, monitors, view->icons,
                                          view->spacingX, view->spacingY);
    bool changed = false;
    {
        IconStoreLock lock = lock_icon_store(icons);
        changed = remember_auto_layout(ensure_icon_store(lock), std::move(layout));
    }
    if (!changed) return;
    // The store is written only when remember_auto_layout reports a change.
    if (auto s = save_icon_store(icons); !s) CV_WARN(kIconsLog, "desktop icons: {}", redact_error_text(s.error()));
}

}  // namespace

std::optional<IconLayout> choose_change_layout(const Store& store, std::string_view fingerprint) {
    for (const IconLayout& l : store.automatic)
        if (l.topology == fingerprint) return l;
    if (store.lock)
        for (const IconLayout& l : store.layouts)
            if (l.name == store.lockLayout) return l;
    // The last resort is the front entry, the most recently remembered setup, even when it belongs
    // to other monitors.
    if (!store.automatic.empty()) return store.automatic.front();
    return std::nullopt;
}

std::optional<IconLayout> find_locked_layout(const Store& store) {
    for (const IconLayout& l : store.layouts)
        if (same_layout_name(l.name, store.lockLayout)) return l;
    return std::nullopt;
}

bool remember_auto_layout(Store& store, IconLayout layout) {
    auto same = std::find_if(store.automatic.begin(), store.automatic.end(),
                             [&](const IconLayout& l) { return l.topology == layout.topology; });
    if (same != store.automatic.end() && sorted_entries(*same) == sorted_entries(layout)) return false;
    const std::string topology = layout.topology;
    // Any entry of this topology is removed, the new one goes first, and the oldest entries beyond
    // kMaxAutoLayouts are dropped.
    std::erase_if(store.automatic, [&](const IconLayout& l) { return l.topology == topology; });
    store.automatic.insert(store.automatic.begin(), std::move(layout));
    if (store.automatic.size() > kMaxAutoLayouts) store.automatic.resize(kMaxAutoLayouts);
    return true;
}

bool icon_watch_cycle(DesktopIcons& icons, IconWatch& watch, std::stop_token stop) {
    bool keep = false, lock_on = false;
    {
        IconStoreLock lock = lock_icon_store(icons);
        const Store& store = ensure_icon_store(lock);
        // An unloaded store leaves both flags false, so the cycle does nothing but record the
        // count.
        if (lock.loaded()) {
            keep = store.keep;
            lock_on = store.lock;
        }
    }
    const std::uint64_t count = change_count(icons);
    const bool changed = count != watch.seen;
    bool go_on = true;
    if (keep || lock_on) {
        if (changed) {
            go_on = change_restore(icons, watch, stop);
        } else {
            if (lock_on) lock_check(icons);
            if (keep) remember(icons, watch);
        }
    }
    // The count is recorded even when both options are off. A change that happens while they are
    // off is therefore never replayed later.
    watch.seen = count;
    return go_on;
}

void watch_desktop_icons(DesktopIcons& icons, std::stop_token stop) {
    IconWatch watch;
    // Starting from the current count means startup is not treated as a change. The first remember
    // comes no sooner than one interval later.
    watch.seen = change_count(icons);
    watch.last_remember = platform::mono_now();
    while (platform::sleep_for(kIconWatchCycle, stop))
        if (!icon_watch_cycle(icons, watch, stop)) return;
}

}  // namespace corvane::desktop
