/*
 * Keeps the window snapshots in a SnapshotStore and moves them to and from snapshots.json. Every
 * public call takes the store's mutex and hands off to a locked helper. The loader passes each
 * entry of the file through the same helpers as live updates, so file contents get the same entry
 * cap, number repair and eviction. Changes set dirty; the save calls write the whole store as one
 * JSON text with an atomic file write and clear dirty. The parser accepts an object with named
 * members or a three-element array, and the writer always produces the object form.
 */
#include "window_profiles/auto_restore.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>

#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "settings/record.h"
#include "store/logging.h"
#include "store/sanitize.h"
#include "store/settings_file.h"
#include "text/redaction.h"

namespace corvane::window_profiles {
namespace {

constexpr std::string_view kAutoRestoreLog = "corvane_lib::auto_restore";
constexpr auto kSaveInterval = std::chrono::seconds(30);

// A topology key must be exactly 16 lowercase hex digits; other keys from the file are dropped at
// load.
bool is_fingerprint_key(std::string_view key) {
    return key.size() == 16 &&
           std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An app key needs a '|' and at most kMaxAppKeyBytes bytes: "notepad.exe|Notepad" passes,
// "notepad.exe" does not.
bool is_app_key(std::string_view key) {
    return key.size() <= kMaxAppKeyBytes && key.find('|') != std::string_view::npos;
}

// Replaces NaN and the infinities, which JSON numbers cannot express.
double finite_or(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

// Removes the entry with the smallest time (the smallest key among equal times) while over the cap; the
// maps are ordered by key, so the first smallest found is the one.
template <class Map, class Time>
void evict_oldest(Map& map, std::size_t cap, Time time_of) {
    // Each round scans the whole map for the smallest time, so trimming k entries costs k full
    // scans.
    while (map.size() > cap) {
        auto oldest = map.begin();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (time_of(it->second) < time_of(oldest->second)) oldest = it;
        map.erase(oldest);
    }
}

void store_snapshot_locked(SnapshotStore& store, std::string_view fingerprint, settings::WindowProfile profile,
                           std::uint64_t saved_at) {
    if (fingerprint.empty()) return;
    // Entries past kMaxSnapshotEntries are cut before the comparison below, so a longer profile
    // matches one already stored at its cut length.
    if (profile.entries.size() > kMaxSnapshotEntries) profile.entries.resize(kMaxSnapshotEntries);
    // Repaired before it is kept: the file must never hold a number it cannot read back.
    store::normalize_window_profile(profile);
    auto it = store.topologies.find(std::string(fingerprint));
    // An equal snapshot keeps its old savedAt and does not mark the store dirty, so an unchanged
    // monitor set causes no write.
    if (it != store.topologies.end() && profile_entries_equal(it->second.profile.entries, profile.entries) &&
        monitor_lists_equal(it->second.profile.monitors, profile.monitors))
        return;
    store.topologies.insert_or_assign(std::string(fingerprint), TopologySnapshot{saved_at, std::move(profile)});
    // The new snapshot takes part in the eviction too: if its time is below that of all
    // kMaxTopologySnapshots others, it is the one removed.
    evict_oldest(store.topologies, kMaxTopologySnapshots, [](const TopologySnapshot& s) { return s.savedAt; });
    store.dirty = true;
}

void update_spot_locked(SnapshotStore& store, std::string_view key, AppSpot spot) {
    // Non-finite fractions become 0 and a non-finite scale becomes 1, so every number written for
    // a place is finite.
    spot.rel = {finite_or(spot.rel.x, 0.0), finite_or(spot.rel.y, 0.0), finite_or(spot.rel.w, 0.0),
                finite_or(spot.rel.h, 0.0)};
    spot.monitor.scale = finite_or(spot.monitor.scale, 1.0);
    // Unlike a topology snapshot, an app place always replaces the old one and marks the store
    // dirty, even when nothing changed.
    store.apps.insert_or_assign(std::string(key), std::move(spot));
    evict_oldest(store.apps, kMaxAppSpots, [](const AppSpot& s) { return s.seenAt; });
    store.dirty = true;
}

void save_locked(SnapshotStore& store) {
    // Without a path, nothing is written and the store stays dirty.
    if (!store.path) return;
    store.version = 1;
    const std::string text = snapshots_json(store.topologies, store.apps);
    if (auto written = store::write_file_atomic(*store.path, text); !written)
        CV_WARN(kAutoRestoreLog, "cannot save window snapshots: {}", redact_error_text(written.error()));
    // dirty is cleared and the time recorded even after a failed write. So save_snapshots_if_dirty
    // waits another kSaveInterval before retrying, and the exit save skips it unless something
    // changed since.
    store.dirty = false;
    store.lastSave = platform::mono_now();
}

// ---- reading -------------------------------------------------------------------------------------------

Status read_u64_member(json::Reader& r, std::uint64_t& out) {
    auto v = json::Codec<std::uint64_t>::read(r);
    if (!v) return fail(v.error());
    out = *v;
    return {};
}

template <class T>
Status read_record(json::Reader& r, T& out) {
    auto v = json::Codec<T>::read(r);
    if (!v) return fail(v.error());
    out = std::move(*v);
    return {};
}

// A member name seen twice in one object is an error, as in every record of the program.
Status check_new_key(json::Reader& r, std::set<std::string>& seen, const std::string& key) {
    if (!seen.insert(key).second) return fail(r.error(fmt::format("duplicate field `{}`", key)));
    return {};
}

Status read_topology(json::Reader& r, TopologySnapshot& out) {
    // Starts from the default profile and time 0, so an object lacking "profile" or "savedAt"
    // still yields a snapshot.
    out = TopologySnapshot{0, settings::default_window_profile()};
    if (auto s = r.begin_object(); !s) return s;
    std::set<std::string> seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        // An empty key marks the end of the object.
        if (!*key) return {};
        if (auto s = check_new_key(r, seen, **key); !s) return s;
        Status s;
        if (**key == "savedAt")
            s = read_u64_member(r, out.savedAt);
        else if (**key == "profile")
            s = read_record(r, out.profile);
        else
            s = r.skip_value();
        // Unknown members were skipped above rather than rejected; only a failing member read ends
        // the object here.
        if (!s) return s;
    }
}

// An app entry needs its monitor and rect to be placed anywhere; the other members default.
Result<std::optional<AppSpot>> read_spot(json::Reader& r) {
    AppSpot spot;
    if (auto s = r.begin_object(); !s) return fail(s.error());
    std::set<std::string> seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        if (auto s = check_new_key(r, seen, **key); !s) return fail(s.error());
        Status s;
        if (**key == "monitor")
            s = read_record(r, spot.monitor);
        else if (**key == "rect")
            s = read_record(r, spot.rect);
        else if (**key == "rel")
            s = read_record(r, spot.rel);
        else if (**key == "maximized")
            s = read_record(r, spot.maximized);
        else if (**key == "seenAt")
            s = read_u64_member(r, spot.seenAt);
        else
            s = r.skip_value();
        if (!s) return fail(s.error());
    }
    // A place without a monitor or rect is reported as absent rather than as an error, so one
    // incomplete entry does not fail the whole file.
    if (!seen.contains("monitor") || !seen.contains("rect")) return std::optional<AppSpot>{};
    return std::optional<AppSpot>{std::move(spot)};
}

Status read_topologies(json::Reader& r, std::map<std::string, TopologySnapshot>& out) {
    if (auto s = r.begin_object(); !s) return s;
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        if (!*key) return {};
        TopologySnapshot snapshot;
        if (auto s = read_topology(r, snapshot); !s) return s;
        // Repeated fingerprint keys are not rejected here: the later one replaces the earlier.
        out.insert_or_assign(std::move(**key), std::move(snapshot));
    }
}

Status read_apps(json::Reader& r, std::map<std::string, AppSpot>& out) {
    if (auto s = r.begin_object(); !s) return s;
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        if (!*key) return {};
        auto spot = read_spot(r);
        if (!spot) return fail(spot.error());
        // An incomplete entry erases any earlier one read under the same key, so the last
        // occurrence of a key decides.
        if (*spot)
            out.insert_or_assign(std::move(**key), std::move(**spot));
        else
            out.erase(**key);
    }
}

