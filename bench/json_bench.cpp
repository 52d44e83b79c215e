// Parse and write speed of the JSON layer on a generated document of about 20 MB, beside the same work
// done with nlohmann::json, RapidJSON and simdjson so that the ratios show. RapidJSON runs with the checks
// ours always makes: numbers read to full precision and strings checked as UTF-8.
//
// Each benchmark that builds a tree or a text afresh does its work twice untimed first (bench_ratios::warm).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "ratios.h"
#include "settings/settings.h"

namespace {

// Many small records with integers, floats, booleans and strings that need escaping.
const std::string& document() {
    // The text is built once, on the first call, and kept for the life of the process, so every
    // benchmark here reads the same bytes and only the first caller pays for building them.
    static const std::string text = [] {
        // A fixed seed makes the generated records, and so the document, identical from run to
        // run.
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> real(-1e6, 1e6);
        std::string out = "{\"records\":[";
        std::size_t i = 0;
        // Records are added until the text reaches 20 × 1024 × 1024 = 20971520 bytes; the last
        // record may go past that, and the closing brackets are added after the loop.
        while (out.size() < 20u * 1024 * 1024) {
            // A comma goes before every record except the first.
            if (i) out += ',';
            // Each record is built as a tree and appended with write_value, so the document is
            // this JSON layer's own compact output. "x" is rng() % 7680 − 1920, which is between
            // −1920 and 5759. "ratio" is 1/(i+3), for example 0.333… for the first record, so it
            // is a double with many digits. Every third record is maximized, and the tags array
            // ends in a null.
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
        // Closes the records array and the outer object, which completes the document.
        out += "]}";
        return out;
    }();
    return text;
}

using bench_ratios::warm;

void BM_Parse_Corvane(benchmark::State& state) {
    const std::string& text = document();
    // The warm-up results are thrown away. DoNotOptimize keeps the compiler from removing a parse
    // whose result is unused.
    warm([&] { benchmark::DoNotOptimize(corvane::json::parse(text)); });
    for (auto _ : state) {
        auto v = corvane::json::parse(text);
        // A failed parse reports this benchmark as an error instead of a time.
        if (!v) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    // The byte count is iterations × input size, so the report shows input bytes per second. For
    // example, 10 iterations over 20 MiB count as 200 MiB. Every benchmark below uses the input
    // size, write benchmarks included, so all their rates share one denominator.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Parse_Nlohmann(benchmark::State& state) {
    const std::string& text = document();
    // ordered_json keeps keys in the order the document gives them, so its dump writes them back
    // in that order.
    warm([&] { benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text)); });
    for (auto _ : state) {
        auto v = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// These flags are passed as a template argument to every RapidJSON parse in this file, including
// the trees that the write benchmarks parse once before timing.
constexpr unsigned rapidjson_flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;

void BM_Parse_RapidJSON(benchmark::State& state) {
    const std::string& text = document();
    warm([&] {
        // A new Document for each parse, so every parse also pays for setting up a fresh allocator
        // and tree.
        rapidjson::Document d;
        d.Parse<rapidjson_flags>(text.data(), text.size());
    });
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<rapidjson_flags>(text.data(), text.size());
        // HasParseError is checked after each parse because Parse reports failure only through the
        // document.
        if (d.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// simdjson's DOM with its parser kept between documents, as its documentation advises.
void BM_Parse_Simdjson(benchmark::State& state) {
    // padded_string copies the text into a buffer with the padding simdjson needs past the end.
    // The copy is made before the loop, so it is not timed.
    const simdjson::padded_string text(document());
    simdjson::dom::parser parser;
    // One untimed parse sizes the parser for the document, as a kept parser would be.
    if (parser.parse(text).error()) state.SkipWithError("parse failed");
    for (auto _ : state) {
        simdjson::dom::element root;
        // get returns a nonzero error code on failure. root is a view into the parser's memory and
        // stays valid only until the next parse.
        if (parser.parse(text).get(root)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Walks over the whole document without building a tree. Each iteration makes a new Reader, so
// each walk starts at the first byte.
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
    // Parsed once before timing, so the loop measures only the writing.
    auto v = corvane::json::parse(text);
    warm([&] { benchmark::DoNotOptimize(corvane::json::to_compact(*v)); });
    for (auto _ : state) {
        // to_compact returns a new string each time, so each iteration includes allocating and
        // growing the 20 MB output.
        std::string out = corvane::json::to_compact(*v);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The short names of a state answer (keys, monitor, profile and program names), written one by one into a
// kept buffer: most are shorter than one 16-byte step of the escape scan.
const std::vector<std::string>& short_names() {
    // Built once: 100 names drawn from the 30 words below.
    static const std::vector<std::string> names = [] {
        const char* const words[] = {"id", "name", "x", "y", "w", "h", "primary", "scale", "profile", "monitor",
                                     "workArea", "rect", "dpi", "maximized", "minimized", "title", "exe",
                                     "visible", "DISPLAY1", "Work", "Home office", "code.exe", "explorer.exe",
                                     "Monitor 2", "left", "nearest", "enabled", "hotkey", "Ctrl+Alt+1", "zone"};
        std::vector<std::string> out;
        // The first 30 names are the words as they are. After that a word gets the round number
        // appended: i = 31 gives "name1", and i = 60 gives "id2". The loop stops at 100 names, so
        // the last ten carry "3".
        for (std::size_t i = 0; out.size() < 100; ++i) {
            std::string name = words[i % std::size(words)];
            if (i >= std::size(words)) name += std::to_string(i / std::size(words));
            out.push_back(name);
        }
        return out;
    }();
    return names;
}

void BM_WriteShortNames_Corvane(benchmark::State& state) {
    const auto& names = short_names();
    // The buffer lives outside the loop. clear() keeps its capacity, so after the first iteration
    // the appends do not reallocate.
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (const auto& name : names)
            corvane::json::write_string(out, name);
        benchmark::DoNotOptimize(out);
    }
    // Counts items rather than bytes, so the report shows names per second. Each iteration writes
    // 100 names.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

void BM_WriteShortNames_RapidJSON(benchmark::State& state) {
    const auto& names = short_names();
    // The RapidJSON side also keeps one buffer; Clear resets its length and keeps the memory it
    // already has.
    rapidjson::StringBuffer buffer;
    for (auto _ : state) {
        buffer.Clear();
        for (const auto& name : names) {
            // A fresh Writer for each name, because a RapidJSON Writer takes a single top-level
            // value. This matches one write_string call per name on the other side.
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            writer.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
        }
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

// The same writer appending into a buffer that keeps its capacity: without the page faults of a fresh
// 20 MB allocation, which dominate the fresh-buffer runs of both libraries on this machine.
void BM_Write_Corvane_Reused(benchmark::State& state) {
    const std::string& text = document();
    auto v = corvane::json::parse(text);
    std::string out;
    // The warm-up grows out to the full output size, so the timed iterations write into capacity
    // that already exists.
    warm([&] {
        out.clear();
        corvane::json::write_value(out, *v);
    });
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
    // dump() with no indent gives compact text, so this is the nlohmann counterpart of to_compact.
    warm([&] { benchmark::DoNotOptimize(v.dump()); });
    for (auto _ : state) {
        std::string out = v.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Write_RapidJSON(benchmark::State& state) {
    const std::string& text = document();
    rapidjson::Document d;
    d.Parse<rapidjson_flags>(text.data(), text.size());
    // The lambda serves only the warm-up; the loop repeats the same steps inline.
    auto write = [&] {
        // A new StringBuffer on each call, so RapidJSON also pays for a fresh output allocation,
        // as to_compact does.
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        d.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    };
    warm(write);
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        d.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A parsed value written as indented text.
void BM_PrettyValue_Corvane(benchmark::State& state) {
    const std::string& text = document();
    auto v = corvane::json::parse(text);
    warm([&] { benchmark::DoNotOptimize(corvane::json::to_pretty(*v)); });
    for (auto _ : state) {
        // to_pretty builds a new indented string from the tree each time; the input-size byte
        // count still applies.
        std::string out = corvane::json::to_pretty(*v);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same into a buffer that keeps its capacity, for both libraries: the writers' own work, without
// the page faults of a fresh 30 MB text.
void BM_PrettyValue_Corvane_Reused(benchmark::State& state) {
    const std::string& text = document();
    auto v = corvane::json::parse(text);
    std::string out;
    // The warm-up grows out to the size of the indented text before timing starts.
    warm([&] {
        out.clear();
        corvane::json::write_pretty(out, *v);
    });
    for (auto _ : state) {
        out.clear();
        corvane::json::write_pretty(out, *v);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PrettyValue_RapidJSON_Reused(benchmark::State& state) {
    const std::string& text = document();
    rapidjson::Document d;
    d.Parse<rapidjson_flags>(text.data(), text.size());
    // This buffer is shared by the warm-up and the loop; Clear at the start of each pass keeps its
    // memory.
    rapidjson::StringBuffer out;
    auto write = [&] {
        out.Clear();
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        // Two spaces instead of PrettyWriter's default of four, the same indent as nlohmann's
        // dump(2).
        writer.SetIndent(' ', 2);
        d.Accept(writer);
    };
    warm(write);
    for (auto _ : state) {
        out.Clear();
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        writer.SetIndent(' ', 2);
        d.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PrettyValue_RapidJSON(benchmark::State& state) {
    const std::string& text = document();
    rapidjson::Document d;
    d.Parse<rapidjson_flags>(text.data(), text.size());
    warm([&] {
        rapidjson::StringBuffer out;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        // The same two-space indent as the kept-buffer run, so the two RapidJSON pretty runs
        // differ only in the buffer.
        writer.SetIndent(' ', 2);
        d.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    });
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        writer.SetIndent(' ', 2);
        d.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Compact text re-indented, without a tree.
void BM_Pretty_Corvane(benchmark::State& state) {
    const std::string& text = document();
    // prettify reads the compact text directly, so this measures re-indenting without parsing to a
    // tree first.
    warm([&] { benchmark::DoNotOptimize(corvane::json::prettify(text)); });
    for (auto _ : state) {
        std::string out = corvane::json::prettify(text);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Pretty_Nlohmann(benchmark::State& state) {
    const std::string& text = document();
    // Parsed once before timing; dump(2) then writes the tree with a two-space indent.
    auto v = nlohmann::ordered_json::parse(text);
    warm([&] { benchmark::DoNotOptimize(v.dump(2)); });
    for (auto _ : state) {
        std::string out = v.dump(2);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Small documents as the program reads them one at a time: a page command's arguments and the settings
// file as a first start writes it. Each is parsed afresh; simdjson keeps its parser, as it advises.
const std::string& command_document() {
    static const std::string text =
        R"({"name":"Work \u2014 two monitors","profile":{"fallback":"nearest","includeMinimized":false,)"
        R"("entries":[{"exe":"code.exe","title":"main.cpp - tessaly - Visual Studio Code","rect":{"x":-1920,)"
        R"("y":0,"w":1920,"h":1040},"rel":{"x":0.0,"y":0.0,"w":1.0,"h":0.9629629629629629},"maximized":true}]},)"
        R"("restore":true,"monitors":[1,2],"tags":["desk","evening"],"scale":1.25,"note":null})";
    return text;
}

// The settings file as a first start writes it: every section at its default, in the pretty form.
const std::string& default_settings_document() {
    // Built once from default_settings, so its contents follow whatever that function returns.
    static const std::string text = corvane::settings::settings_to_pretty_json(corvane::settings::default_settings());
    return text;
}

// The template argument is one of the document functions, so one body serves both small documents;
// the wrappers further down name each instance.
template <const std::string& (*Doc)()>
void BM_ParseSmall_Corvane(benchmark::State& state) {
    const std::string& text = Doc();
    // No warm-up here, so repeated parses of the same small text are timed from the first
    // iteration.
    for (auto _ : state) {
        auto v = corvane::json::parse(text);
        if (!v) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <const std::string& (*Doc)()>
void BM_ParseSmall_Simdjson(benchmark::State& state) {
    // As with the large document, the padded copy and the untimed sizing parse come before the
    // loop, so the loop times only parses with a parser that already fits.
    const simdjson::padded_string text(Doc());
    simdjson::dom::parser parser;
    if (parser.parse(text).error()) state.SkipWithError("parse failed");
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The settings read as the first read of a process: with nothing kept from an earlier read (no key
// shapes, size guesses or arena size). A reader alive meanwhile holds what the thread keeps, so that
// each parse starts from nothing; simdjson likewise gets a parser of its own each time.
void BM_ParseSettingsFirst_Corvane(benchmark::State& state) {
    const std::string& text = default_settings_document();
    for (auto _ : state) {
        // The holder is constructed inside the loop and destroyed at the end of each iteration, so
        // its construction is timed along with the parse.
        corvane::json::Reader holder("");
        auto v = corvane::json::parse(text);
        if (!v) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseSettingsFirst_Simdjson(benchmark::State& state) {
    const simdjson::padded_string text(default_settings_document());
    for (auto _ : state) {
        // A new parser each iteration, so simdjson's allocation for the document is timed every
        // time.
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(text).get(root)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Plain functions wrap the template instances so that BENCHMARK and the ratio table below can
// refer to them by name.
void BM_ParseCommand_Corvane(benchmark::State& state) { BM_ParseSmall_Corvane<command_document>(state); }
void BM_ParseCommand_Simdjson(benchmark::State& state) { BM_ParseSmall_Simdjson<command_document>(state); }
void BM_ParseSmallSettings_Corvane(benchmark::State& state) { BM_ParseSmall_Corvane<default_settings_document>(state); }
void BM_ParseSmallSettings_Simdjson(benchmark::State& state) {
    BM_ParseSmall_Simdjson<default_settings_document>(state);
}

// The large-document runs report milliseconds; the short-name and small-document runs keep the
// library's default unit.
BENCHMARK(BM_Parse_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Skip_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Corvane_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteShortNames_Corvane);
BENCHMARK(BM_WriteShortNames_RapidJSON);
BENCHMARK(BM_PrettyValue_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettyValue_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettyValue_Corvane_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettyValue_RapidJSON_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pretty_Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pretty_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCommand_Corvane);
BENCHMARK(BM_ParseCommand_Simdjson);
BENCHMARK(BM_ParseSmallSettings_Corvane);
BENCHMARK(BM_ParseSmallSettings_Simdjson);
BENCHMARK(BM_ParseSettingsFirst_Corvane);
BENCHMARK(BM_ParseSettingsFirst_Simdjson);

}  // namespace

int main(int argc, char** argv) {
    // Each entry gives a label, this library's benchmark and the benchmark it is compared with.
    // The pretty write against nlohmann pairs the tree writer with nlohmann's tree dump(2), not
    // with prettify. BM_Skip_Corvane, BM_Write_Corvane_Reused and BM_Pretty_Corvane appear in no
    // pair.
    return bench_ratios::run(argc, argv,
                             {{"tree parse vs nlohmann", "BM_Parse_Corvane", "BM_Parse_Nlohmann"},
                              {"tree parse vs RapidJSON (full precision, UTF-8)", "BM_Parse_Corvane",
                               "BM_Parse_RapidJSON"},
                              {"tree parse vs simdjson DOM", "BM_Parse_Corvane", "BM_Parse_Simdjson"},
                              {"small command parse vs simdjson DOM", "BM_ParseCommand_Corvane",
                               "BM_ParseCommand_Simdjson"},
                              {"small settings parse vs simdjson DOM", "BM_ParseSmallSettings_Corvane",
                               "BM_ParseSmallSettings_Simdjson"},
                              {"first settings read vs simdjson DOM, new parser", "BM_ParseSettingsFirst_Corvane",
                               "BM_ParseSettingsFirst_Simdjson"},
                              {"compact write vs nlohmann", "BM_Write_Corvane", "BM_Write_Nlohmann"},
                              {"compact write vs RapidJSON Writer", "BM_Write_Corvane", "BM_Write_RapidJSON"},
                              {"short names write vs RapidJSON Writer", "BM_WriteShortNames_Corvane",
                               "BM_WriteShortNames_RapidJSON"},
                              {"pretty write vs nlohmann", "BM_PrettyValue_Corvane", "BM_Pretty_Nlohmann"},
                              {"pretty write vs RapidJSON PrettyWriter", "BM_PrettyValue_Corvane",
                               "BM_PrettyValue_RapidJSON"},
                              {"pretty write vs PrettyWriter, kept buffers", "BM_PrettyValue_Corvane_Reused",
                               "BM_PrettyValue_RapidJSON_Reused"}});
}
