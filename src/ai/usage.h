// Token usage per UTC month in ai_usage.json: the reader, the recording that every answered provider
// call goes through, and the usage answer of the AI page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "ai/ai_state.h"
#include "json/value.h"

namespace corvane::ai {

struct Month {
    std::uint64_t inputTokens = 0;
    std::uint64_t outputTokens = 0;
    std::uint64_t requests = 0;
    std::uint64_t images = 0;
    bool operator==(const Month&) const = default;
};

using UsageHistory = std::map<std::string, Month>;

inline constexpr std::size_t kUsageReadCap = 262144;
inline constexpr std::size_t kUsageMonthsKept = 24;

// The history held in `text`; anything but an object of month keys to month records (objects with
// unsigned counters, or arrays of at most four in field order) gives an empty history.
UsageHistory parse_ai_usage(std::string_view text);
// The history in the file; missing, unreadable, 256 KiB or larger, or malformed: empty. Never fails.
UsageHistory load_ai_usage(std::string_view path);
// The file's text: pretty JSON, two-space indent, months in key order, no final newline.
std::string ai_usage_text(const UsageHistory& history);

// "YYYY-MM" of the current UTC time.
std::string current_month_key();

struct MonthUsage {
    std::string month;
    Month counts;
    UsageHistory history;
};
// The current month's counts and the whole history, read without the usage lock.
MonthUsage current_month_usage(AiState& ai);

// Adds one request with these counts to the current month and keeps the 24 latest months. Does nothing
// before the path is set; a failed write is logged and the counts are lost.
void record_ai_usage(AiState& ai, std::uint64_t input_tokens, std::uint64_t output_tokens,
                     std::uint64_t images);

// After a provider call that answered: records its tokens and logs them at info level.
void account_ai_call(AiState& ai, std::string_view feature, const ProviderCall& call,
                     std::uint64_t input_tokens, std::uint64_t output_tokens);

// {"inputTokens", "outputTokens"}.
json::Value call_usage_json(const CallUsage& usage);

// The answer of `ai_usage`.
json::Value usage_answer(const MonthUsage& usage, std::uint64_t warn_at);

}  // namespace corvane::ai
