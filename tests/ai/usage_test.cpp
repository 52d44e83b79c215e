// The usage file: its reader's edge cases, the recording's layout, trim and month, and concurrent
// recordings.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ai/usage.h"
#include "json/writer.h"
#include <fmt/format.h>
#include "platform/sim/sim_clock.h"
#include "store/store_world.h"

namespace corvane::ai {
namespace {

// Exercises the monthly AI usage file: the acceptance rules of parse_ai_usage on raw text, the
// size cap of load_ai_usage, and record_ai_usage through an AiState pointed at kPath on the
// simulated file system. Each recording adds tokens, one request and images to the current UTC
// month, then rewrites the whole file in an indented layout. It keeps only the latest
// kUsageMonthsKept months and replaces a file it cannot read. current_month_usage reads the
// counters and history back, and usage_answer shapes them with a warning threshold.
constexpr const char* kPath = "C:\\data\\ai_usage.json";

class UsageTest : public test::StoreWorld {
protected:
    // Shared by every recording in a test, including the four threads of the concurrency test.
    AiState ai;
    void SetUp() override {
        StoreWorld::SetUp();
        ASSERT_TRUE(platform::create_folder_all("C:\\data").has_value());
        // Without a usage path nothing is recorded, as NoPathRecordsNothing shows.
        set_usage_path(ai, kPath);
    }
    // Sets the simulated wall clock from UTC text; the month key of each recording comes from it.
    static void at(const char* wall) { platform::sim::set_wall_clock(*platform::sim::parse_wall_text(wall)); }
};

TEST(UsageReader, EdgeCases) {
    struct Row {
        const char* text;
        bool empty;
        Month march;
    };
    // Accepted: missing counters read 0, unknown members of any shape are skipped, a three-item
    // array is read in field order, the largest 64-bit value is read, and of a repeated month the
    // last one wins. Refused: a repeated counter, a negative, fractional or string value, a
    // five-item array, a trailing comma or trailing text, a non-object root or month value, or
    // empty input. Any of these empties the whole history.
    const Row rows[] = {
        {R"({"2026-03":{"inputTokens":5,"outputTokens":6,"requests":1,"images":2}})", false, {5, 6, 1, 2}},
        {R"({"2026-03":{"inputTokens":5}})", false, {5, 0, 0, 0}},  // missing counters read 0
        {R"({"2026-03":{"inputTokens":5,"extra":[1,{"a":2}]}})", false, {5, 0, 0, 0}},
        {R"({"2026-03":[1,2,3]})", false, {1, 2, 3, 0}},  // the array form, in field order
        {R"(  {"2026-03":{"requests":18446744073709551615}} )", false, {0, 0, 18446744073709551615ULL, 0}},
        {R"({"2026-03":{"requests":1},"2026-03":{"requests":4}})", false, {0, 0, 4, 0}},
        {R"({"2026-03":{"requests":1,"requests":2}})", true, {}},
        {R"({"2026-03":{"requests":-1}})", true, {}},
        {R"({"2026-03":{"requests":1.5}})", true, {}},
        {R"({"2026-03":{"requests":"1"}})", true, {}},
        {R"({"2026-03":[1,2,3,4,5]})", true, {}},
        {R"({"2026-03":{"requests":1},})", true, {}},
        {R"([{"requests":1}])", true, {}},
        {R"({"2026-03":{"requests":1}} x)", true, {}},
        {R"({"2026-03":7})", true, {}},
        {"", true, {}},
    };
    for (const Row& row : rows) {
        const UsageHistory h = parse_ai_usage(row.text);
        EXPECT_EQ(h.empty(), row.empty) << row.text;
        if (!row.empty) EXPECT_EQ(h.at("2026-03"), row.march) << row.text;
    }
}

TEST_F(UsageTest, FileSizeEdge) {
    // Padding with white space inside the object keeps the file valid at any length.
    const std::string head = R"({"2026-03":{"requests":3})";
    for (const std::size_t size : {kUsageReadCap - 1, kUsageReadCap}) {
        // The head lacks its closing brace. Spaces pad to size - 1 and the brace closes it, so the
        // text stays valid and is exactly size bytes. At kUsageReadCap it is refused, and one byte
        // less is read.
        std::string text = head + std::string(size - head.size() - 1, ' ') + "}";
        ASSERT_EQ(text.size(), size);
        put_file(kPath, text);
        EXPECT_EQ(load_ai_usage(kPath).size(), size < kUsageReadCap ? 1u : 0u) << size;
    }
    // A file that cannot be found gives an empty history.
    EXPECT_TRUE(load_ai_usage("C:\\nowhere\\ai_usage.json").empty());
}

TEST_F(UsageTest, FirstRecordingsWriteTheLayout) {
    at("2026-03-14T10:00:00Z");
    record_ai_usage(ai, 18234, 2210, 0);
    record_ai_usage(ai, 1, 2, 1);
    // Recordings in one month add up: 18234+1 input, 2210+2 output, two requests, one image. The
    // counters are written with two-space indents in a fixed order.
    EXPECT_EQ(read_all(kPath),
              "{\n  \"2026-03\": {\n    \"inputTokens\": 18235,\n    \"outputTokens\": 2212,\n"
              "    \"requests\": 2,\n    \"images\": 1\n  }\n}");
}

TEST_F(UsageTest, MonthFollowsUtc) {
    // 00:30 on 1 March two hours east of UTC is still February; 23:30 UTC on the last day too.
    for (const char* wall : {"2026-02-28T22:30:00Z", "2026-02-28T23:30:00Z"}) {
        at(wall);
        EXPECT_EQ(current_month_key(), "2026-02") << wall;
    }
    // Midnight UTC on 1 March is already March.
    at("2026-03-01T00:00:00Z");
    EXPECT_EQ(current_month_key(), "2026-03");
}

TEST_F(UsageTest, KeepsTheLatest24Months) {
    UsageHistory thirty;
    // Thirty months from 2023-01: i / 12 advances the year and i % 12 the month, so i = 29 gives
    // 2025-06.
    for (int i = 0; i < 30; ++i) thirty[fmt::format("{:04}-{:02}", 2023 + i / 12, 1 + i % 12)] = Month{1, 1, 1, 0};
    put_file(kPath, ai_usage_text(thirty));
    at("2025-07-02T00:00:00Z");  // the month after the last stored one
    record_ai_usage(ai, 5, 5, 0);
    const UsageHistory after = load_ai_usage(kPath);
    // Recording into 2025-07 makes 31 months. Trimming keeps the latest kUsageMonthsKept, so
    // 2023-08 is the oldest left.
    ASSERT_EQ(after.size(), kUsageMonthsKept);
    EXPECT_EQ(after.begin()->first, "2023-08");
    EXPECT_EQ(after.rbegin()->first, "2025-07");
    // The new month starts from zero: 5 tokens each way and one request.
    EXPECT_EQ(after.rbegin()->second, (Month{5, 5, 1, 0}));
}

TEST_F(UsageTest, DamagedFileIsReplacedByTheCurrentMonth) {
    // A repeated counter makes the file unreadable, so the recording drops January and starts over
    // with March alone.
    put_file(kPath, R"({"2026-01":{"requests":1,"requests":2}})");
    at("2026-03-05T00:00:00Z");
    record_ai_usage(ai, 3, 4, 0);
    const UsageHistory after = load_ai_usage(kPath);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.at("2026-03"), (Month{3, 4, 1, 0}));
}

TEST_F(UsageTest, NoPathRecordsNothing) {
    // A fresh AiState has no usage path.
    AiState fresh;
    record_ai_usage(fresh, 1, 1, 0);
    EXPECT_FALSE(exists(kPath));
    const MonthUsage u = current_month_usage(fresh);
    EXPECT_EQ(u.counts, Month{});
    EXPECT_TRUE(u.history.empty());
}

TEST_F(UsageTest, ConcurrentRecordingsAreNotLost) {
    // 40 recordings of 1 and 2 tokens must give 40, 80 and 40; any lost update would lower a
    // count.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 10; ++i) record_ai_usage(ai, 1, 2, 0);
        });
    for (auto& t : threads) t.join();
    const MonthUsage u = current_month_usage(ai);
    EXPECT_EQ(u.counts, (Month{40, 80, 40, 0}));
}

TEST_F(UsageTest, FailedWriteLosesTheCallsCountsOnly) {
    at("2026-03-05T00:00:00Z");
    record_ai_usage(ai, 1, 1, 0);
    // Creating a temporary file in the data folder fails, so the second recording's 9 and 9 are
    // lost while the first month's counts stay.
    add_fault("C:\\data\\*.tmp", platform::sim::FsOp::create);
    record_ai_usage(ai, 9, 9, 0);
    clear_faults();
    EXPECT_EQ(current_month_usage(ai).counts, (Month{1, 1, 1, 0}));
}

TEST_F(UsageTest, AnswerLayout) {
    at("2026-03-05T00:00:00Z");
    record_ai_usage(ai, 10, 20, 0);
    // The month, its four counters, the history by month, and the warnAt value passed in.
    EXPECT_EQ(json::to_compact(usage_answer(current_month_usage(ai), 1000)),
              R"({"month":"2026-03","inputTokens":10,"outputTokens":20,"requests":1,"images":0,)"
              R"("history":{"2026-03":{"inputTokens":10,"outputTokens":20,"requests":1,"images":0}},"warnAt":1000})");
}

}  // namespace
}  // namespace corvane::ai
