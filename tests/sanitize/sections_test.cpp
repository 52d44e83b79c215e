// Every fixture case of every section: the repaired document holds what the case expects, and a second
// repair changes nothing.
#include <gtest/gtest.h>

#include "fixture_cases.h"

namespace corvane::store {
namespace {

using test::FixtureCase;

// Parameterised by fixture file name; each instance checks every case in that file.
class SanitizeFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(SanitizeFixture, CasesHoldAndAreStable) {
    const std::vector<FixtureCase> cases = test::load_cases(GetParam());
    // An empty list means the file is missing, is not a JSON array, or has no entry with all three
    // keys.
    ASSERT_FALSE(cases.empty()) << "no cases in " << GetParam();
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Read from the JSON value without repair, so the sanitize call below is the only change
        // made to the document.
        auto read = test::read_unrepaired(c.in);
        ASSERT_TRUE(read) << read.error();
        const settings::Settings once = test::sanitized(*read);
        // The comparison is made on the repaired document as it would be written, not on the
        // Settings fields.
        auto written = json::parse(settings::settings_to_json(once));
        ASSERT_TRUE(written);
        // ADD_FAILURE lets the remaining cases of the file still run.
        if (auto mismatch = test::subset_mismatch(c.out, &*written, "$")) ADD_FAILURE() << *mismatch;
        EXPECT_EQ(test::sanitized(once), once) << "a second repair changed the document";
        // Whatever the case holds, the repaired document has no windowLayouts entries.
        EXPECT_TRUE(once.windowLayouts.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, SanitizeFixture,
                         ::testing::Values("top_level.json", "small_sections.json", "hotkeys.json",
                                           "window_profiles.json", "legacy_layouts.json",
                                           "display_profiles.json", "zones.json", "rules.json",
                                           "condition_rules.json", "automation.json"),
                         [](const auto& info) {
                             // The test name is the file name up to its first dot:
                             // "top_level.json" gives "top_level".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace corvane::store