Status read_version(json::Reader& r, std::uint32_t& out) {
    auto v = json::Codec<std::uint32_t>::read(r);
    if (!v) return fail(v.error());
    out = *v;
    return {};
}

}  // namespace

bool profile_entries_equal(const std::vector<settings::ProfileEntry>& a, const std::vector<settings::ProfileEntry>& b) {
    return a == b;
}

bool monitor_lists_equal(const std::vector<settings::SavedMonitor>& a, const std::vector<settings::SavedMonitor>& b) {
    return a == b;
}

void store_topology_snapshot(SnapshotStore& store, std::string_view fingerprint, settings::WindowProfile profile,
                             std::uint64_t saved_at) {
    std::lock_guard lock(store.mutex);
    store_snapshot_locked(store, fingerprint, std::move(profile), saved_at);
}

void update_app_spots(SnapshotStore& store, std::string_view app_key, AppSpot spot) {
    std::lock_guard lock(store.mutex);
    update_spot_locked(store, app_key, std::move(spot));
}

std::optional<TopologySnapshot> find_topology_snapshot(SnapshotStore& store, std::string_view fingerprint) {
    std::lock_guard lock(store.mutex);
    auto it = store.topologies.find(std::string(fingerprint));
    if (it == store.topologies.end()) return std::nullopt;
    return it->second;
}

