// The window snapshot store: equal snapshots left alone, the caps and which entry they evict, what a
// damaged or odd snapshots.json keeps, the 30 s write throttle, a failed write and the exit's save, and
// files that always read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "auto_restore/auto_restore_support.h"
#include "platform/fs.h"
#include "platform/sim/world.h"
#include "store/settings_file.h"
#include "window_profiles/auto_restore.h"

namespace corvane {
namespace {

using namespace window_profiles;
using namespace std::chrono_literals;

// kData is the folder handed to load_window_snapshots, and kSnapshotsFile is the path the tests
// expect the store to record as its own and write to: that folder joined with snapshots.json.
constexpr std::string_view kData = "C:\\data";
const std::string kSnapshotsFile = std::string(kData) + "\\snapshots.json";

// Resets the simulated world with a manually stepped clock, so time moves only when a test
// advances it, and creates the data folder; every test and table case calls it first, so files,
// faults and time left by an earlier case don't carry over.
void fresh_world() {
    ASSERT_TRUE(platform::sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    ASSERT_TRUE(platform::create_folder_all(kData));
}

std::string read_text(const std::string& path) {
    // Reads at most 64 MiB; a missing or unreadable file comes back as empty text, which the tests
    // take to mean that nothing was written.
    auto bytes = platform::read_file_prefix(path, 64 * 1024 * 1024);
    return bytes ? *bytes : std::string();
}

void write_text(const std::string& path, std::string_view text) {
    // Seeds a file through store::write_file_atomic and stops the test at once if that write
    // fails.
    ASSERT_TRUE(store::write_file_atomic(path, text));
}

// Queues a simulated filesystem fault on op for paths matching path, with times passed as its
// count; the pattern may hold a wildcard, as the *.tmp use further down shows.
void add_fs_fault(std::string path, platform::sim::FsOp op, int times) {
    platform::sim::with_world([&](platform::sim::World& w) {
        w.fsFaults.push_back(platform::sim::FsFault{std::move(path), op, 5, times});
    });
}

std::string fingerprint_of(int n) {
    // Gives 16 lower-case hex digits; for example, n = 3 gives "0000000000abc003". The loading
    // table shows the loader keeps keys of this form and drops fifteen-digit or upper-case ones.
    return fmt::format("{:016x}", 0xabc000 + n);
}

// Builds one 1920x1080 monitor and `windows` entries, with entry i at x + i and z-order i. Two
// calls with the same arguments give equal entries and monitors, which the equal-snapshot test
// relies on.
settings::WindowProfile profile_with(int windows, std::int32_t x = 0) {
    settings::WindowProfile p = settings::default_window_profile();
    p.name = "Auto snapshot";
    settings::SavedMonitor m;
    m.stableId = "CTS2701#UID1";
    m.width = 1920, m.height = 1080, m.workWidth = 1920, m.workHeight = 1040, m.scale = 1.0;
    p.monitors.push_back(m);
    for (int i = 0; i < windows; ++i) {
        settings::ProfileEntry e = settings::default_profile_entry();
        e.exe = fmt::format("app{}.exe", i);
        e.monitor = m.stableId;
        e.rect = {x + i, 10, 800, 600};
        e.normalRect = e.rect;
        e.zOrder = static_cast<std::uint32_t>(i);
        p.entries.push_back(e);
    }
    return p;
}

// Only x and seen_at vary between spots; seen_at is the time the app cap evicts by.
AppSpot spot_at(std::int32_t x, std::uint64_t seen_at) {
    AppSpot s;
    s.monitor.stableId = "CTS2701#UID1";
    s.monitor.scale = 1.0;
    s.rect = {x, 20, 640, 480};
    s.rel = {0.25, 0.5, 0.3, 0.4};
    s.seenAt = seen_at;
    return s;
}

TEST(SnapshotStore, AnEqualSnapshotKeepsItsTimeAndLeavesTheStoreClean) {
    fresh_world();
    SnapshotStore store;
    store_topology_snapshot(store, fingerprint_of(1), profile_with(2), 1000);
    // Cleared by hand, so the next call shows whether an equal snapshot marks the store dirty by
    // itself.
    store.dirty = false;
    settings::WindowProfile again = profile_with(2);
    again.createdAt = "2026-05-05T10:00:00Z";  // only entries and monitors count
    store_topology_snapshot(store, fingerprint_of(1), again, 5000);
    EXPECT_EQ(find_topology_snapshot(store, fingerprint_of(1))->savedAt, 1000u);
    EXPECT_FALSE(store.dirty);

    // Shifting x to 50 changes every entry's rect, so this snapshot is no longer equal: it takes
    // the new time and sets dirty.
    store_topology_snapshot(store, fingerprint_of(1), profile_with(2, 50), 6000);
    EXPECT_EQ(find_topology_snapshot(store, fingerprint_of(1))->savedAt, 6000u);
    EXPECT_TRUE(store.dirty);

    // An empty fingerprint stores nothing, so the count stays at the one key stored above.
    store_topology_snapshot(store, "", profile_with(1), 7000);
    EXPECT_EQ(store.topologies.size(), 1u);
}

TEST(SnapshotStore, ASnapshotKeepsAtMostFiveHundredEntries) {
    fresh_world();
    SnapshotStore store;
    // A profile with 520 windows is cut to kMaxSnapshotEntries entries when it is stored.
    store_topology_snapshot(store, fingerprint_of(1), profile_with(520), 1);
    EXPECT_EQ(find_topology_snapshot(store, fingerprint_of(1))->profile.entries.size(), kMaxSnapshotEntries);
}

TEST(SnapshotStore, TheCapsEvictTheOldestAndTheSmallestKeyAmongEqualTimes) {
    fresh_world();
    SnapshotStore store;
    // Times fall with the key, except two equal oldest ones: the smaller key of those goes first.
    for (int i = 0; i < 50; ++i)
        store_topology_snapshot(store, fingerprint_of(i), profile_with(1), 10'000 - i);
    // Fifty keys sit at the cap with key 49 oldest at 9951; key 60 gets the same time, which makes
    // 51 entries. Of the two oldest, key 49 ("...abc031") sorts below key 60 ("...abc03c"), so key
    // 49 is the one evicted.
    store_topology_snapshot(store, fingerprint_of(60), profile_with(1), 10'000 - 49);
    EXPECT_EQ(store.topologies.size(), 50u);
    EXPECT_FALSE(find_topology_snapshot(store, fingerprint_of(49)));
    EXPECT_TRUE(find_topology_snapshot(store, fingerprint_of(60)));
    // Key 60 is now the only entry at 9951, so a newer key pushes it out.
    store_topology_snapshot(store, fingerprint_of(61), profile_with(1), 20'000);
    EXPECT_FALSE(find_topology_snapshot(store, fingerprint_of(60)));

    for (int i = 0; i < 300; ++i)
        update_app_spots(store, fmt::format("app{:03}.exe|Frame", i), spot_at(i, 5000 + i));
    // app000..app299 were seen at 5000..5299; a 301st spot seen at 9000 evicts app000, the oldest,
    // and keeps the count at 300.
    update_app_spots(store, "late.exe|Frame", spot_at(1, 9000));
    EXPECT_EQ(store.apps.size(), 300u);
    EXPECT_FALSE(find_app_spot(store, "app000.exe|Frame"));
    EXPECT_TRUE(find_app_spot(store, "app001.exe|Frame"));
    EXPECT_TRUE(find_app_spot(store, "late.exe|Frame"));
}

// A file as saved by the store, with one topology and one app, for the damaged-file table to change.
std::string good_file() {
    // The topology is saved at 77 and the app spot seen at 88, serialised the same way the store
    // writes its file.
    std::map<std::string, TopologySnapshot> t{{fingerprint_of(1), {77, profile_with(1)}}};
    std::map<std::string, AppSpot> a{{"mail.exe|MailWindow", spot_at(5, 88)}};
    return snapshots_json(t, a);
}

TEST(SnapshotStore, LoadingKeepsOnlyWhatAWellFormedFileHoldsUnderValidKeys) {
    // topo and app are minimal valid member values; the table places them under keys that are
    // valid or not.
    const std::string topo = fmt::format("{{\"savedAt\":3,\"profile\":{}}}", settings::to_compact_json(profile_with(1)));
    const std::string app = R"({"monitor":{"stableId":"X"},"rect":{"x":1,"y":2,"w":3,"h":4},"seenAt":9})";
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> topologies;
        std::vector<std::string> apps;
    };
    // Expected keys are listed in map order. The length case shows the app key limit: 599 'k' plus
    // "|x" is 601 bytes and is dropped, while 598 'k' plus "|y" is exactly 600 bytes and is kept.
    const std::vector<Case> cases = {
        {"as saved", good_file(), {fingerprint_of(1)}, {"mail.exe|MailWindow"}},
        {"upper-case hex key", fmt::format(R"({{"topologies":{{"0000000000ABC001":{},"0000000000abc002":{}}}}})", topo, topo),
         {"0000000000abc002"}, {}},
        {"fifteen-digit key", fmt::format(R"({{"topologies":{{"000000000abc001":{}}}}})", topo), {}, {}},
        {"app key without bar", fmt::format(R"({{"apps":{{"mail.exe":{},"a|b":{}}}}})", app, app), {}, {"a|b"}},
        {"app key over 600 bytes",
         fmt::format(R"({{"apps":{{"{}|x":{},"{}|y":{}}}}})", std::string(599, 'k'), app, std::string(598, 'k'), app),
         {}, {std::string(598, 'k') + "|y"}},
        {"app entry without its rect", R"({"apps":{"a|b":{"monitor":{"stableId":"X"}}}})", {}, {}},
        {"missing profile reads as the default profile", R"({"topologies":{"0000000000abc001":{"savedAt":5}}})",
         {"0000000000abc001"}, {}},
        {"array form", fmt::format(R"([1,{{"0000000000abc001":{}}},{{"a|b":{}}}])", topo, app), {"0000000000abc001"},
         {"a|b"}},
        {"unknown members skipped", fmt::format(R"({{"note":[1,2],"version":1,"apps":{{"a|b":{}}}}})", app), {},
         {"a|b"}},
        {"invalid JSON", "{\"version\":1,", {}, {}},
        {"member given twice", R"({"apps":{},"apps":{}})", {}, {}},
        {"text after the value", good_file() + " x", {}, {}},
        {"array of two", R"([1,{}])", {}, {}},
        {"wrong type", R"({"topologies":[]})", {}, {}},
        {"not an object", "17", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_world();
        write_text(kSnapshotsFile, c.text);
        SnapshotStore store;
        // What was in memory before goes, whatever the file holds.
        store.topologies[fingerprint_of(9)] = {1, profile_with(1)};
        // Load points the store at kData whatever the file holds; the path and a clean dirty flag
        // are checked for every case.
        load_window_snapshots(store, kData);
        EXPECT_EQ(store.path, kSnapshotsFile);
        EXPECT_FALSE(store.dirty);
        std::vector<std::string> topologies, apps;
        for (const auto& [k, v] : store.topologies)
            topologies.push_back(k);
        for (const auto& [k, v] : store.apps)
            apps.push_back(k);
        // The expectation depends on whether parse_snapshots accepts the text. If it does, the
        // store holds exactly the listed keys and the preloaded entry is gone. If it rejects the
        // text, the table must list nothing and the preloaded fingerprint_of(9) entry is still the
        // only one left.
        const bool parsed = parse_snapshots(c.text).has_value();
        if (parsed) {
            EXPECT_EQ(topologies, c.topologies);
            EXPECT_EQ(apps, c.apps);
        } else {
            EXPECT_TRUE(c.topologies.empty() && c.apps.empty());
            EXPECT_EQ(topologies, std::vector<std::string>{fingerprint_of(9)});
        }
    }
}

TEST(SnapshotStore, AFileTooLargeAFolderOrNoFileIsNotRead) {
    struct Case {
        std::string name;
        std::function<void()> make;
    };
    // The 40 MiB case pads a valid file with spaces, so only its size can make load skip it; in
    // all three cases the path is still recorded and the store loads empty.
    const std::vector<Case> cases = {
        {"40 MiB", [] { write_text(kSnapshotsFile, good_file() + std::string(40u * 1024 * 1024, ' ')); }},
        {"a folder", [] { ASSERT_TRUE(platform::create_folder_all(kSnapshotsFile)); }},
        {"missing", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_world();
        c.make();
        SnapshotStore store;
        load_window_snapshots(store, kData);
        EXPECT_EQ(store.path, kSnapshotsFile);
        EXPECT_TRUE(store.topologies.empty());
        EXPECT_TRUE(store.apps.empty());
    }
}

TEST(SnapshotStore, ALockedFileIsNeverWrittenOverInThatRun) {
    fresh_world();
    write_text(kSnapshotsFile, good_file());
    platform::sim::with_world([](platform::sim::World& w) {
        w.fsFaults.push_back({kSnapshotsFile, platform::sim::FsOp::lock, 32, 1});
    });
    SnapshotStore store;
    load_window_snapshots(store, kData);
    // A file that is locked while loading leaves the store with no path, and it is this missing
    // path that keeps every later save from writing.
    EXPECT_EQ(store.path, std::nullopt);
    EXPECT_TRUE(store.topologies.empty());

    // The lock is gone by now; what this run captures stays in memory.
    store_topology_snapshot(store, fingerprint_of(3), profile_with(3), 123);
    save_window_snapshots(store);
    save_window_snapshots_at_exit(store);
    // Neither the throttled save nor the exit save touches the file, so it still holds the bytes
    // seeded above.
    EXPECT_EQ(read_text(kSnapshotsFile), good_file());
}

TEST(SnapshotStore, ASavedStoreLoadsBackTheSame) {
    fresh_world();
    SnapshotStore store;
    load_window_snapshots(store, kData);
    store_topology_snapshot(store, fingerprint_of(3), profile_with(3), 123);
    update_app_spots(store, "mail.exe|MailWindow", spot_at(7, 456));
    save_window_snapshots(store);
    const std::string text = read_text(kSnapshotsFile);
    // The text opens with version, then topologies keyed by fingerprint, then savedAt before
    // profile.
    EXPECT_TRUE(text.starts_with("{\"version\":1,\"topologies\":{\"0000000000abc003\":{\"savedAt\":123,\"profile\":"))
        << text;
    // The profile name "Auto snapshot" holds the only space, four characters past the start of the
    // name, so any space between tokens would be found earlier and fail the check.
    EXPECT_EQ(text.find(' '), text.find("Auto snapshot") + 4) << "compact, no whitespace outside texts";

    SnapshotStore loaded;
    load_window_snapshots(loaded, kData);
    EXPECT_EQ(loaded.version, 1u);
    EXPECT_EQ(loaded.topologies, store.topologies);
    EXPECT_EQ(loaded.apps, store.apps);
}

TEST(SnapshotStore, NumbersThatAreNotFiniteNeverReachTheFile) {
    fresh_world();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    SnapshotStore store;
    load_window_snapshots(store, kData);
    settings::WindowProfile p = profile_with(2);
    p.entries[0].rel = {nan, inf, -inf, nan};
    p.entries[1].scale = nan;
    p.monitors[0].scale = inf;
    store_topology_snapshot(store, fingerprint_of(1), p, 1);
    AppSpot s = spot_at(1, 2);
    s.rel = {nan, inf, nan, -inf};
    s.monitor.scale = nan;
    update_app_spots(store, "a.exe|B", s);
    // Every NaN and infinity set above, in entry rel and scale and in monitor scale on both the
    // topology and the app spot, passes through one save.
    save_window_snapshots(store);

    const std::string text = read_text(kSnapshotsFile);
    // The only null is the absent binding; a number that is not finite would be written as null too.
    std::size_t nulls = 0;
    for (std::size_t at = text.find("null"); at != std::string::npos; at = text.find("null", at + 1))
        ++nulls;
    EXPECT_EQ(nulls, 1u) << text;
    // The written text must still parse and keep its one topology and one app.
    auto parsed = parse_snapshots(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->topologies.size(), 1u);
    EXPECT_EQ(parsed->apps.size(), 1u);
}

TEST(SnapshotStore, ChangesReachTheFileAtMostEveryThirtySecondsAndOnceMoreAtExit) {
    fresh_world();
    SnapshotStore store;
    load_window_snapshots(store, kData);
    // A store that isn't dirty writes nothing, not even an empty file.
    save_snapshots_if_dirty(store);
    EXPECT_TRUE(read_text(kSnapshotsFile).empty()) << "nothing changed, nothing written";

    update_app_spots(store, "a.exe|A", spot_at(1, 1));
    // The first dirty save writes at once, because there is no earlier write to throttle against.
    save_snapshots_if_dirty(store);
    EXPECT_NE(read_text(kSnapshotsFile).find("a.exe|A"), std::string::npos);

    test::advance_ms(10'000);
    update_app_spots(store, "b.exe|B", spot_at(2, 2));
    test::advance_ms(10'000);
    update_app_spots(store, "c.exe|C", spot_at(3, 3));
    // Changes at 10 s and 20 s after the last write; this save at 20 s writes nothing.
    save_snapshots_if_dirty(store);
    EXPECT_EQ(read_text(kSnapshotsFile).find("b.exe|B"), std::string::npos);
    test::advance_ms(9'999);
    save_snapshots_if_dirty(store);
    EXPECT_EQ(read_text(kSnapshotsFile).find("b.exe|B"), std::string::npos);
    // 10 + 10 + 9.999 s leaves the save still held back at 29.999 s; one more millisecond reaches
    // 30 s, and that write carries both changes.
    test::advance_ms(1);
    save_snapshots_if_dirty(store);
    const std::string both = read_text(kSnapshotsFile);
    EXPECT_NE(both.find("b.exe|B"), std::string::npos);
    EXPECT_NE(both.find("c.exe|C"), std::string::npos);

    test::advance_ms(1'000);
    update_app_spots(store, "d.exe|D", spot_at(4, 4));
    // One second after the last write the throttle would hold a save back, but the exit save
    // writes anyway.
    save_window_snapshots_at_exit(store);
    EXPECT_NE(read_text(kSnapshotsFile).find("d.exe|D"), std::string::npos) << "the exit does not wait";
}

TEST(SnapshotStore, AFailedWriteIsRetriedOnlyAfterTheNextChange) {
    fresh_world();
    SnapshotStore store;
    load_window_snapshots(store, kData);
    // Failing the creation of one .tmp file in the data folder makes the next save fail, as the
    // empty read below shows.
    add_fs_fault(std::string(kData) + "\\*.tmp", platform::sim::FsOp::create, 1);
    update_app_spots(store, "a.exe|A", spot_at(1, 1));
    save_snapshots_if_dirty(store);
    EXPECT_TRUE(read_text(kSnapshotsFile).empty());
    // A failed save still clears dirty, so the throttled saves and the exit save that follow find
    // nothing to write.
    EXPECT_FALSE(store.dirty);
    test::advance_ms(60'000);
    save_snapshots_if_dirty(store);
    save_window_snapshots_at_exit(store);
    EXPECT_TRUE(read_text(kSnapshotsFile).empty()) << "no retry without a change";
    update_app_spots(store, "b.exe|B", spot_at(2, 2));
    save_snapshots_if_dirty(store);
    // The change to b makes the store dirty again, and that write also carries the spot for a that
    // was lost earlier.
    EXPECT_NE(read_text(kSnapshotsFile).find("a.exe|A"), std::string::npos);
}

TEST(SnapshotStore, WithoutAPathNothingIsWritten) {
    fresh_world();
    SnapshotStore store;
    // The store was never loaded, so it has no path and the save below has nowhere to write.
    update_app_spots(store, "a.exe|A", spot_at(1, 1));
    save_window_snapshots(store);
    EXPECT_TRUE(read_text(kSnapshotsFile).empty());
}

}  // namespace
}  // namespace corvane
