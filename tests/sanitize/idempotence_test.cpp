// Repairing a repaired document changes nothing: over the fuzz corpora and over many mutations of the
// fixture documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fixture_cases.h"

namespace corvane::store {
namespace {

using settings::Settings;

// Empty when the text does not read as settings or repairs stably; else what went wrong.
std::string check_stable(std::string_view text) {
    auto read = settings::parse_settings(text);
    // Text that does not read as settings is outside what this check covers, so it gives the same
    // empty result as a stable document; callers that need to tell the two apart must parse the
    // text themselves.
    if (!read) return {};
    // sanitized takes its argument by value and returns the repaired copy, so `read` stays
    // untouched and `once` can be repaired a second time for comparison.
    const Settings once = test::sanitized(*read);
    // The message carries the compact JSON of the first repair so a failing document can be seen
    // and fed back in by hand.
    if (test::sanitized(once) != once) return "a second repair changed " + settings::settings_to_json(once);
    // What is stored reads back, repaired again, as the same document.
    auto again = read_settings(settings::settings_to_json(once));
    // The stored text of a repaired document must itself be readable; the reader's own error text
    // is passed on.
    if (!again) return "the repaired text does not read: " + again.error();
    // Equality here covers the whole Settings value, so any field that is written but read back
    // differently fails the check even if a second repair would not have changed it.
    if (*again != once) return "the repaired text reads back differently";
    return {};
}

// Both corpus folders are walked file by file, and each file is treated as raw settings text,
// whether or not it parses.
TEST(SanitizeIdempotence, FuzzCorpora) {
    // Counted apart from check_stable because its empty result means both "stable" and "did not
    // read", and a run where nothing reads would otherwise pass.
    std::size_t read_as_settings = 0;
    for (const char* folder : {"json_fuzz", "settings_fuzz"}) {
        const std::filesystem::path dir =
            std::filesystem::path(corvane::test::source_dir()) / "fuzz" / "corpus" / folder;
        // A missing folder is skipped rather than failed; the count checked at the end catches the
        // case where both are missing.
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            const std::string text = test::read_text_file(file.path().string());
            if (settings::parse_settings(text)) ++read_as_settings;
            // EXPECT rather than ASSERT, so every file is checked and each unstable one is
            // reported with its path.
            EXPECT_EQ(check_stable(text), "") << file.path();
        }
    }
    // Guards against a vacuous pass: with no corpus present, or no file in it reading as settings,
    // every check_stable call above would have returned empty.
    EXPECT_GT(read_as_settings, 0u);
}

// Values that sit on the edges the repair cares about.
const json::Value kNumbers[] = {0,     1,     -1,   2,     7,      16,     17,      100,     101,
                                255,   256,   1440, 2000,  5000,   65536,  65537,   100000,  4294967295.0,
                                0.004, 0.005, 0.01, 0.05,  0.255,  0.5,    0.9,     0.95,    1.0,
                                1.5,   4.5,   -0.0, 1e300, -70000, 3.3333, 0.33335, 0.049999};
// Replacement texts for mutated strings and object keys: blanks, control characters, paths,
// hotkeys, times such as "7:5" and "24:00", id-like words such as "rule-1", and words that match
// known settings values.
const char* const kTexts[] = {"",
                              " ",
                              "\x01 \x02",
                              "\x01 a",
                              "a b ",
                              " x ",
                              "\xC4\xB0\xC4\xB0",
                              "\xCE\xA3\xCE\xA3",
                              "C:\\Apps\\A.EXE",
                              "C:\\w\\..\\a.png",
                              "D:/x/ y.exe",
                              "\"C:\\G\\G.exe\"",
                              "ctrl + alt + k",
                              "Ctrl+Alt+Right",
                              "F5",
                              "7:5",
                              "+23:59",
                              "24:00",
                              "halves",
                              "rule-1",
                              "cond-2",
                              "input-1",
                              "scene-1",
                              "v1.2.3",
                              "zh-Hant-TW",
                              "abcdef0123456789",
                              "ABCDEF0123456789",
                              "regex",
                              "(",
                              "unlock",
                              "time",
                              "wifi",
                              "display",
                              "power",
                              "ac",
                              "appStarted",
                              "applyScene",
                              "maximize",
                              "list_monitors",
                              "apply_scene",
                              "llama3:8b",
                              "ollama",
                              "MON-A",
                              "*"};

// Changes a JSON value in place, depth first, drawing every decision from one seeded engine so a
// given seed always yields the same sequence of mutations.
class Mutator {
public:
    // The seed is all the state a run needs; the same seed and the same seed documents reproduce a
    // failing mutation.
    explicit Mutator(std::uint32_t seed) : rng_(seed) {}

