// Reading and writing a settings document at the largest size the repair keeps (200 window profiles of
// 500 entries each), beside a raw parse of the same text so that the cost of the typed records shows; and
// the export to a file the user picks, at the caps (refused: over 1 MiB) and just under its own cap,
// beside the save of that smaller document.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <simdjson.h>

#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "platform/sim/world.h"
#include "ratios.h"
#include "settings/settings.h"
#include "store/sanitize.h"
#include "store/settings_file.h"
#include "store/settings_transfer.h"
#include "store/state.h"

namespace {

using namespace corvane;

const settings::Settings& big_settings() {
    static const settings::Settings s = [] {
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
                    "DELL U2720Q", "\\\\.\\DISPLAY" + std::to_string(m + 1), 1920 * m, 0, 1920, 1080,
                    1920 * m, 0, 1920, 1040, 1.25, m == 0});
            for (int e = 0; e < 500; ++e) {
                settings::ProfileEntry entry = settings::default_profile_entry();
                entry.exe = "app" + std::to_string(e % 37) + ".exe";
                entry.exePath = "C:\\Program Files\\App " + std::to_string(e % 37) + "\\" + entry.exe;
                entry.className = "Chrome_WidgetWin_1";
                entry.title = "Document " + std::to_string(e) + " \xE2\x80\x94 \"Editor\"";
                entry.monitor = "MON" + std::to_string(e % 3);
                entry.rect = {1920 * (e % 3) + e % 400, e % 300, 800 + e % 200, 600 + e % 100};
                entry.rel = {static_cast<double>(e % 400) / 1920.0, static_cast<double>(e % 300) / 1040.0,
                             static_cast<double>(800 + e % 200) / 1920.0,
                             static_cast<double>(600 + e % 100) / 1040.0};
                entry.normalRect = entry.rect;
                entry.zOrder = static_cast<std::uint32_t>(e);
                entry.scale = 1.25;
                profile.entries.push_back(std::move(entry));
            }
            doc.windowProfiles.push_back(std::move(profile));
        }
        return doc;
    }();
    return s;
}

const std::string& big_text() {
    static const std::string text = settings::settings_to_json(big_settings());
    return text;
}

void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_text().size()));
    state.counters["MB"] = static_cast<double>(big_text().size()) / 1e6;
}

void BM_RawJsonParse(benchmark::State& state) {
    bench_ratios::warm([] { benchmark::DoNotOptimize(json::parse(big_text())); });
    for (auto _ : state) {
        auto v = json::parse(big_text());
        if (!v) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    set_bytes(state);
}

// The same text read into the trees of RapidJSON (full precision, UTF-8 checked) and simdjson's DOM.
void BM_RapidJsonParse(benchmark::State& state) {
    bench_ratios::warm([] {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(big_text().data(),
                                                                                           big_text().size());
    });
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(big_text().data(),
                                                                                           big_text().size());
        if (d.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    set_bytes(state);
}

void BM_SimdjsonParse(benchmark::State& state) {
    const simdjson::padded_string text(big_text());
    simdjson::dom::parser parser;
    // One untimed parse sizes the parser for the document, as a kept parser would be.
    if (parser.parse(text).error()) state.SkipWithError("parse failed");
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    set_bytes(state);
}

// The typed read alone, without the repair: the same work as the tree parse, into records.
void BM_TypedParseSettings(benchmark::State& state) {
    for (auto _ : state) {
        auto s = settings::parse_settings(big_text());
        if (!s) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s);
    }
    set_bytes(state);
}

void BM_ParseSettings(benchmark::State& state) {
    for (auto _ : state) {
        auto s = store::read_settings(big_text());
        if (!s) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s);
    }
    set_bytes(state);
}

// The page path: a parsed value turned into records (the parse itself is not timed).
void BM_SettingsFromValue(benchmark::State& state) {
    const auto value = json::parse(big_text());
    for (auto _ : state) {
        auto s = store::settings_from_value_repaired(*value);
        if (!s) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s);
    }
    set_bytes(state);
}

void BM_SettingsToJson(benchmark::State& state) {
    bench_ratios::warm([] { benchmark::DoNotOptimize(settings::settings_to_json(big_settings())); });
    for (auto _ : state) {
        std::string text = settings::settings_to_json(big_settings());
        benchmark::DoNotOptimize(text);
    }
    set_bytes(state);
}

