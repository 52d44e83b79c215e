// Saved desktop-icon layouts: the documents of desktop-icons.json, the cache of the loaded store behind
// its lock, the strict reader with its retries and damaged-file rules, the normalising pass every loaded
// and saved document goes through, and the exact writer.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "display/monitor_info.h"
#include "result.h"
#include "settings/record.h"
#include "store/detached.h"

namespace corvane::desktop {

inline constexpr std::string_view kIconStoreFileName = "desktop-icons.json";
inline constexpr std::string_view kIconsLog = "corvane_lib::desktop_icons";

// Limits of the store after normalising.
inline constexpr std::size_t kMaxNamedLayouts = 20;
inline constexpr std::size_t kMaxAutoLayouts = 8;
inline constexpr std::size_t kMaxLayoutMonitors = 16;
inline constexpr std::size_t kMaxLayoutIcons = 2000;
// The reader takes no file above this size; the writer refuses to write one.
inline constexpr std::uint64_t kIconStoreMaxBytes = 8u * 1024u * 1024u;

struct IconMonitor {
    std::string id;  // stableId
    std::int32_t x = 0, y = 0, w = 0, h = 0;  // work area at capture
    bool operator==(const IconMonitor&) const = default;
};

struct SavedIcon {
    std::string key;    // the item's parsing name
    std::string label;  // its display name at capture
    std::string mon;    // stableId of its monitor
    std::int32_t dx = 0, dy = 0;  // offset from that monitor's work-area corner
    bool operator==(const SavedIcon&) const = default;
};

struct IconLayout {
    std::string name;
    std::string createdAt;
    std::string topology;
    std::vector<IconMonitor> monitors;
    std::vector<SavedIcon> icons;
    bool operator==(const IconLayout&) const = default;
};

struct Store {
    std::uint32_t version = 1;
    bool keep = false;
    bool lock = false;
    std::string lockLayout;
    std::vector<IconLayout> layouts;    // named, newest first
    std::vector<IconLayout> automatic;  // key "auto": one per topology, most recent first
    bool operator==(const Store&) const = default;
};

// The store's share of the program: the cache and its locks, held by the application object. Lock order:
// save_mutex before store_mutex; the Explorer request lock is never held with store_mutex.
struct DesktopIcons {
    std::mutex store_mutex;
    std::optional<Store> cache;
    std::optional<std::string> path;  // set once, under store_mutex
    std::mutex save_mutex;
    // A damaged file could not be moved aside: warned about once per run.
    bool warned_unmovable = false;

    // ---- Explorer access (desktop_icons_com.h) ----
    std::mutex request_mutex;
    // Starts a detached named thread; a plain detached std::thread when unset.
    std::function<Status(std::string name, std::function<void()> body)> spawn_thread;
    // The COM workers ("desktop-icons-com"): one the caller stopped waiting for may still be in a call
    // to Explorer, so the program's end waits for them.
    store::DetachedThreads threads;

    // ---- what the layouts and the watcher use of the rest of the program; set by the shell ----
    // The connected monitors (none while unset).
    std::function<std::vector<display::MonitorInfo>()> monitors;
    // Monitor changes handled so far, and whether one is being handled now.
    std::function<std::uint64_t()> monitor_change_count;
    std::function<bool()> monitor_change_busy;
    // Sends an event with a JSON payload to every page.
    std::function<void(std::string_view name, std::string payload_json)> emit;
};

// Sets the file's path once; a later call changes nothing.
void set_icon_store_path(DesktopIcons& icons, std::string path);

// The store lock with the store to work on: the cache once loaded, else a temporary empty store whose
// changes are lost (and whose save is refused).
class IconStoreLock {
public:
    explicit IconStoreLock(DesktopIcons& icons);
    Store& store() { return cached_ ? *owner_->cache : temporary_; }
    // False while the file could not be loaded: the store is a temporary one.
    bool loaded() const { return cached_; }
    void unlock() { lock_.unlock(); }

private:
    friend Store& ensure_icon_store(IconStoreLock& lock);
    DesktopIcons* owner_;
    std::unique_lock<std::mutex> lock_;
    bool cached_ = false;
    bool ensured_ = false;
    Store temporary_;
};

// Takes the store lock.
[[nodiscard]] IconStoreLock lock_icon_store(DesktopIcons& icons);
// Loads the store on first use (under the lock) and gives the store to work on.
Store& ensure_icon_store(IconStoreLock& lock);

// The strict reading of a document (object or positional form at every level, no null, no repeated key,
// integers only in their ranges, nothing but white space after it). Not normalised.
[[nodiscard]] Result<Store> read_icon_store_text(std::string_view text);
// The file's bytes: two-space pretty JSON, every key, no line break at the end.
std::string icon_store_file_text(const Store& store);

// Brings a layout or a whole document into the store's ranges.
void normalize_icon_layout(IconLayout& layout);
void normalize_icon_store(Store& store);

// Reads the file: three attempts 200 ms apart on the platform clock. A missing file gives an empty store;
// a damaged or oversized one is moved aside and gives an empty store. None while the file cannot be read,
// and while a damaged file could not be moved aside (warned once per run through `warned_unmovable`).
std::optional<Store> load_icon_store(std::string_view path, bool& warned_unmovable);

// Writes the cached store. Never call with the store lock held. Errors: "Desktop icon layouts could not
// be read yet. Try again in a moment.", "Desktop icon layouts are too large to save. Delete some layouts
// first." and those of write_file_atomic; the cache keeps its change in every case.
[[nodiscard]] Status save_icon_store(DesktopIcons& icons);

// Whether two names are alike for the store: the same length in bytes, equal with ASCII letters compared
// without regard to case.
bool same_layout_name(std::string_view a, std::string_view b);
// Trimmed of white space, without control characters, at most `max` characters.
std::string clean_text(std::string_view text, std::size_t max, bool trim);

}  // namespace corvane::desktop

#define CORVANE_DESKTOP_ICON_RECORD(Type)                                \
    namespace corvane::json {                                            \
    template <>                                                          \
    struct Codec<desktop::Type> : settings::RecordCodec<desktop::Type> { \
        static constexpr std::string_view expected = "struct " #Type;    \
    };                                                                   \
    }                                                                    \
    namespace corvane::settings {                                        \
    extern template struct RecordCodec<desktop::Type>;                   \
    }

CORVANE_DESKTOP_ICON_RECORD(IconMonitor)
CORVANE_DESKTOP_ICON_RECORD(SavedIcon)
CORVANE_DESKTOP_ICON_RECORD(IconLayout)
CORVANE_DESKTOP_ICON_RECORD(Store)
