// The settings repair on a document at the sizes it keeps (200 window profiles of 500 entries, 200
// display profiles, 100 zone layouts) with 400 condition rules, beside reading the same document.
#include <benchmark/benchmark.h>

#include <string>

#include "settings/settings.h"
#include "store/sanitize.h"

namespace {

using namespace corvane;

// Builds one window profile whose name and hotkey depend on p; the hotkey takes only p % 10, so
// profiles 3, 13 and 23 all get "Ctrl+Shift+3".
settings::WindowProfile window_profile(int p) {
    settings::WindowProfile profile = settings::default_window_profile();
    profile.name = "Profile " + std::to_string(p);
    profile.createdAt = "2024-03-09T17:05:42Z";
    profile.updatedAt = "2024-03-10T08:00:00Z";
    profile.hotkey = "Ctrl+Shift+" + std::to_string(p % 10);
    // Three monitors sit side by side at x = 1920 * m (0, 1920, 3840), and only the first (m == 0)
    // has its final flag set.
    for (int m = 0; m < 3; ++m)
        profile.monitors.push_back(settings::SavedMonitor{
            "MON" + std::to_string(m), "\\\\?\\DISPLAY#DEL" + std::to_string(m) + "#{e6f07b5f}",
            "DELL U2720Q", "\\\\.\\DISPLAY" + std::to_string(m + 1), 1920 * m, 0, 1920, 1080, 1920 * m, 0,
            1920, 1040, 1.25, m == 0});
    for (int e = 0; e < 500; ++e) {
        settings::ProfileEntry entry = settings::default_profile_entry();
        // The exe name cycles through 37 values by e % 37, so entries 0, 37 and 74 share App0.exe.
        entry.exe = "App" + std::to_string(e % 37) + ".exe";
        entry.exePath = "C:\\Program Files\\App " + std::to_string(e % 37) + "\\" + entry.exe;
        entry.workingDir = "C:\\Users\\user\\Documents";
        entry.className = "Chrome_WidgetWin_1";
        // The title carries three non-ASCII bytes and two double quotes, so the JSON text of every
        // entry has escaping in it.
        entry.title = "Document " + std::to_string(e) + " \xE2\x80\x94 \"Editor\"";
        // One entry in ten matches its title by a pattern, which the repair compiles.
        if (e % 10 == 0) {
            entry.titleMatch = "regex";
            entry.titlePattern = "^Document [0-9]+ .*Editor";
        }
        entry.monitor = "MON" + std::to_string(e % 3);
        // The x offset 1920 * (e % 3) puts the rect on monitor e % 3, the same one named two lines
        // up; for e = 401: x = 3840 + 1 = 3841, y = 101, width 801, height 601.
        entry.rect = {1920 * (e % 3) + e % 400, e % 300, 800 + e % 200, 600 + e % 100};
        entry.rel = {0.1, 0.2, 0.4, 0.5};
        entry.normalRect = entry.rect;
        entry.zOrder = static_cast<std::uint32_t>(e);
        entry.scale = 1.25;
        profile.entries.push_back(std::move(entry));
    }
    return profile;
}

// The document is built once, on the first call, by the static initializer; every later call
// returns the same const object, which the benchmarks copy rather than change.
const settings::Settings& capped_settings() {
    static const settings::Settings s = [] {
        settings::Settings doc = settings::default_settings();
        for (int p = 0; p < 200; ++p)
            doc.windowProfiles.push_back(window_profile(p));
        for (int p = 0; p < 200; ++p) {
            settings::DisplayProfile profile{"Display " + std::to_string(p), "2024-03-09T17:05:42Z", {}};
            for (int m = 0; m < 4; ++m)
                profile.monitors.push_back({"\\\\.\\DISPLAY" + std::to_string(m + 1),
                                            "MON" + std::to_string(m), "\\\\?\\DISPLAY#DEL#{e6f07b5f}",
                                            "DELL U2720Q", 1920 * m, 0, 1920, 1080, 60, 0, m == 0, true, 125,
                                            false, "preferred"});
            doc.displayProfiles.push_back(std::move(profile));
        }
        // Clearing the default layouts first means the loop below decides every layout in the
        // document.
        doc.zoneLayouts.clear();
        for (int l = 0; l < 95; ++l)
            doc.zoneLayouts.push_back({"layout-" + std::to_string(l),
                                       "Layout " + std::to_string(l),
                                       {{0.0, 0.0, 0.5, 0.5}, {0.5, 0.0, 0.5, 0.5}, {0.0, 0.5, 1.0, 0.5}}});
        for (int r = 0; r < 400; ++r) {
            settings::Condition time{"time", "8:00", "18:30", {1, 2, 3, 4, 5}, "", "", 0, ""};
            settings::Condition display{"display", "", "", {}, "", "", 2, "0123456789ABCDEF"};
            // Ids run cond-0 to cond-399 and never repeat, every rule is enabled, and each one
            // names "Profile 1", which is one of the profiles built above.
            doc.conditionRules.push_back({"cond-" + std::to_string(r),
                                          true,
                                          "Rule " + std::to_string(r),
                                          {time, display},
                                          "restoreWindowLayout",
                                          "Profile 1"});
        }
        return doc;
    }();
    return s;
}

const std::string& capped_text() {
    // Serialized once from the cached document; the parse benchmarks read this text and set_bytes
    // measures it.
    static const std::string text = settings::settings_to_json(capped_settings());
    return text;
}

void set_bytes(benchmark::State& state) {
    // Every benchmark reports throughput against the size of this one text, including those that
    // never touch it, so their rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * capped_text().size()));
    state.counters["MB"] = static_cast<double>(capped_text().size()) / 1e6;
}

// A document as read: every value is looked at and the rules are cut from 400 to 100.
void BM_SanitizeAtCaps(benchmark::State& state) {
    for (auto _ : state) {
        // The copy happens while timing is paused, so each round times only the repair, and each
        // starts from the same unrepaired input.
        state.PauseTiming();
        settings::Settings doc = capped_settings();
        state.ResumeTiming();
        store::sanitize(doc);
        benchmark::DoNotOptimize(doc);
    }
    set_bytes(state);
}

// The write path: a clone of a stored (already repaired) tree goes through the repair again.
void BM_SanitizeStoredTree(benchmark::State& state) {
    // Repaired once, outside the loop, so that each round repairs a tree that has already been
    // through store::sanitize.
    settings::Settings stored = capped_settings();
    store::sanitize(stored);
    for (auto _ : state) {
        state.PauseTiming();
        settings::Settings doc = stored;
        state.ResumeTiming();
        store::sanitize(doc);
        benchmark::DoNotOptimize(doc);
    }
    set_bytes(state);
}

// Times the copy alone, the step that the two repair benchmarks pause around, so its cost can be
// set beside theirs.
void BM_CloneAtCaps(benchmark::State& state) {
    for (auto _ : state) {
        settings::Settings doc = capped_settings();
        benchmark::DoNotOptimize(doc);
    }
    set_bytes(state);
}

void BM_ParseAtCapsAsRead(benchmark::State& state) {
    for (auto _ : state) {
        auto s = settings::parse_settings(capped_text());
        // SkipWithError ends the run at the next loop check and reports it as an error rather than
        // a time.
        if (!s) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s);
    }
    set_bytes(state);
}

// The gap between this and BM_ParseAtCapsAsRead shows what store::read_settings adds to
// settings::parse_settings on the same text.
void BM_ParseAtCapsRepaired(benchmark::State& state) {
    for (auto _ : state) {
        auto s = store::read_settings(capped_text());
        if (!s) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s);
    }
    set_bytes(state);
}

}  // namespace

BENCHMARK(BM_SanitizeAtCaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SanitizeStoredTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloneAtCaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAtCapsAsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAtCapsRepaired)->Unit(benchmark::kMillisecond);
// Supplies main, which runs all five registered benchmarks.
BENCHMARK_MAIN();
