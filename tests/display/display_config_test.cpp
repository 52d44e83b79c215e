/*
 * Checks that serialize_display_profile writes a profile as pretty JSON with two-space indents,
 * using the same key names and order as the compact form. It also checks that the text parses and
 * decodes back into an equal profile.
 */
#include "display/display_config.h"

#include <gtest/gtest.h>

#include "json/codec.h"
#include "json/reader.h"

namespace corvane::display {
namespace {

TEST(SerializeDisplayProfile, PrettyWithTheKeysOfTheCompactForm) {
    settings::DisplayProfile empty{"", "2024-03-09T17:05:42Z", {}};
    EXPECT_EQ(serialize_display_profile(empty),
              "{\n  \"name\": \"\",\n  \"createdAt\": \"2024-03-09T17:05:42Z\",\n  \"monitors\": []\n}");

    settings::DisplayProfile desk{"Desk", "2024-03-09T17:05:42Z", {}};
    // Fields fill in the order the output shows: id, stableId, devicePath, edidName, position,
    // size, refresh, orientation, primary, enabled, scale, HDR and scaling word.
    desk.monitors.push_back(settings::ProfileMonitor{"\\\\.\\DISPLAY1", "MON1", "\\\\?\\x", "Dell", -1920, 0, 2560, 1440,
                                                     144, 90, true, true, 125, false, "preferred"});
    // An unset HDR value is written as null, not false.
    desk.monitors.push_back(settings::ProfileMonitor{"", "MON2", "", "", 0, 0, 0, 0, 0, 0, false, false, 0,
                                                     std::nullopt, ""});
    const std::string text = serialize_display_profile(desk);
    // Backslashes in id and devicePath appear doubled because of JSON string escaping.
    EXPECT_EQ(text,
              "{\n"
              "  \"name\": \"Desk\",\n"
              "  \"createdAt\": \"2024-03-09T17:05:42Z\",\n"
              "  \"monitors\": [\n"
              "    {\n"
              "      \"id\": \"\\\\\\\\.\\\\DISPLAY1\",\n"
              "      \"stableId\": \"MON1\",\n"
              "      \"devicePath\": \"\\\\\\\\?\\\\x\",\n"
              "      \"edidName\": \"Dell\",\n"
              "      \"x\": -1920,\n"
              "      \"y\": 0,\n"
              "      \"width\": 2560,\n"
              "      \"height\": 1440,\n"
              "      \"refreshHz\": 144,\n"
              "      \"orientation\": 90,\n"
              "      \"primary\": true,\n"
              "      \"enabled\": true,\n"
              "      \"scalePct\": 125,\n"
              "      \"hdr\": false,\n"
              "      \"scaling\": \"preferred\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"\",\n"
              "      \"stableId\": \"MON2\",\n"
              "      \"devicePath\": \"\",\n"
              "      \"edidName\": \"\",\n"
              "      \"x\": 0,\n"
              "      \"y\": 0,\n"
              "      \"width\": 0,\n"
              "      \"height\": 0,\n"
              "      \"refreshHz\": 0,\n"
              "      \"orientation\": 0,\n"
              "      \"primary\": false,\n"
              "      \"enabled\": false,\n"
              "      \"scalePct\": 0,\n"
              "      \"hdr\": null,\n"
              "      \"scaling\": \"\"\n"
              "    }\n"
              "  ]\n"
              "}");
    // Round trip: parsing and decoding must give back a profile equal to desk, including the null
    // HDR and the negative x.
    auto back = json::parse(text);
    ASSERT_TRUE(back);
    auto profile = json::from_value_as<settings::DisplayProfile>(*back);
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(*profile, desk);
}

}  // namespace
}  // namespace corvane::display
