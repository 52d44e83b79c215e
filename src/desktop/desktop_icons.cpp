/*
 * Keeps the desktop icon layouts file. The record tables map each type to its JSON keys. The store
 * is loaded lazily into a cache guarded by store_mutex: lock_icon_store takes that mutex, and
 * ensure_icon_store fills the cache on first use, from the file, or as an empty store when no path
 * was set. Loading retries failed reads, moves a damaged file aside and normalizes what it reads.
 * Saving normalizes the cache again, writes it under save_mutex with the store lock released, and
 * refuses text above the size limit.
 */
#include "desktop/desktop_icons.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "settings/record_table.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/unicode.h"

namespace corvane::settings {

// Each table pairs a JSON key with a member in order; the RecordCodec instantiations below build
// the readers and writers from them.
template <>
struct RecordTable<desktop::IconMonitor> {
    using T = desktop::IconMonitor;
    static constexpr auto fields = std::make_tuple(field("id", &T::id), field("x", &T::x), field("y", &T::y),
                                                   field("w", &T::w), field("h", &T::h));
};

template <>
struct RecordTable<desktop::SavedIcon> {
    using T = desktop::SavedIcon;
    static constexpr auto fields = std::make_tuple(field("key", &T::key), field("label", &T::label),
                                                   field("mon", &T::mon), field("dx", &T::dx), field("dy", &T::dy));
};

template <>
struct RecordTable<desktop::IconLayout> {
    using T = desktop::IconLayout;
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field("createdAt", &T::createdAt), field("topology", &T::topology),
                        field("monitors", &T::monitors), field("icons", &T::icons));
};

// The member `automatic` is stored under the key "auto".
template <>
struct RecordTable<desktop::Store> {
    using T = desktop::Store;
    static constexpr auto fields =
        std::make_tuple(field("version", &T::version), field("keep", &T::keep), field("lock", &T::lock),
                        field("lockLayout", &T::lockLayout), field("layouts", &T::layouts),
                        field("auto", &T::automatic));
};

template struct RecordCodec<desktop::IconMonitor>;
template struct RecordCodec<desktop::SavedIcon>;
template struct RecordCodec<desktop::IconLayout>;
template struct RecordCodec<desktop::Store>;

}  // namespace corvane::settings

namespace corvane::desktop {

namespace {

// A read that fails for any reason but a missing file is tried three times, 200 ms apart, before
// the load gives up for now.
constexpr int kReadAttempts = 3;
constexpr std::chrono::milliseconds kReadRetryDelay{200};
constexpr std::string_view kNotLoaded = "Desktop icon layouts could not be read yet. Try again in a moment.";
constexpr std::string_view kTooLarge = "Desktop icon layouts are too large to save. Delete some layouts first.";

// Keeps the first item for each key and erases later ones in order; e.g. keys a, b, a leave a, b.
template <class T, class Key>
void drop_repeated(std::vector<T>& items, Key key) {
    std::set<std::string> seen;
    std::erase_if(items, [&](const T& item) { return !seen.insert(key(item)).second; });
}

}  // namespace

// Trims first when asked, then removes control characters, then cuts to `max` scalars, so the
// limit counts only what is left after cleaning.
std::string clean_text(std::string_view text, std::size_t max, bool trim) {
    const std::string cleaned = remove_control_chars(trim ? trim_white_space(text) : text);
    return std::string(take_scalars(cleaned, max));
}

// The size check rejects early, before the case-insensitive comparison.
bool same_layout_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && equals_ignore_ascii_case(a, b);
}

void set_icon_store_path(DesktopIcons& icons, std::string path) {
    std::lock_guard lock(icons.store_mutex);
    // Only the first path is kept; later calls leave it unchanged.
    if (!icons.path) icons.path = std::move(path);
}

IconStoreLock::IconStoreLock(DesktopIcons& icons) : owner_(&icons), lock_(icons.store_mutex) {}

IconStoreLock lock_icon_store(DesktopIcons& icons) {
    return IconStoreLock(icons);
}

// Only the first call on a lock decides. An existing cache is used; no path gives an empty store;
// otherwise the file is loaded. A failed load leaves the cache unset and cached_ false, so the
// next lock that calls this tries the file again.
Store& ensure_icon_store(IconStoreLock& lock) {
    if (lock.ensured_) return lock.store();
    lock.ensured_ = true;
    DesktopIcons& icons = *lock.owner_;
    if (icons.cache) {
        lock.cached_ = true;
    } else if (!icons.path) {
        icons.cache = Store{};
        lock.cached_ = true;
    } else if (auto loaded = load_icon_store(*icons.path, icons.warned_unmovable)) {
        icons.cache = std::move(*loaded);
        lock.cached_ = true;
    }
    return lock.store();
}