std::optional<AppSpot> find_app_spot(SnapshotStore& store, std::string_view app_key) {
    std::lock_guard lock(store.mutex);
    auto it = store.apps.find(std::string(app_key));
    if (it == store.apps.end()) return std::nullopt;
    return it->second;
}

void save_snapshots_if_dirty(SnapshotStore& store) {
    std::lock_guard lock(store.mutex);
    if (!store.dirty) return;
    // Without an earlier attempt, the first change is written at the next call.
    if (store.lastSave && platform::mono_now() - *store.lastSave < kSaveInterval) return;
    save_locked(store);
}

void save_window_snapshots(SnapshotStore& store) {
    std::lock_guard lock(store.mutex);
    save_locked(store);
}

void save_window_snapshots_at_exit(SnapshotStore& store) {
    std::lock_guard lock(store.mutex);
    // The kSaveInterval spacing does not apply here.
    if (store.dirty) save_locked(store);
}

void load_window_snapshots(SnapshotStore& store, std::string_view data_folder) {
    const std::string path = store::join_path(data_folder, kSnapshotsFileName);
    std::optional<SnapshotsDocument> doc;
    std::optional<std::string> out_of_reach;  // the file is there but could not be read
    auto meta = platform::link_metadata(path);
    // A missing file is normal; any other metadata error marks the file as present but out of
    // reach.
    if (!meta && !meta.error().not_found()) out_of_reach = meta.error().text();
    // Only a regular file within kSnapshotsReadCap is read; a directory or an oversized file is
    // treated like a damaged one.
    if (meta && meta->kind == platform::FileKind::file && meta->size <= kSnapshotsReadCap) {
        // One byte past the cap is asked for, so a file that grew after its size was checked fails
        // the size test below and is ignored.
        auto bytes = platform::read_file_prefix(path, kSnapshotsReadCap + 1);
        if (!bytes && !bytes.error().not_found()) out_of_reach = bytes.error().text();
        if (bytes && bytes->size() <= kSnapshotsReadCap)
            if (auto parsed = parse_snapshots(*bytes)) doc = std::move(*parsed);
    }
    std::lock_guard lock(store.mutex);
    if (out_of_reach) {
        // A locked or busy file may hold good snapshots: this run keeps its own in memory only.
        store.path.reset();
        CV_WARN("corvane_lib::settings", "cannot read {}: {}; it is left in place and not written in this run",
                path, redact_error_text(*out_of_reach));
        return;
    }
    store.path = path;
    // Without a readable document the path is still set, so the next save writes a new file over a
    // missing, oversized or damaged one. The store keeps whatever it already held.
    if (!doc) return;
    store.topologies.clear();
    store.apps.clear();
    // The file's version lasts only until the next save, which sets 1.
    store.version = doc->version;
    for (auto& [key, snapshot] : doc->topologies)
        if (is_fingerprint_key(key)) store_snapshot_locked(store, key, std::move(snapshot.profile), snapshot.savedAt);
    for (auto& [key, spot] : doc->apps)
        if (is_app_key(key)) update_spot_locked(store, key, std::move(spot));
    // Reset after the helpers set it, so repairs made while loading are written only with the next
    // real change.
    store.dirty = false;
}

