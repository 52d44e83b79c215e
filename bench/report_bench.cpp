// A problem-report preview at its limits: two log files of well over 256 KiB each (so that both tails are
// read whole) and a crash note, beside a plain read of the same tail bytes. The page rebuilds the preview
// 250 ms after the last keystroke; the build should stay far below that.
#include <benchmark/benchmark.h>

#include <string>

#include "ratios.h"
#include "platform/fs.h"
#include "platform/sim/world.h"
#include "updates/report.h"
#include "updates/report_build.h"

namespace {

using namespace corvane;

const std::string kLogs = "C:\\Users\\user\\AppData\\Local\\Tessaly\\logs";

bool write(const std::string& path, const std::string& bytes) {
    if (!platform::create_folder_all(kLogs)) return false;
    auto f = platform::open_file(path, platform::OpenMode::write_truncate);
    return f && platform::write_file(*f, bytes);
}

// Lines as the log writes them, with paths, quoted titles and addresses for the anonymiser to find.
// `padding` lengthens each line: lines of 1.5 KiB leave fewer than 200 in a 256 KiB tail, so that the
// builder reads the older file's tail as well.
std::string log_bytes(std::size_t at_least, std::size_t padding) {
    std::string out;
    for (int i = 0; out.size() < at_least; ++i)
        out += "2026-03-01T08:15:02Z WARN  [windows_ops] restore: \"Budget " + std::to_string(i) +
               ".xlsx - Excel\" could not move C:\\Users\\ann\\Documents\\file" + std::to_string(i) +
               ".txt (mail ann@example.com) as ann on DESKTOP-42 " + std::string(padding, 'x') + "\n";
    return out;
}

bool set_up(updates::ReportState& reports) {
    if (!platform::sim::reset_world(R"({"environment": {"USERNAME": "ann", "COMPUTERNAME": "DESKTOP-42"},
                                       "inheritEnvironment": false})"))
        return false;
    reports.crash_note_path = "C:\\Users\\user\\AppData\\Roaming\\Tessaly\\crash_note.json";
    reports.version = "1.14.0";
    reports.log_folder = kLogs;
    updates::record_crash_note(reports, "panic", "index out of range (thread main)", "lib.cpp:42");
    return write(kLogs + "\\corvane.log", log_bytes(300 * 1024, 1400)) &&
           write(kLogs + "\\corvane.1.log", log_bytes(300 * 1024, 0));
}

void BM_ReportPreviewAtLimits(benchmark::State& state) {
    updates::ReportState reports;
    if (!set_up(reports)) return state.SkipWithError("no world");
    const updates::ReportInput input{"crash", "", "", true, "en"};
    for (auto _ : state) {
        auto doc = updates::build_report(reports, input);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_ReportPreviewAtLimits)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfBothTails(benchmark::State& state) {
    updates::ReportState reports;
    if (!set_up(reports)) return state.SkipWithError("no world");
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const char* name : {"\\corvane.log", "\\corvane.1.log"}) {
            auto f = platform::open_file(kLogs + name, platform::OpenMode::read);
            if (!f) return state.SkipWithError("no log");
            const std::uint64_t size = platform::file_size(*f).value_or(0);
            (void)platform::set_file_pointer(*f, size > updates::kLogTailBytes ? size - updates::kLogTailBytes : 0);
            std::string buffer(updates::kLogTailBytes, '\0');
            auto n = platform::read_file(*f, std::span<char>(buffer.data(), buffer.size()));
            bytes += n.value_or(0);
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_PlainReadOfBothTails)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratios::run(argc, argv, {{"report preview vs plain read of both tails", "BM_ReportPreviewAtLimits",
                                           "BM_PlainReadOfBothTails"}});
}
