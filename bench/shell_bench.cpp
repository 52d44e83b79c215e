// The built executable as a user starts it: time from the process start to the first page the shell
// serves and the resident memory right after, on an empty data folder and on one where every store is in
// place and every subsystem of the build runs; page commands round-tripping over loopback. With
// TESSALY_BASELINE_EXE naming another build of the program, its starts are measured in the same run and
// the two builds' figures printed side by side.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <thread>

#include "control_file.h"
#include "http_client.h"
#include "json/reader.h"
#include "platform/sim/real_process.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using Clock = std::chrono::steady_clock;

using bench_http::Http;

// Every store of the data folder in place, with the taskbars switched on, as a long-used installation has
// them.
std::string all_stores_world_parts() {
    // The text goes into JSON string literals in the world file, so the raw string keeps its
    // doubled backslashes; each key of "files" becomes a full data-folder path such as the
    // settings file's.
    const std::string d = R"(C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\)";
    // Builds one member, `"<folder><name>": <text>`, where `text` is already a quoted JSON string
    // holding the escaped contents of that file.
    auto file = [&](const char* name, const char* text) { return "\"" + d + name + "\": " + text; };
    // Returns a member list with no outer braces, ready for Running::start to append after its own
    // members.
    return R"("files": {)" +
           file("settings.json", R"("{\"language\": \"it\", \"onboardingDone\": true}")") + ", " +
           file("snapshots.json", R"("{\"version\": 1, \"topologies\": {}, \"apps\": {}}")") + ", " +
           file("launch_approvals.json", R"("{\"profiles\": {\"work\": []}}")") + ", " +
           file("taskbars15.json",
                R"("{\"enabled\": true, \"position\": \"bottom\", \"height\": 40, \"clock\": true, \"monitors\": {}}")") +
           ", " + file("main-window.json", R"("{\"x\": 300, \"y\": 200, \"width\": 1100, \"height\": 760}")") + "}";
}

// One launched instance of the program, with a fresh temporary root holding its world file,
// runtime folder and sandbox. start fills `control` and `token` from the control file, then
// `origin` and `key` from the main-key answer; stop uses `control` and `root`.
struct Running {
    fs::path root;
    platform::sim::RealProcess process;
    std::string control;  // "http://127.0.0.1:PORT"
    std::string token;
    std::string origin;
    std::string key;
    // Seconds from just before the launch to the first 200 answer for the origin's "/" page;
    // writing the world file is not counted.
    double seconds_to_first_page = 0;
    double rss_kib = 0;

    // `exe`: empty for the program built beside this benchmark. `world_parts`: more parts of the world file.
    bool start(std::string exe = {}, const std::string& world_parts = {}) {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; each
        // start gets its own folder, and no two runs share stores.
        char pattern[] = "/tmp/tessaly-bench-XXXXXX";
        if (!::mkdtemp(pattern)) return false;
        root = pattern;
        fs::create_directories(root / "run");
        // Owner-only access, as the XDG base directory rules expect of a runtime directory.
        fs::permissions(root / "run", fs::perms::owner_all);
        // With no parts, this writes `{"sandbox": "<root>/sandbox", "inheritEnvironment": true}`;
        // with parts, they follow a comma inside the same braces, which is why callers pass
        // members without braces.
        std::ofstream(root / "world.json") << R"({"sandbox": ")" << (root / "sandbox").string()
                                           << R"(", "inheritEnvironment": true)"
                                           << (world_parts.empty() ? "" : ", " + world_parts) << "}";
        // Uses the `tessaly` executable in the folder of this benchmark's own binary, found
        // through the Linux /proc/self/exe link.
        if (exe.empty()) exe = (fs::read_symlink("/proc/self/exe").parent_path() / "tessaly").string();
        // The clock starts before the launch, so process creation and the program's whole start-up
        // count toward the figure.
        const auto began = Clock::now();
        auto p =
            platform::sim::start_real_process(exe, {"--world", (root / "world.json").string()},
                                              {{"XDG_RUNTIME_DIR", (root / "run").string()}}, root.string());
        if (!p) return false;
        process = *p;
        Http http;
        // Polls in two phases for up to 30 s: first until the control file is readable and
        // main-key answers with a key and an origin, then until the origin serves "/".
        while (Clock::now() - began < std::chrono::seconds(30)) {
            // Once the key is set, the control file and main-key are not read again on later
            // rounds.
            if (key.empty()) {
                if (auto c = bench_control::read_control_file(root)) {
                    control = c->url;
                    token = c->token;
                    std::string body;
                    if (http.request("GET", control + "/shell/main-key", {"Authorization: Bearer " + token},
                                     "", &body) == 200) {
                        auto k = json::parse(body);
                        // Both members must be present; otherwise the next round asks again.
                        if (k && k->find("key") && k->find("origin")) {
                            key = k->find("key")->as_string();
                            origin = k->find("origin")->as_string();
                        }
                    }
                }
            }
            // RSS is read at once, right after the first page, so the figure is the memory at that
            // moment.
            if (!origin.empty() && http.request("GET", origin + "/", {}, "", nullptr) == 200) {
                seconds_to_first_page = std::chrono::duration<double>(Clock::now() - began).count();
                rss_kib = resident_kib();
                return true;
            }
            // A 2 ms pause between rounds means the measured time can lag the real readiness by up
            // to one pause plus a request.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // After 30 s without a page the start counts as failed; the caller still calls stop to
        // clean up.
        return false;
    }

    // Reads the VmRSS line of /proc/<pid>/status. `substr(6)` leaves something like "   12345 kB",
    // and stod skips the leading spaces and stops at the unit. Returns 0 when there is no such
    // line.
    double resident_kib() const {
        std::ifstream status("/proc/" + std::to_string(process.pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
        return 0;
    }

    // Asks the program to quit through the tray's "quit" item, but only when a control URL was
    // found. If the process has not exited within 10 s it is killed, and the temporary root is
    // removed in either case.
    void stop() {
        if (!control.empty()) {
            Http http;
            http.request("POST", control + "/shell/tray/click", {"Authorization: Bearer " + token},
                         R"({"id":"quit"})", nullptr);
        }
        if (!platform::sim::wait_real_process(process, std::chrono::seconds(10)))
            platform::sim::kill_real_process(process);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(root, ec);
    }
};

// Figures of each start benchmark, for the side-by-side table at the end.
std::map<std::string, std::pair<double, double>>& start_figures() {
    // Maps each benchmark name to (least ms, RSS KiB). A std::map, so the final table comes out
    // sorted by name; the static is shared by every registered start benchmark and by
    // print_start_table.
    static std::map<std::string, std::pair<double, double>> figures;  // name -> (least ms, rss KiB)
    return figures;
}

// Each iteration launches and stops a fresh instance, and reports only its time to first page as
// the manual iteration time. The least time over all iterations and the RSS of the last one are
// kept for the table.
void start_to_first_page(benchmark::State& state, const std::string& name, const std::string& exe,
                         const std::string& world_parts) {
    double rss = 0;
    double least = 0;
    for (auto _ : state) {
        Running r;
        if (!r.start(exe, world_parts)) {
            state.SkipWithError("the program did not serve its first page");
            r.stop();
            return;
        }
        state.SetIterationTime(r.seconds_to_first_page);
        // `least == 0` marks "no value yet"; starts of 0.041 s then 0.038 s leave 0.038, stored
        // below as 38 ms.
        if (least == 0 || r.seconds_to_first_page < least) least = r.seconds_to_first_page;
        rss = r.rss_kib;
        // Stopping happens outside the timed part; with manual time the reported figure comes from
        // SetIterationTime in any case.
        state.PauseTiming();
        r.stop();
        state.ResumeTiming();
    }
    state.counters["rss_kib"] = rss;
    start_figures()[name] = {least * 1000, rss};
}

// Starts one instance before the loop, then times 2000 POSTs of get_app_info to its origin.
// Percentiles and a call rate are computed from the per-call microseconds.
void BM_CommandRoundTrip(benchmark::State& state) {
    Running r;
    if (!r.start()) {
        state.SkipWithError("the program did not serve its first page");
        r.stop();
        return;
    }
    Http http;
    // The key from main-key and an Origin header equal to the served origin go with every call, as
    // the page itself would send them.
    const std::vector<std::string> headers{"X-Tessaly-Key: " + r.key, "Origin: " + r.origin,
                                           "Content-Type: application/json"};
    std::vector<double> micros;
    for (auto _ : state) {
        const auto began = Clock::now();
        const long status =
            http.request("POST", r.origin + "/ipc/invoke/get_app_info", headers, "{}", nullptr);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
        // The failing call's time is already recorded; the loop ends at the first non-200 status.
        if (status != 200) {
            state.SkipWithError("a command was refused");
            break;
        }
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        // With 2000 samples, p50 is index 1000 and p99 is index 1980; the min keeps the p99 index
        // in range for small counts.
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    // kIsRate divides the number of completed calls by the elapsed time, giving calls per second.
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
    r.stop();
}
// Real time is used because the work happens in another process, which CPU time here would not
// capture.
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();

// The parts of a world file of tests/worlds (the object's members, without its braces), for a start on
// that desk.
std::string world_file_parts(const std::string& name) {
    // Resolves to tests/worlds/<name>.json two folders above the folder of the benchmark binary.
    const fs::path file = fs::read_symlink("/proc/self/exe").parent_path() / ".." / ".." / "tests" / "worlds" /
                          (name + ".json");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps what lies between the first `{` and the last `}`; for example `{"a": 1}` gives `"a":
    // 1`. A missing or unreadable file aborts during registration, before any benchmark runs.
    const auto open = text.find('{');
    const auto close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close <= open) {
        std::fprintf(stderr, "cannot read the world %s\n", file.c_str());
        std::abort();
    }
    return text.substr(open + 1, close - open - 1);
}

// The desks of the worlds a start is measured on besides the two above; the last is the richest.
constexpr const char* kStartWorlds[] = {"two_monitors", "stores_all_present", "three_monitors_action_windows",
                                        "whole_program"};

// Registers one benchmark for each build and desk: 6 desks (2 built here plus 4 named worlds), so
// 6 benchmarks, or 12 when a baseline is given.
void register_starts() {
    const char* baseline = std::getenv("TESSALY_BASELINE_EXE");
    struct Build {
        std::string label;
        std::string exe;
    };
    std::vector<Build> builds{{"this build", ""}};
    // An empty TESSALY_BASELINE_EXE counts as unset.
    if (baseline && *baseline) builds.push_back({"baseline", baseline});
    std::vector<std::pair<std::string, std::string>> desks{{"empty data folder", ""},
                                                           {"every store, every subsystem", all_stores_world_parts()}};
    for (const char* world : kStartWorlds) desks.emplace_back(std::string("world ") + world, world_file_parts(world));
    for (const Build& b : builds)
        for (const auto& [desk, parts] : desks) {
            // The label sits between slashes, which print_start_table relies on to find this
            // build's entries.
            const std::string name = "StartToFirstPage/" + b.label + "/" + desk;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [name, exe = b.exe, parts](benchmark::State& s) {
                                             start_to_first_page(s, name, exe, parts);
                                         })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
        }
}

// Prints every start's least time and RSS, then the ratios of this build's worst figures to the
// goals.
void print_start_table() {
    const auto& f = start_figures();
    std::printf("\n%-58s %12s %12s\n", "start to first page (least of 5)", "ms", "RSS KiB");
    for (const auto& [name, figures] : f)
        std::printf("%-58s %12.1f %12.0f\n", name.c_str(), figures.first, figures.second);
    // The slowest start and the largest resident memory of this build's desks against their goals.
    double slowest = 0;
    double largest = 0;
    for (const auto& [name, figures] : f) {
        // Baseline entries are skipped, so the goal ratios describe this build only.
        if (name.find("/this build/") == std::string::npos) continue;
        slowest = std::max(slowest, figures.first);
        largest = std::max(largest, figures.second);
    }
    // Stays 0 when every start of this build was skipped, and then no ratios are printed.
    if (slowest > 0) {
        std::printf("\nspeed ratio ours/reference (above 1: ours is faster)\n");
        // A slowest start of 40 ms gives 50 / 40 = 1.25.
        std::printf("  %-44s %6.2f\n", "slowest start vs the 50 ms goal", 50.0 / slowest);
        // The goal of 20 MB is 20480 KiB; a largest RSS of 16384 KiB gives 1.25.
        std::printf("  %-44s %6.2f\n", "largest resident memory vs the 20 MB goal", 20.0 * 1024 / largest);
    }
}

}  // namespace

// The starts are registered before Initialize, so command-line filters apply to them too; the
// table is printed after the run, once start_figures is filled.
int main(int argc, char** argv) {
    register_starts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_start_table();
    return 0;
}
