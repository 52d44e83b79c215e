#include "ai/plan.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::ai {
namespace {

TEST(MakeAiLayoutId, SlugsTheNameAfterFullLowerCasing) {
    const std::string sixty(60, 'Q');
    struct Row {
        std::string name;
        std::string expected;
    };
    const Row rows[] = {
        {"Desk: Left/Right", "ai-desk-left-right"},
        {"\xC3\x89" "cran 2", "ai-cran-2"},  // É is no ASCII letter, even lower-cased
        {"***", "ai-layout"},
        {"", "ai-layout"},
        {sixty, "ai-" + std::string(40, 'q')},
        {"  Coding -- 3 cols  ", "ai-coding-3-cols"},
        // The cut may leave a separator at the end.
        {std::string(39, 'a') + " b", "ai-" + std::string(39, 'a') + "-"},
        // Full lower-casing of a capital dotted I gives i and a combining dot: the letter stays.
        {"\xC4\xB0stanbul", "ai-i-stanbul"},
        {"ABC\xE2\x80\x8B" "def", "ai-abc-def"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(make_ai_layout_id(r.name), r.expected) << r.name;
}

}  // namespace
}  // namespace corvane::ai