void BM_SettingsToPrettyJson(benchmark::State& state) {
    bench_ratios::warm([] { benchmark::DoNotOptimize(settings::settings_to_pretty_json(big_settings())); });
    for (auto _ : state) {
        std::string text = settings::settings_to_pretty_json(big_settings());
        benchmark::DoNotOptimize(text);
    }
    set_bytes(state);
}

// The same document written in the pretty form of the data files by RapidJSON's PrettyWriter from its
// tree, and by ours from the parsed tree: each text is a fresh string, as a save makes it.
void BM_RapidJsonPrettySettings(benchmark::State& state) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(big_text().data(),
                                                                                       big_text().size());
    auto write = [&] {
        rapidjson::StringBuffer out;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        writer.SetIndent(' ', 2);
        d.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    };
    bench_ratios::warm(write);
    for (auto _ : state) write();
    set_bytes(state);
}

void BM_TreePrettySettings(benchmark::State& state) {
    const auto value = json::parse(big_text());
    bench_ratios::warm([&] { benchmark::DoNotOptimize(json::to_pretty(*value)); });
    for (auto _ : state) {
        std::string text = json::to_pretty(*value);
        benchmark::DoNotOptimize(text);
    }
    set_bytes(state);
}

const std::string kDocuments = "C:\\Users\\user\\Documents";
const std::string kStored = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\settings.json";

// The first profile of the big document with as many of its entries as keep the pretty text within the
// export's cap.
const settings::Settings& settings_under_export_cap() {
    static const settings::Settings s = [] {
        settings::Settings doc = settings::default_settings();
        doc.windowProfiles.push_back(big_settings().windowProfiles.front());
        auto& entries = doc.windowProfiles.front().entries;
        while (settings::settings_to_pretty_json(doc).size() > store::kSettingsTransferCap)
            entries.resize(entries.size() - 10);
        return doc;
    }();
    return s;
}

// A fresh desk with the documents folder, for the export and the save.
bool documents_ready(benchmark::State& state) {
    if (!platform::sim::reset_world() || !platform::create_folder_all(kDocuments)) {
        state.SkipWithError("no world");
        return false;
    }
    return true;
}

// Arguments: 1 for the document at the caps (the export refuses it), 0 for the one under the export's cap.
void BM_ExportSettings(benchmark::State& state) {
    if (!documents_ready(state)) return;
    const bool at_caps = state.range(0) == 1;
    auto app = store::create_app_state(kStored, at_caps ? big_settings() : settings_under_export_cap());
    const std::string path = kDocuments + "\\tessaly-settings.json";
    for (auto _ : state) {
        auto exported = store::export_settings(*app, path);
        if (exported.has_value() == at_caps) state.SkipWithError("the export did not answer as expected");
        benchmark::DoNotOptimize(exported);
    }
    (void)platform::sim::reset_world();
}

// The save of the document under the export's cap: the same text, to settings.json.
void BM_SaveSettingsUnderExportCap(benchmark::State& state) {
    if (!documents_ready(state)) return;
    for (auto _ : state) {
        auto saved = store::write_settings_file(kStored, settings_under_export_cap());
        if (!saved) state.SkipWithError("the save failed");
        benchmark::DoNotOptimize(saved);
    }
    (void)platform::sim::reset_world();
}

BENCHMARK(BM_RawJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedParseSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsFromValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsToJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsToPrettyJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreePrettySettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonPrettySettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportSettings)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSettingsUnderExportCap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratios::run(
        argc, argv,
        {{"tree parse vs RapidJSON (full precision, UTF-8)", "BM_RawJsonParse", "BM_RapidJsonParse"},
         {"tree parse vs simdjson DOM", "BM_RawJsonParse", "BM_SimdjsonParse"},
         {"typed parse vs tree parse", "BM_TypedParseSettings", "BM_RawJsonParse"},
         {"typed read and repair vs tree parse", "BM_ParseSettings", "BM_RawJsonParse"},
         {"typed pretty write vs RapidJSON PrettyWriter", "BM_SettingsToPrettyJson", "BM_RapidJsonPrettySettings"},
         {"tree pretty write vs RapidJSON PrettyWriter", "BM_TreePrettySettings", "BM_RapidJsonPrettySettings"}});
}
