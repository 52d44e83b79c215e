// A benchmark main that, after the usual console table, prints how fast each of our benchmarks ran beside
// a reference library's in the same run: the speed ratio ours/reference (above 1: ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_ratios {

struct Pair {
    std::string label;      // what is compared, e.g. "tree parse vs RapidJSON"
    std::string ours;       // benchmark name
    std::string reference;  // benchmark name
};

// The console reporter that also keeps the CPU time per iteration of every run it shows: the least of a
// benchmark's repetitions. Every benchmark compared runs on one thread, and CPU time leaves out the time
// other work on a shared machine takes from it, which real time does not.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // Keyed by the name and arguments, without the repetition count.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            auto [it, added] = times_.emplace(name, seconds);
            if (!added && seconds < it->second) it->second = seconds;
        }
    }

    void print(const std::vector<Pair>& pairs) const {
        bool header = false;
        for (const Pair& p : pairs) {
            auto ours = times_.find(p.ours);
            auto reference = times_.find(p.reference);
            if (ours == times_.end() || reference == times_.end() || ours->second <= 0) continue;
            if (!header) std::printf("\nspeed ratio ours/reference (above 1: ours is faster)\n");
            header = true;
            std::printf("  %-44s %6.2f\n", p.label.c_str(), reference->second / ours->second);
        }
        std::fflush(stdout);
    }

    // For figures with a goal of their own rather than a reference: the goal over the least time.
    struct Goal {
        std::string label;
        std::string benchmark;
        double seconds;
    };
    void print_goals(const std::vector<Goal>& goals) const {
        bool header = false;
        for (const Goal& g : goals) {
            auto t = times_.find(g.benchmark);
            if (t == times_.end() || t->second <= 0) continue;
            if (!header) std::printf("\nspeed ratio ours/goal (above 1: the goal is met)\n");
            header = true;
            std::printf("  %-44s %6.2f\n", g.label.c_str(), g.seconds / t->second);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> times_;
};

// Does a benchmark's work twice before it is timed, so that each library runs with its memory already
// taken from the system (see run()).
template <class Work>
void warm(Work work) {
    for (int i = 0; i < 2; ++i)
        work();
}

inline int run(int argc, char** argv, const std::vector<Pair>& pairs) {
    // The C library's allocator raises the size it maps from the system, and the free memory it keeps,
    // as it sees large blocks freed. Left to itself, whichever library ran first paid for page faults that
    // the later ones were spared; fixed at the highest values it would reach, every library runs alike.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print(pairs);
    return 0;
}

}  // namespace bench_ratios