std::string snapshots_json(const std::map<std::string, TopologySnapshot>& topologies,
                           const std::map<std::string, AppSpot>& apps) {
    // The object form is always written, with version 1. Keys come out in map order, so equal
    // contents give equal text.
    std::string out = "{\"version\":1,\"topologies\":{";
    bool first = true;
    for (const auto& [key, snapshot] : topologies) {
        if (!first) out += ',';
        first = false;
        json::write_string(out, key);
        out += ":{\"savedAt\":";
        json::write_u64(out, snapshot.savedAt);
        out += ",\"profile\":";
        json::Codec<settings::WindowProfile>::write(out, snapshot.profile);
        out += '}';
    }
    out += "},\"apps\":{";
    first = true;
    for (const auto& [key, spot] : apps) {
        if (!first) out += ',';
        first = false;
        json::write_string(out, key);
        out += ":{\"monitor\":";
        json::Codec<settings::SavedMonitor>::write(out, spot.monitor);
        out += ",\"rect\":";
        json::Codec<settings::Rect>::write(out, spot.rect);
        out += ",\"rel\":";
        json::Codec<settings::RelRect>::write(out, spot.rel);
        out += ",\"maximized\":";
        out += spot.maximized ? "true" : "false";
        out += ",\"seenAt\":";
        json::write_u64(out, spot.seenAt);
        out += '}';
    }
    out += "}}";
    return out;
}

Result<SnapshotsDocument> parse_snapshots(std::string_view text) {
    SnapshotsDocument doc;
    json::Reader r(text);
    const json::Next next = r.peek();
    // A top-level array is read by position: version, topologies, apps.
    if (next == json::Next::array) {
        if (auto s = r.begin_array(); !s) return fail(s.error());
        int index = 0;
        for (;; ++index) {
            auto more = r.next_element();
            if (!more) return fail(more.error());
            if (!*more) break;
            Status s = index == 0   ? read_version(r, doc.version)
                       : index == 1 ? read_topologies(r, doc.topologies)
                       : index == 2 ? read_apps(r, doc.apps)
                                    : Status(fail(r.error("invalid length, expected 3 elements")));
            if (!s) return fail(s.error());
        }
        // Fewer than three elements fail here: [1,{}] leaves the loop with index 2.
        if (index != 3) return fail(r.error("invalid length, expected 3 elements"));
    } else {
        if (auto s = r.begin_object(); !s) return fail(s.error());
        std::set<std::string> seen;
        for (;;) {
            auto key = r.next_key();
            if (!key) return fail(key.error());
            if (!*key) break;
            if (auto s = check_new_key(r, seen, **key); !s) return fail(s.error());
            // Missing members keep their defaults: version 0 and empty maps.
            Status s = **key == "version"      ? read_version(r, doc.version)
                       : **key == "topologies" ? read_topologies(r, doc.topologies)
                       : **key == "apps"       ? read_apps(r, doc.apps)
                                               : r.skip_value();
            if (!s) return fail(s.error());
        }
    }
    // Anything but whitespace after the top-level value fails the parse, even when that value
    // itself was complete.
    if (auto s = r.finish(); !s) return fail(s.error());
    return doc;
}

}  // namespace corvane::window_profiles