    // Decisions are drawn in visiting order, so adding a draw anywhere shifts every later mutation
    // of the run.
    void mutate(json::Value& v) {
        switch (v.kind()) {
            case json::Kind::integer:
            case json::Kind::unsigned_integer:
            case json::Kind::floating:
                // A number of any kind may become any edge value, so an integer field can receive
                // 0.5, -70000 or 1e300 and must be read or rejected accordingly.
                if (chance(4)) v = pick(kNumbers);
                break;
            case json::Kind::string:
                // One string in four is replaced; of the other three, one in eight is wrapped in a
                // leading space and a trailing control character, so about 3 in 32 strings are
                // wrapped.
                if (chance(4))
                    v = json::Value(pick_text());
                else if (chance(8))
                    v.as_string() = " " + v.as_string() + "\x01";
                break;
            case json::Kind::boolean:
                if (chance(6)) v = json::Value(!v.as_bool());
                break;
            case json::Kind::array: {
                json::Array& a = v.as_array();
                // The emptiness test is repeated before each step because the removal can empty a
                // one-element list.
                if (!a.empty() && chance(4)) a.push_back(a[index(a.size())]);
                if (!a.empty() && chance(6))
                    a.erase(a.begin() + static_cast<std::ptrdiff_t>(index(a.size())));
                if (!a.empty() && chance(6)) std::swap(a.front(), a.back());
                for (json::Value& e : a)
                    mutate(e);
                break;
            }
            case json::Kind::object:
                // A renamed key may land on a known field of the record or duplicate a sibling
                // key; documents that then fail to read are skipped by the caller rather than
                // counted.
                for (auto& [key, value] : v.as_object()) {
                    if (chance(12)) key = pick_text();
                    mutate(value);
                }
                break;
            // Null and any other kinds are left as they are.
            default:
                break;
        }
    }

private:
    // True with probability about 1/one_in: chance(4) holds when the engine's output is a multiple
    // of four.
    bool chance(unsigned one_in) { return rng_() % one_in == 0; }
    // size must not be zero; the list branches test for emptiness first and both pick tables are
    // non-empty.
    std::size_t index(std::size_t size) { return rng_() % size; }
    template <std::size_t N>
    const json::Value& pick(const json::Value (&values)[N]) {
        return values[index(N)];
    }
    // Copies the chosen text out of kTexts into a new string.
    std::string pick_text() { return kTexts[index(std::size(kTexts))]; }

    std::mt19937 rng_;
};

// Every "in" document of the section fixtures is a seed, so the mutations start from documents
// that already exercise each section.
TEST(SanitizeIdempotence, MutatedFixtureDocuments) {
    std::vector<json::Value> seeds;
    for (const char* file : {"top_level.json", "small_sections.json", "hotkeys.json", "window_profiles.json",
                             "legacy_layouts.json", "display_profiles.json", "zones.json", "rules.json",
                             "condition_rules.json", "automation.json"})
        for (const auto& c : test::load_cases(file))
            seeds.push_back(c.in);
    // load_cases returns nothing for a missing or unreadable file, so an empty seed list means the
    // fixtures were not found.
    ASSERT_FALSE(seeds.empty());

    // A fixed seed keeps the mutated documents the same from run to run.
    Mutator mutator(20261213);
    std::size_t checked = 0;
    // The engine is not reset between rounds, so each of the eight rounds mutates every seed
    // differently.
    for (int round = 0; round < 8; ++round) {
        for (const json::Value& seed : seeds) {
            // Each round starts from an unmutated copy, so mutations do not pile up across rounds.
            json::Value doc = seed;
            mutator.mutate(doc);
            // The document goes back to text so check_stable reads it the way stored settings are
            // read.
            const std::string text = json::to_compact(doc);
            if (!settings::parse_settings(text)) continue;
            ++checked;
            const std::string problem = check_stable(text);
            // ASSERT stops at the first unstable document and prints its text for reproduction.
            ASSERT_EQ(problem, "") << text;
        }
    }
    // Over eight rounds this needs more than a quarter of the mutated documents to still read:
    // with 50 seeds, 400 mutations, of which more than 100 must read.
    EXPECT_GT(checked, seeds.size() * 2);
}

}  // namespace
}  // namespace corvane::store

namespace corvane::store {
namespace {

// Split shares are set directly on a default document rather than through text, so values a
// fixture would not hold are repaired too.
TEST(SanitizeIdempotence, RandomSplitShares) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    for (int i = 0; i < 3000; ++i) {
        Settings s = settings::default_settings();
        settings::SplitConfig& split = s.monitorSplits["M"];
        // 1 + rng() % 9 gives one to nine columns; rows likewise get one to seven.
        split.columns.resize(1 + rng() % 9);
        split.rows.resize(1 + rng() % 7);
        for (double& v : split.columns)
            v = rng() % 3 == 0 ? share(rng) * 0.06 : share(rng);
        for (double& v : split.rows)
            v = rng() % 3 == 0 ? share(rng) * 0.06 : share(rng);
        const Settings once = test::sanitized(s);
        // The iteration index is printed on failure; with the fixed seed 7 that pins down the
        // failing split.
        ASSERT_EQ(test::sanitized(once), once) << i;
    }
}

}  // namespace
}  // namespace corvane::store
