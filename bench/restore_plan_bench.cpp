// Planning a large profile (500 saved entries) against a busy desk (300 windows), with windows spread over
// many programs and with every window of one program: titles near, repeated, long, long and never equal,
// every tenth entry matched by a pattern, and every matching mode in turn.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <string>
#include <vector>

#include "ratios.h"
#include "window_profiles/restore_plan.h"

namespace {

using namespace corvane;
using namespace corvane::window_profiles;

display::MonitorInfo monitor(int k) {
    display::MonitorInfo m;
    m.id = fmt::format("\\\\.\\DISPLAY{}", k + 1);
    m.stableId = fmt::format("MON{}#{}", k, k);
    m.devicePath = "\\\\?\\DISPLAY#" + m.stableId;
    m.name = m.stableId;
    m.x = k * 1920, m.width = 1920, m.height = 1080;
    m.workX = m.x, m.workWidth = 1920, m.workHeight = 1040;
    m.primary = k == 0;
    return m;
}

struct Desk {
    settings::WindowProfile profile;
    std::vector<WindowInfo> windows;
    std::vector<display::MonitorInfo> monitors;
};

// How the windows' titles stand to the saved ones.
enum class Titles {
    spread,   // another word and number in each, numbers spread over the saved ones
    close,    // each window's title is a saved one with one character changed
    same,     // each window's title is a saved one's, several saved entries sharing it
    long_tabs,  // long browser titles that share their start and end, differing in the middle
    long_distinct,  // long browser titles, no window's equal to a saved one
};

// The entries' title-matching modes.
enum class Modes {
    mixed,       // smart, smart, smart, contains, exact, ignore in turn
    tenth_regex,  // as mixed, but every tenth entry matched by one of ten patterns
    each_mode,    // smart, exact, contains, regex, ignore in turn
};

std::string window_title(Titles kind, std::size_t j) {
    switch (kind) {
        case Titles::spread:
            return fmt::format("Quarterly report {} final ({}) - Notepad", (j * 7) % 500, j % 5);
        case Titles::close:
            return fmt::format("Quarterly report {} draft ({}) - Notepad", j, (j + 1) % 7);
        case Titles::same:
            return fmt::format("Quarterly report {} draft ({}) - Notepad", j % 60, j % 60 % 7);
        case Titles::long_tabs:
            return fmt::format("Issue {} \u00b7 tessaly/corvane \u00b7 pull request review comments and checks for "
                               "branch feature-{} - Google Chrome",
                               j * 13 % 500, j % 40);
        case Titles::long_distinct:
            return fmt::format("Issue {} \u00b7 tessaly/corvane \u00b7 pull request review comments and checks for "
                               "branch feature-{} in the final notes of milestone {} - Google Chrome",
                               j * 13 % 500, j % 40, j % 7);
    }
    return {};
}

std::string entry_title(Titles kind, std::size_t i) {
    switch (kind) {
        case Titles::same:
            return fmt::format("Quarterly report {} draft ({}) - Notepad", i % 60, i % 60 % 7);
        case Titles::long_tabs:
            return fmt::format("Issue {} \u00b7 tessaly/corvane \u00b7 pull request review comments and checks for "
                               "branch feature-{} - Google Chrome",
                               i, i % 40);
        case Titles::long_distinct:
            return fmt::format("Issue {} \u00b7 tessaly/corvane \u00b7 pull request review comments and checks for "
                               "branch feature-{} in the draft notes of milestone {} - Google Chrome",
                               i, i % 40, i % 9);
        default:
            return fmt::format("Quarterly report {} draft ({}) - Notepad", i, i % 7);
    }
}

void set_mode(settings::ProfileEntry& e, Modes modes, std::size_t i) {
    static const char* const mixed[] = {"smart", "smart", "smart", "contains", "exact", "ignore"};
    static const char* const each[] = {"smart", "exact", "contains", "regex", "ignore"};
    e.titleMatch = mixed[i % 6];
    if (modes == Modes::tenth_regex && i % 10 == 0) e.titleMatch = "regex";
    if (modes == Modes::each_mode) e.titleMatch = each[i % 5];
    // Ten patterns, each shared by several entries; "contains" looks for a word and a number.
    const std::size_t nth_pattern = modes == Modes::tenth_regex ? i / 10 : i / 5;
    if (e.titleMatch == "regex")
        e.titlePattern = fmt::format("(report|Issue) {}[0-9]* (draft|\\S)", nth_pattern % 10);
    if (modes == Modes::each_mode && e.titleMatch == "contains") e.titlePattern = fmt::format("report {}", i % 30);
}

Desk make_desk(std::size_t programs, Titles titles = Titles::spread, Modes modes = Modes::mixed) {
    Desk d;
    for (int k = 0; k < 3; ++k) d.monitors.push_back(monitor(k));
    for (const auto& m : d.monitors) d.profile.monitors.push_back(saved_monitor_from_monitor(m));
    for (std::size_t i = 0; i < 500; ++i) {
        settings::ProfileEntry e = settings::default_profile_entry();
        e.exe = fmt::format("program{}.exe", i % programs);
        e.className = "Main";
        e.title = entry_title(titles, i);
        set_mode(e, modes, i);
        e.monitor = d.monitors[i % 3].stableId;
        e.rect = {static_cast<std::int32_t>((i % 3) * 1920 + 100 + i % 50), 100, 800, 600};
        e.zOrder = static_cast<std::uint32_t>(i);
        d.profile.entries.push_back(std::move(e));
    }
    for (std::size_t j = 0; j < 300; ++j) {
        WindowInfo w;
        w.hwnd = static_cast<platform::Hwnd>(0x10000 + j);
        w.exe = fmt::format("program{}.exe", (j * 3) % programs);
        w.className = "Main";
        w.title = window_title(titles, j);
        w.monitor = d.monitors[j % 3].id;
        w.x = static_cast<std::int32_t>((j % 3) * 1920 + 120), w.y = 100, w.width = 800, w.height = 600;
        d.windows.push_back(std::move(w));
    }
    return d;
}

void BM_PlanRestore(benchmark::State& state) {
    const Desk d = make_desk(static_cast<std::size_t>(state.range(0)));
    const PlanInputs inputs;
    for (auto _ : state) benchmark::DoNotOptimize(plan_restore(d.profile, d.windows, d.monitors, inputs));
}
BENCHMARK(BM_PlanRestore)->Arg(30)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Every window of one program, with titles nearer to the saved ones.
void BM_PlanRestoreOneProgram(benchmark::State& state) {
    const Desk d = make_desk(1, static_cast<Titles>(state.range(0)));
    const PlanInputs inputs;
    for (auto _ : state) benchmark::DoNotOptimize(plan_restore(d.profile, d.windows, d.monitors, inputs));
}
BENCHMARK(BM_PlanRestoreOneProgram)
    ->ArgName("titles")
    ->Arg(static_cast<int>(Titles::close))
    ->Arg(static_cast<int>(Titles::same))
    ->Arg(static_cast<int>(Titles::long_tabs))
    ->Arg(static_cast<int>(Titles::long_distinct))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

// Near titles with patterns among the modes: every tenth entry, or every fifth in the turn of all modes.
void BM_PlanRestoreModes(benchmark::State& state) {
    const Desk d = make_desk(1, Titles::close, static_cast<Modes>(state.range(0)));
    const PlanInputs inputs;
    for (auto _ : state) benchmark::DoNotOptimize(plan_restore(d.profile, d.windows, d.monitors, inputs));
}
BENCHMARK(BM_PlanRestoreModes)
    ->ArgName("modes")
    ->Arg(static_cast<int>(Modes::tenth_regex))
    ->Arg(static_cast<int>(Modes::each_mode))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The least CPU time of the repetitions, against the 10 ms a restore of one program should take (5 ms
    // on spread titles).
    bench_ratios::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_goals({{"one program, spread titles vs 5 ms", "BM_PlanRestore/1", 5e-3},
                          {"one program, near titles vs 10 ms", "BM_PlanRestoreOneProgram/titles:1", 10e-3},
                          {"one program, repeated titles vs 10 ms", "BM_PlanRestoreOneProgram/titles:2", 10e-3},
                          {"one program, long titles vs 10 ms", "BM_PlanRestoreOneProgram/titles:3", 10e-3},
                          {"one program, long unequal titles vs 10 ms", "BM_PlanRestoreOneProgram/titles:4", 10e-3},
                          {"one program, a tenth by pattern vs 10 ms", "BM_PlanRestoreModes/modes:1", 10e-3},
                          {"one program, every mode in turn vs 10 ms", "BM_PlanRestoreModes/modes:2", 10e-3}});
    return 0;
}
