// Parse and write speed of the JSON layer on a generated document of about 20 MB, beside the same work
// done with nlohmann::json so that the ratio shows.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace {

// Many small records with integers, floats, booleans and strings that need escaping.
const std::string& document() {
    static const std::string text = [] {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> real(-1e6, 1e6);
        std::string out = "{\"records\":[";
        std::size_t i = 0;
        while (out.size() < 20u * 1024 * 1024) {
            if (i) out += ',';
            corvane::json::Value record(corvane::json::Object{
                {"id", corvane::json::Value(static_cast<std::int64_t>(i))},
                {"name",
                 corvane::json::Value("Window \"" + std::to_string(i) + "\"\tC:\\Program Files\\App")},
                {"title",
                 corvane::json::Value("Document " + std::to_string(rng() % 100000) + " \xE2\x80\x94 Editor")},
                {"x", corvane::json::Value(static_cast<std::int64_t>(rng() % 7680) - 1920)},
                {"scale", corvane::json::Value(real(rng))},
                {"ratio", corvane::json::Value(1.0 / static_cast<double>(i + 3))},
                {"maximized", corvane::json::Value(i % 3 == 0)},
                {"tags", corvane::json::Value(corvane::json::Array{"a", "b", nullptr})},
            });
            corvane::json::write_value(out, record);
            ++i;
        }
        out += "]}";
        return out;
    }();
    return text;
}

void BM_Parse_Corvane(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto v = corvane::json::parse(text);
        if (!v) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Parse_Nlohmann(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto v = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Skip_Corvane(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        corvane::json::Reader r(text);
        auto s = r.skip_value();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Write_Corvane(benchmark::State& state) {
    const std::string& text = document();
    auto v = corvane::json::parse(text);
    for (auto _ : state) {
        std::string out = corvane::json::to_compact(*v);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same writer appending into a buffer that keeps its capacity: without the page faults of a fresh
// 20 MB allocation, which dominate the fresh-buffer runs of both libraries on this machine.
void BM_Write_Corvane_Reused(benchmark::State& state) {
    const std::string& text = document();
    auto v = corvane::json::parse(text);
    std::string out;
    for (auto _ : state) {
        out.clear();
        corvane::json::write_value(out, *v);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Write_Nlohmann(benchmark::State& state) {
    const std::string& text = document();
    auto v = nlohmann::ordered_json::parse(text);
    for (auto _ : state) {
        std::string out = v.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Pretty_Corvane(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        std::string out = corvane::json::prettify(text);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Pretty_Nlohmann(benchmark::State& state) {
    const std::string& text = document();
    auto v = nlohmann::ordered_json::parse(text);
    for (auto _ : state) {
        std::string out = v.dump(2);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_Parse_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Skip_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Corvane_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pretty_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pretty_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
