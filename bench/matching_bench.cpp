// Window matching: one title comparison per mode, and the global assignment of a large profile (500 saved
// entries) against a busy desk (300 windows).
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <string>
#include <vector>

#include "window_profiles/window_matching.h"

namespace {

using namespace corvane;

// make_desk picks a mode by i % 7, and three of the seven slots are "smart", so smart is the most
// common mode. BM_MatchTitle's DenseRange(2, 6) takes indexes 2 to 6: smart, contains, exact,
// regex and ignore.
constexpr const char* kModes[] = {"smart", "smart", "smart", "contains", "exact", "regex", "ignore"};

// Owns the texts the matching views point into.
struct Desk {
    // The entries and windows below hold views into these strings, so the strings must stay alive
    // and in place for as long as those views are used.
    std::vector<std::string> exes;
    std::vector<std::string> entry_titles;
    std::vector<std::string> patterns;
    std::vector<std::string> window_titles;
    std::vector<std::string> monitors = {"MON-A", "MON-B", "MON-C"};
    std::vector<MatchEntry> entries;
    std::vector<WindowCandidate> windows;
};

Desk make_desk(std::size_t entry_count, std::size_t window_count, std::size_t programs) {
    Desk d;
    for (std::size_t p = 0; p < programs; ++p)
        d.exes.push_back(fmt::format("program{}.exe", p));
    const char* suffixes[] = {" - Google Chrome", " - Visual Studio Code", " - Notepad",
                              " \u2014 Mozilla Firefox"};
    d.entry_titles.reserve(entry_count);
    d.patterns.reserve(entry_count);
    for (std::size_t i = 0; i < entry_count; ++i) {
        d.entry_titles.push_back(fmt::format("Quarterly report {} draft ({}){}", i, i % 7, suffixes[i % 4]));
        // Only regex entries (i % 7 == 5) get "report N" with N = i % 50, and only contains
        // entries (i % 7 == 3) get "report". For example, i = 12 gives "report 12". Every other
        // entry has an empty pattern.
        d.patterns.push_back(i % 7 == 5 ? fmt::format("report {}", i % 50) : (i % 7 == 3 ? "report" : ""));
    }
    d.window_titles.reserve(window_count);
    for (std::size_t j = 0; j < window_count; ++j) {
        // Window j copies the title of entry (j*7) % entry_count, but with "final" in place of
        // "draft", so no window title equals any saved title. For example, j = 3 refers to entry
        // 21, with "(3)" and the fourth suffix.
        d.window_titles.push_back(
            fmt::format("Quarterly report {} final ({}){}", (j * 7) % entry_count, j % 5, suffixes[j % 4]));
    }
    for (std::size_t i = 0; i < entry_count; ++i) {
        // The executable cycles through the programs and the monitor through the three names, with
        // zOrder equal to the entry's index.
        d.entries.push_back({.exe = d.exes[i % programs],
                             .title = d.entry_titles[i],
                             .titleMatch = kModes[i % 7],
                             .titlePattern = d.patterns[i],
                             .monitor = d.monitors[i % 3],
                             .zOrder = static_cast<std::uint32_t>(i)});
    }
    for (std::size_t j = 0; j < window_count; ++j) {
        // A window's program is (j*3) % programs; with a single program, every window and every
        // entry share program0.exe.
        d.windows.push_back({.exe = d.exes[(j * 3) % programs],
                             .title = d.window_titles[j],
                             .stableId = std::string_view(d.monitors[j % 3])});
    }
    return d;
}

void BM_MatchTitle(benchmark::State& state) {
    // The benchmark argument indexes kModes, and the label at the end names the mode in the
    // report.
    const std::string mode = kModes[state.range(0)];
    const MatchEntry entry{.exe = "chrome.exe",
                           .title = "Inbox (3) - alice@example.com - Mail - Google Chrome",
                           .titleMatch = mode,
                           .titlePattern = mode == "regex" ? "Inbox \\(\\d+\\)" : "Inbox"};
    const auto pattern = compile_title_pattern(entry.titlePattern);
    // The live title differs from the saved one only in the number in parentheses.
    const std::string title = "Inbox (12) - alice@example.com - Mail - Google Chrome";
    for (auto _ : state)
        benchmark::DoNotOptimize(match_title(entry, title, &*pattern));
    state.SetLabel(mode);
}
BENCHMARK(BM_MatchTitle)->DenseRange(2, 6);

void BM_MatchTitleLongTitles(benchmark::State& state) {
    // A saved title of 300 letters and a live one of the same length that shares only its last 150
    // letters and the suffix.
    const std::string saved = std::string(300, 'a') + " - Notepad";
    const std::string live = std::string(150, 'b') + std::string(150, 'a') + " - Notepad";
    const MatchEntry entry{.exe = "notepad.exe", .title = saved, .titleMatch = "smart"};
    for (auto _ : state)
        benchmark::DoNotOptimize(match_title(entry, live, nullptr));
}
BENCHMARK(BM_MatchTitleLongTitles);

// Programs per desk: few programs means many windows of each program, so more title comparisons.
void BM_AssignEntriesToWindows(benchmark::State& state) {
    const Desk d = make_desk(500, 300, static_cast<std::size_t>(state.range(0)));
    // Every entry is eligible, so all 500 take part in the assignment.
    const std::vector<bool> eligible(d.entries.size(), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(assign_entries_to_windows(d.entries, eligible, d.windows));
}
// 30, 5 and 1 programs: fewer programs put more windows under each one.
BENCHMARK(BM_AssignEntriesToWindows)->Arg(30)->Arg(5)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
