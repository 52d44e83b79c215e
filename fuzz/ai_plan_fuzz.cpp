// Feeds arbitrary bytes, as a page or a model may send them, to the plan reader and the answer readers:
// a plan read from text reads the same from its parsed value, and every reader answers with one of its
// own texts or a record within its limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/answers.h"
#include "ai/plan.h"
#include "json/reader.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto from_text = ai::read_plan_text(text);
    auto doc = json::parse(text);
    if (from_text) {
        if (!doc) std::abort();
        auto from_value = ai::read_plan(*doc);
        if (!from_value || !(*from_value == *from_text)) std::abort();
    }
    if (!doc) return 0;
    for (std::string_view kind : {"command", "organize"}) {
        auto plans = ai::parse_plan_options(kind, *doc);
        if (!plans) {
            if (plans.error() != "The model returned a malformed plan" && plans.error() != "The model returned no options")
                std::abort();
            continue;
        }
        if (plans->empty() || plans->size() > 3) std::abort();
        for (const ai::Plan& p : *plans)
            if (p.kind != kind) std::abort();
    }
    auto schedule = ai::parse_brightness_schedule(*doc);
    if (!schedule) {
        if (schedule.error() != "The model did not return a usable schedule") std::abort();
        return 0;
    }
    if (schedule->points.size() < 2 || schedule->points.size() > 48) std::abort();
    if (count_scalars(schedule->summary) > 400) std::abort();
    for (std::size_t i = 0; i < schedule->points.size(); ++i) {
        const auto& p = schedule->points[i];
        if (p.time.size() != 5 || p.value < 0 || p.value > 100 || p.value != std::round(p.value)) std::abort();
        if (i > 0 && !(schedule->points[i - 1].time < p.time)) std::abort();
    }
    return 0;
}