Result<Store> read_icon_store_text(std::string_view text) {
    if (!valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    return json::read_document<Store>(text);
}

std::string icon_store_file_text(const Store& store) {
    std::string text = settings::to_pretty_json(store);
    // Trailing line breaks are stripped, so the written file ends without one.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Names are trimmed and cut to 64 scalars. Monitors with no id, an id over 200 bytes or a
// non-positive size are dropped, as are icons with an empty key or one over 1024 bytes. Then
// repeated keys are removed and the counts are capped, keeping the earliest entries.
void normalize_icon_layout(IconLayout& layout) {
    layout.name = clean_text(layout.name, 64, true);
    layout.createdAt = clean_text(layout.createdAt, 40, false);
    layout.topology = clean_text(layout.topology, 128, false);
    std::erase_if(layout.monitors, [](const IconMonitor& m) {
        return m.id.empty() || m.id.size() > 200 || m.w <= 0 || m.h <= 0;
    });
    if (layout.monitors.size() > kMaxLayoutMonitors) layout.monitors.resize(kMaxLayoutMonitors);
    std::erase_if(layout.icons, [](const SavedIcon& i) { return i.key.empty() || i.key.size() > 1024; });
    drop_repeated(layout.icons, [](const SavedIcon& i) { return i.key; });
    if (layout.icons.size() > kMaxLayoutIcons) layout.icons.resize(kMaxLayoutIcons);
    for (SavedIcon& icon : layout.icons) {
        icon.label = clean_text(icon.label, 260, false);
        // An over-long monitor reference is emptied, and the icon itself is kept.
        if (icon.mon.size() > 200) icon.mon.clear();
    }
}

void normalize_icon_store(Store& store) {
    store.version = 1;
    for (IconLayout& l : store.layouts)
        normalize_icon_layout(l);
    for (IconLayout& l : store.automatic)
        normalize_icon_layout(l);
    // Layouts with no name left after cleaning are dropped; names that differ only in case count
    // as repeats, and the first one wins.
    std::erase_if(store.layouts, [](const IconLayout& l) { return l.name.empty(); });
    drop_repeated(store.layouts, [](const IconLayout& l) { return to_lower_full(l.name); });
    if (store.layouts.size() > kMaxNamedLayouts) store.layouts.resize(kMaxNamedLayouts);
    // Automatic layouts are keyed by topology, so an empty topology cannot be matched and is
    // dropped.
    std::erase_if(store.automatic, [](const IconLayout& l) { return l.topology.empty(); });
    drop_repeated(store.automatic, [](const IconLayout& l) { return l.topology; });
    if (store.automatic.size() > kMaxAutoLayouts) store.automatic.resize(kMaxAutoLayouts);

    // The lock survives only when its cleaned name matches a kept layout ignoring ASCII case, and
    // it then takes that layout's exact spelling; e.g. " work " with a layout "Work" becomes
    // "Work". Otherwise the lock is turned off.
    const std::string wanted = clean_text(store.lockLayout, 64, true);
    auto it = std::find_if(store.layouts.begin(), store.layouts.end(),
                           [&](const IconLayout& l) { return !wanted.empty() && same_layout_name(l.name, wanted); });
    if (it == store.layouts.end()) {
        store.lockLayout.clear();
        store.lock = false;
    } else {
        store.lockLayout = it->name;
    }
}

std::optional<Store> load_icon_store(std::string_view path, bool& warned_unmovable) {
    std::optional<std::string> bytes;
    bool oversized = false;
    // A metadata failure other than not-found does not stop the read attempt; a missing file at
    // either step yields an empty store, not an error.
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
        if (auto meta = platform::file_metadata(path)) {
            if (meta->size > kIconStoreMaxBytes) {
                oversized = true;
                break;
            }
        } else if (meta.error().not_found()) {
            return Store{};
        }
        // One byte past the limit is read so that a file which grew past it can be told apart.
        auto read = platform::read_file_prefix(path, kIconStoreMaxBytes + 1);
        if (read) {
            // The file may have grown between the two looks.
            if (read->size() > kIconStoreMaxBytes) oversized = true;
            bytes = std::move(*read);
            break;
        }
        if (read.error().not_found()) return Store{};
        if (attempt == kReadAttempts) {
            CV_WARN(kIconsLog, "desktop icons: cannot read the layouts file yet: {}", read.error().message);
            return std::nullopt;
        }
        platform::sleep_for(kReadRetryDelay);
    }
    // An oversized file is handled like unparsable text and moved aside.
    Result<Store> parsed = oversized ? fail("the file is larger than 8 MiB") : read_icon_store_text(*bytes);
    if (!parsed) {
        const std::string target = store::damaged_file_path(path);
        if (!platform::rename_replace(path, target)) {
            // Still in place: keep it for the user instead of writing over it with an empty store.
            if (!warned_unmovable)
                CV_WARN(kIconsLog, "desktop icons: the layouts file is damaged and could not be moved aside; "
                                   "it is left as it is and nothing is saved");
            // The flag belongs to the caller and stays set, so the warning is given once and later
            // loads stay quiet.
            warned_unmovable = true;
            return std::nullopt;
        }
        CV_WARN(kIconsLog, "desktop icons: the layouts file was damaged; moved it to {}", target);
        return Store{};
    }
    normalize_icon_store(*parsed);
    return std::move(*parsed);
}

Status save_icon_store(DesktopIcons& icons) {
    std::string path, text;
    // save_mutex orders whole saves, while store_mutex is held only while the text is taken, so
    // the file write does not block readers of the cache.
    std::lock_guard save(icons.save_mutex);
    {
        std::lock_guard lock(icons.store_mutex);
        // With no path set, a save succeeds and writes nothing.
        if (!icons.path) return {};
        // A cache that never loaded is not written, so an unreadable file is never replaced with
        // an empty store.
        if (!icons.cache) return fail(std::string(kNotLoaded));
        normalize_icon_store(*icons.cache);
        text = icon_store_file_text(*icons.cache);
        path = *icons.path;
    }
    // The limit is checked on the final text, after normalization, before anything is written.
    if (text.size() > kIconStoreMaxBytes) return fail(std::string(kTooLarge));
    return store::write_file_atomic(path, text);
}

}  // namespace corvane::desktop
