/*
 * Keeps per-month token counts in a JSON file and serves them to the AI page. Reading is strict
 * and all-or-nothing: read_history walks the text with a streaming reader, read_month accepts a
 * month as an object or an array, and read_count accepts only non-negative integers. Any failure
 * in reading gives an empty history. record_ai_usage is the writer: under ai.usage_lock it reads
 * the file, adds one request, trims old months and rewrites the file atomically.
 */
#include "ai/usage.h"

#include <array>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"

namespace corvane::ai {

namespace {

constexpr std::string_view kUsageTarget = "corvane_lib::ai::usage";
constexpr std::string_view kCommandsTarget = "corvane_lib::ai::commands";

// Negative integers and non-integral numbers are refused, so a file containing 1.5 or -3 loses its
// whole history.
Result<std::uint64_t> read_count(json::Reader& reader) {
    if (reader.peek() != json::Next::number) return fail("not a number");
    auto n = reader.read_number();
    if (!n) return fail(n.error());
    if (n->kind == json::Kind::integer && n->i >= 0) return static_cast<std::uint64_t>(n->i);
    if (n->kind == json::Kind::unsigned_integer) return n->u;
    return fail("not an unsigned integer");
}

Result<Month> read_month(json::Reader& reader) {
    Month m;
    // Pointers into m in field order. Both month forms use them, so an array position and a member
    // name index the same slot.
    std::array<std::uint64_t*, 4> fields{&m.inputTokens, &m.outputTokens, &m.requests, &m.images};
    const json::Next next = reader.peek();
    if (next == json::Next::array) {
        if (auto s = reader.begin_array(); !s) return fail(s.error());
        // In the array form, counts fill the fields in order and missing trailing counts stay
        // zero. For example, [10, 4] means 10 input and 4 output tokens with no requests or
        // images. A fifth element fails.
        std::size_t i = 0;
        for (;;) {
            auto more = reader.next_element();
            if (!more) return fail(more.error());
            if (!*more) break;
            if (i >= fields.size()) return fail("too many counts");
            auto c = read_count(reader);
            if (!c) return fail(c.error());
            *fields[i++] = *c;
        }
        return m;
    }
    if (next != json::Next::object) return fail("not a month");
    if (auto s = reader.begin_object(); !s) return fail(s.error());
    constexpr std::array<std::string_view, 4> names{"inputTokens", "outputTokens", "requests", "images"};
    std::array<bool, 4> seen{};
    for (;;) {
        auto key = reader.next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        // Holds the index of the matching name, or names.size() when none matches. Unknown members
        // are skipped and absent ones stay zero.
        std::size_t at = names.size();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (**key == names[i]) at = i;
        if (at == names.size()) {
            if (auto s = reader.skip_value(); !s) return fail(s.error());
            continue;
        }
        if (seen[at]) return fail("repeated member");
        seen[at] = true;
        auto c = read_count(reader);
        if (!c) return fail(c.error());
        *fields[at] = *c;
    }
    return m;
}

Result<UsageHistory> read_history(std::string_view text) {
    json::Reader reader(text);
    if (reader.peek() != json::Next::object) return fail("not an object");
    if (auto s = reader.begin_object(); !s) return fail(s.error());
    UsageHistory history;
    for (;;) {
        auto key = reader.next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        auto month = read_month(reader);
        if (!month) return fail(month.error());
        history[std::move(**key)] = *month;  // a repeated month keeps the later value
    }
    // A failure from finish also discards the history, even when every month was read.
    if (auto s = reader.finish(); !s) return fail(s.error());
    return history;
}

}  // namespace

UsageHistory parse_ai_usage(std::string_view text) {
    auto history = read_history(text);
    return history ? std::move(*history) : UsageHistory{};
}

UsageHistory load_ai_usage(std::string_view path) {
    auto bytes = platform::read_file_prefix(path, kUsageReadCap);
    // A result that reaches the cap is treated as too large, because the read may have stopped
    // partway through the document.
    if (!bytes || bytes->size() >= kUsageReadCap) return {};
    return parse_ai_usage(*bytes);
}

std::string ai_usage_text(const UsageHistory& history) {
    json::Object root;
    for (const auto& [key, m] : history) {
        json::Object month;
        month.emplace_back("inputTokens", json::Value(m.inputTokens));
        month.emplace_back("outputTokens", json::Value(m.outputTokens));
        month.emplace_back("requests", json::Value(m.requests));
        month.emplace_back("images", json::Value(m.images));
        root.emplace_back(key, json::Value(std::move(month)));
    }
    // Months come out in map key order, which is oldest first for "YYYY-MM" keys.
    return json::to_pretty(json::Value(std::move(root)));
}

// Takes the first seven characters of the ISO UTC timestamp, which are the year and month.
std::string current_month_key() { return store::utc_now_iso().substr(0, 7); }

MonthUsage current_month_usage(AiState& ai) {
    MonthUsage out;
    out.month = current_month_key();
    // Without a usage path, the history stays empty and the counts stay zero. A month with no
    // entry also reports zeros.
    if (auto path = usage_path(ai)) out.history = load_ai_usage(*path);
    if (auto it = out.history.find(out.month); it != out.history.end()) out.counts = it->second;
    return out;
}

void record_ai_usage(AiState& ai, std::uint64_t input_tokens, std::uint64_t output_tokens,
                     std::uint64_t images) {
    auto path = usage_path(ai);
    if (!path) return;
    // The lock spans the read, the update and the write, so two calls in this process cannot both
    // read the old file and overwrite each other's counts.
    std::lock_guard lock(ai.usage_lock);
    UsageHistory history = load_ai_usage(*path);
    // operator[] creates the current month with zero counts when it is new.
    Month& m = history[current_month_key()];
    m.inputTokens += input_tokens;
    m.outputTokens += output_tokens;
    m.requests += 1;
    m.images += images;
    while (history.size() > kUsageMonthsKept) history.erase(history.begin());
    if (auto written = store::write_file_atomic(*path, ai_usage_text(history)); !written)
        CV_WARN(kUsageTarget, "cannot save AI usage: {}", redact_error_text(written.error()));
}

void account_ai_call(AiState& ai, std::string_view feature, const ProviderCall& call,
                     std::uint64_t input_tokens, std::uint64_t output_tokens) {
    // These calls carry no images, so the image count is zero.
    record_ai_usage(ai, input_tokens, output_tokens, 0);
    CV_INFO(kCommandsTarget, "ai {}: {} {} \u2014 {} in / {} out tokens", feature, call.provider, call.model,
            input_tokens, output_tokens);
}

json::Value call_usage_json(const CallUsage& usage) {
    json::Object o;
    o.emplace_back("inputTokens", json::Value(usage.inputTokens));
    o.emplace_back("outputTokens", json::Value(usage.outputTokens));
    return json::Value(std::move(o));
}

// Writes each history month with the same four members as the file, alongside the current month's
// counts and the warning threshold.
json::Value usage_answer(const MonthUsage& usage, std::uint64_t warn_at) {
    json::Object history;
    for (const auto& [key, m] : usage.history) {
        json::Object month;
        month.emplace_back("inputTokens", json::Value(m.inputTokens));
        month.emplace_back("outputTokens", json::Value(m.outputTokens));
        month.emplace_back("requests", json::Value(m.requests));
        month.emplace_back("images", json::Value(m.images));
        history.emplace_back(key, json::Value(std::move(month)));
    }
    json::Object o;
    o.emplace_back("month", json::Value(usage.month));
    o.emplace_back("inputTokens", json::Value(usage.counts.inputTokens));
    o.emplace_back("outputTokens", json::Value(usage.counts.outputTokens));
    o.emplace_back("requests", json::Value(usage.counts.requests));
    o.emplace_back("images", json::Value(usage.counts.images));
    o.emplace_back("history", json::Value(std::move(history)));
    o.emplace_back("warnAt", json::Value(warn_at));
    return json::Value(std::move(o));
}

}  // namespace corvane::ai
