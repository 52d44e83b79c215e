// The settings at the largest size the repair keeps (200 window profiles of 500 entries each) as a user
// waits for them: each round starts a fresh process that reads settings.json from the simulated desk,
// repairs it, writes it in the pretty form and saves it atomically (temporary file, flush, rename). Beside
// it, a fresh process does the same work with RapidJSON: the file read, parsed into its tree (full
// precision, UTF-8 checked), written by its PrettyWriter and saved the same way. The two take turns, each
// going first in every other round, and each keeps its best round and its median.
//
// A fresh process pays for every page of memory it touches for the first time, which a benchmark that
// repeats its work in one process never sees; the child reports its own step times, and a second read
// after the timed ones shows what the same read costs once that memory is the process's own.
#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sim/world.h"
#include "prepare.h"
#include "settings/settings.h"
#include "store/settings_file.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using Clock = std::chrono::steady_clock;

const std::string kSettingsPath = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\settings.json";
constexpr std::size_t kReadCap = 512u * 1024u * 1024u;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The same document as settings_bench's: every profile and entry at its cap, with escapes and non-ASCII.
settings::Settings big_settings() {
    settings::Settings doc = settings::default_settings();
    for (int p = 0; p < 200; ++p) {
        settings::WindowProfile profile = settings::default_window_profile();
        profile.name = "Profile " + std::to_string(p);
        profile.createdAt = "2024-03-09T17:05:42Z";
        profile.updatedAt = "2024-03-10T08:00:00Z";
        profile.fingerprint = "0123456789abcdef";
        for (int m = 0; m < 3; ++m)
            profile.monitors.push_back(settings::SavedMonitor{
                "MON" + std::to_string(m), "\\\\?\\DISPLAY#DEL" + std::to_string(m) + "#{e6f07b5f}",
                "DELL U2720Q", "\\\\.\\DISPLAY" + std::to_string(m + 1), 1920 * m, 0, 1920, 1080, 1920 * m, 0,
                1920, 1040, 1.25, m == 0});
        for (int e = 0; e < 500; ++e) {
            settings::ProfileEntry entry = settings::default_profile_entry();
            entry.exe = "app" + std::to_string(e % 37) + ".exe";
            entry.exePath = "C:\\Program Files\\App " + std::to_string(e % 37) + "\\" + entry.exe;
            entry.className = "Chrome_WidgetWin_1";
            entry.title = "Document " + std::to_string(e) + " \xE2\x80\x94 \"Editor\"";
            entry.monitor = "MON" + std::to_string(e % 3);
            entry.rect = {1920 * (e % 3) + e % 400, e % 300, 800 + e % 200, 600 + e % 100};
            entry.rel = {static_cast<double>(e % 400) / 1920.0, static_cast<double>(e % 300) / 1040.0,
                         static_cast<double>(800 + e % 200) / 1920.0, static_cast<double>(600 + e % 100) / 1040.0};
            entry.normalRect = entry.rect;
            entry.zOrder = static_cast<std::uint32_t>(e);
            entry.scale = 1.25;
            profile.entries.push_back(std::move(entry));
        }
        doc.windowProfiles.push_back(std::move(profile));
    }
    return doc;
}

// ---- the children: one round each, step times in milliseconds on stdout as "name value" lines ----

long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

int run_ours(const std::string& world_file) {
    bench_prepare::check(static_cast<bool>(platform::sim::load_world_file(world_file)), "the world loads");
    const long faults_before = minor_faults();
    const auto began = Clock::now();
    auto read = store::read_settings_file(kSettingsPath, kReadCap);
    const double read_ms = ms_since(began);
    bench_prepare::check(static_cast<bool>(read), "the settings read back: " + (read ? "" : read.error()));
    // The save as the program makes it: the typed pretty text goes to the temporary file as it is written,
    // which is then flushed and renamed over the file.
    auto t = Clock::now();
    bench_prepare::check(static_cast<bool>(store::write_settings_file(kSettingsPath, *read)), "the settings saved");
    const double save_ms = ms_since(t);
    const double total_ms = ms_since(began);
    const long faults = minor_faults() - faults_before;
    // The same read again, in memory the process already holds.
    t = Clock::now();
    auto again = store::read_settings_file(kSettingsPath, kReadCap);
    const double again_ms = ms_since(t);
    bench_prepare::check(static_cast<bool>(again), "the settings read back a second time");
    const auto file = platform::sim::sandbox_path(kSettingsPath);
    bench_prepare::check(static_cast<bool>(file), "the settings file is in the sandbox");
    std::printf("read_repair %.3f\nwrite_and_save %.3f\ntotal %.3f\nsecond_read %.3f\npage_faults %ld\nbytes %lld\n",
                read_ms, save_ms, total_ms, again_ms, faults, static_cast<long long>(fs::file_size(*file)));
    std::fflush(stdout);
    // The process ends as the program's save does not: without freeing what it holds.
    std::_Exit(0);
}

bool save_atomic_plain(const std::string& path, const char* data, std::size_t size) {
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

int run_rapidjson(const std::string& file) {
    const long faults_before = minor_faults();
    const auto began = Clock::now();
    std::string bytes;
    {
        const int fd = ::open(file.c_str(), O_RDONLY);
        struct stat st {};
        bench_prepare::check(fd >= 0 && ::fstat(fd, &st) == 0, "the settings file opens");
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            bench_prepare::check(n > 0, "the settings file reads");
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(bytes.data(), bytes.size());
    bench_prepare::check(!d.HasParseError(), "RapidJSON parses the settings");
    const double read_ms = ms_since(began);
    auto t = Clock::now();
    rapidjson::StringBuffer out;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
    writer.SetIndent(' ', 2);
    d.Accept(writer);
    const double write_ms = ms_since(t);
    t = Clock::now();
    bench_prepare::check(save_atomic_plain(file, out.GetString(), out.GetSize()), "RapidJSON's text saved");
    const double save_ms = ms_since(t);
    const double total_ms = ms_since(began);
    const long faults = minor_faults() - faults_before;
    std::printf("read_repair %.3f\npretty_write %.3f\natomic_save %.3f\nwrite_and_save %.3f\ntotal %.3f\n"
                "page_faults %ld\nbytes %zu\n",
                read_ms, write_ms, save_ms, write_ms + save_ms, total_ms, faults, out.GetSize());
    std::fflush(stdout);
    std::_Exit(0);
}

// ---- the parent ----

using Figures = std::map<std::string, double>;

Figures run_child(const std::string& self, const std::string& mode, const std::string& arg) {
    const std::string command = fmt::format("'{}' --child={} '{}'", self, mode, arg);
    FILE* pipe = ::popen(command.c_str(), "r");
    bench_prepare::check(pipe != nullptr, "the child starts");
    Figures figures;
    char name[64];
    double value = 0;
    while (std::fscanf(pipe, "%63s %lf", name, &value) == 2) figures[name] = value;
    bench_prepare::check(::pclose(pipe) == 0 && figures.contains("total"), "the child " + mode + " finishes");
    return figures;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter = ".";
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--child=ours")) return run_ours(argv[i + 1]);
        if (a.starts_with("--child=rapidjson")) return run_rapidjson(argv[i + 1]);
        // Writes the settings into the world's sandbox and stops: for running one child under a profiler.
        if (a.starts_with("--prepare")) {
            bench_prepare::check(static_cast<bool>(platform::sim::load_world_file(argv[i + 1])), "the world loads");
            return store::write_settings_file(kSettingsPath, big_settings()) ? 0 : 1;
        }
        if (a.starts_with("--benchmark_filter=")) filter = a.substr(19);
        if (a.starts_with("--rounds=")) rounds = std::max(1, std::atoi(a.c_str() + 9));
    }
    if (!std::regex_search("SettingsFreshProcess", std::regex(filter))) return 0;

    char pattern[] = "/tmp/tessaly-settings-fresh-XXXXXX";
    bench_prepare::check(::mkdtemp(pattern) != nullptr, "a temporary folder");
    const fs::path root = pattern;
    const std::string world = (root / "world.json").string();
    std::ofstream(world) << R"({"sandbox": ")" << (root / "sandbox").string() << R"("})";
    bench_prepare::check(static_cast<bool>(platform::sim::load_world_file(world)), "the world loads");
    bench_prepare::check(static_cast<bool>(store::write_settings_file(kSettingsPath, big_settings())),
                         "the settings written");
    const auto linux_path = platform::sim::sandbox_path(kSettingsPath);
    bench_prepare::check(static_cast<bool>(linux_path), "the settings file is in the sandbox");
    const std::string reference_file = (root / "reference.json").string();
    fs::copy_file(*linux_path, reference_file);
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    std::map<std::string, std::vector<Figures>> runs;
    // The sides take the first place in turn: on a virtual machine the first large write after a pause can
    // cost seconds in the kernel (pages the host took back), whichever side makes it.
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) runs["ours"].push_back(run_child(self, "ours", world));
        runs["rapidjson"].push_back(run_child(self, "rapidjson", reference_file));
        if (r % 2 == 1) runs["ours"].push_back(run_child(self, "ours", world));
    }
    std::error_code ec;
    fs::remove_all(root, ec);

    std::printf("settings at their caps in a fresh process (%d rounds, taking turns), ms: best / median\n",
                rounds);
    std::printf("  %-34s %9.1f MB\n", "file", runs["ours"].front().at("bytes") / 1e6);
    std::map<std::string, double> best_total;
    for (const auto& [side, figures] : runs) {
        std::printf("  %s\n", side == "ours" ? "ours (read, repair, typed write streamed into the atomic save)"
                                               : "RapidJSON (read, DOM parse, PrettyWriter, atomic save)");
        for (const char* step : {"read_repair", "pretty_write", "atomic_save", "write_and_save", "total",
                                 "second_read", "page_faults"}) {
            std::vector<double> v;
            for (const Figures& f : figures)
                if (f.contains(step)) v.push_back(f.at(step));
            if (v.empty()) continue;
            std::printf("    %-32s %9.1f / %9.1f\n", step, *std::min_element(v.begin(), v.end()), median(v));
            if (std::string(step) == "total") best_total[side] = *std::min_element(v.begin(), v.end());
        }
    }
    std::printf("\nspeed ratio ours/reference (above 1: ours is faster)\n");
    std::printf("  %-44s %6.2f\n", "settings fresh process vs RapidJSON", best_total["rapidjson"] / best_total["ours"]);
    // The goal by the median: a user waits for the usual round, not the best.
    std::vector<double> totals;
    for (const Figures& f : runs["ours"])
        totals.push_back(f.at("total"));
    std::printf("\nspeed ratio ours/goal (above 1: the goal is met)\n");
    std::printf("  %-44s %6.2f\n", "settings fresh process (best) vs 0.5 s", 500.0 / best_total["ours"]);
    std::printf("  %-44s %6.2f\n", "settings fresh process (median) vs 0.5 s", 500.0 / median(totals));
    return 0;
}
