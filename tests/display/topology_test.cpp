/*
 * Tests monitor identity and matching. The fingerprint is a hash over each monitor's id and size,
 * independent of list order. It is computed the same way from saved settings and from enumerated
 * monitors, and position and index are ignored. model_key pulls a manufacturer-product key out of
 * device paths and ids. match_saved_monitors assigns each saved monitor to at most one current
 * monitor through successive passes: device path, GDI name, model, position and nearest. Each
 * match is reported with the kind of pass that made it.
 */
#include "display/topology.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

// Pins the hash output: 64 bits written as sixteen lowercase hex digits.
TEST(FingerprintHash, IsFnv1a64InSixteenHexDigits) {
    EXPECT_EQ(fingerprint_hash(""), "cbf29ce484222325");
    EXPECT_EQ(fingerprint_hash("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(fingerprint_hash("foobar"), "85944171f73967e8");
}

TEST(TopologyFingerprint, NamesTheSetOfMonitorsAndSizes) {
    const std::vector<FingerprintMonitor> desk = {
        {"DEL4123#5&abc&0&UID4352", 2560, 1440},
        {"GSM5B7F#4&1a2b&0&UID256", 1920, 1080},
    };
    // The joined text of a known desk, hashed independently of the sort and join.
    const std::string expected =
        fingerprint_hash("DEL4123#5&abc&0&UID4352@2560x1440|GSM5B7F#4&1a2b&0&UID256@1920x1080");
    EXPECT_EQ(topology_fingerprint(desk), expected);
    // A fixed value, so any change to the text format or hash breaks this test.
    EXPECT_EQ(topology_fingerprint(desk), "8d0821011f33f35e");

    const std::vector<FingerprintMonitor> reordered = {desk[1], desk[0]};
    EXPECT_EQ(topology_fingerprint(reordered), expected);

    std::vector<FingerprintMonitor> resized = desk;
    resized[1].width = 1280;
    resized[1].height = 1024;
    // Size is part of the text, so a resolution change yields a new fingerprint.
    EXPECT_NE(topology_fingerprint(resized), expected);

    const std::vector<FingerprintMonitor> negative = {{"X", -1, 0}};
    // Signed sizes print with their minus sign, and an empty list gives the empty string rather
    // than a hash.
    EXPECT_EQ(topology_fingerprint(negative), fingerprint_hash("X@-1x0"));
    EXPECT_EQ(topology_fingerprint(std::span<const FingerprintMonitor>{}), "");
}

TEST(SavedMonitorsFingerprint, MatchesTheLiveFingerprintOfTheSameDesk) {
    std::vector<settings::SavedMonitor> saved(2);
    saved[0].stableId = "GSM5B7F#4&1a2b&0&UID256";
    saved[0].width = 1920;
    saved[0].height = 1080;
    saved[0].x = -1920;
    saved[1].stableId = "DEL4123#5&abc&0&UID4352";
    saved[1].width = 2560;
    saved[1].height = 1440;
    // Same value as the live desk even though the saved x differs and the list order is reversed:
    // position takes no part.
    EXPECT_EQ(saved_monitors_fingerprint(saved), "8d0821011f33f35e");
    EXPECT_EQ(saved_monitors_fingerprint({}), "");
}

TEST(TopologyFingerprint, OfEnumeratedMonitorsReadsStableIdsAndSizes) {
    std::vector<display::MonitorInfo> list(2);
    list[0].stableId = "GSM5B7F#4&1a2b&0&UID256";
    list[0].width = 1920;
    list[0].height = 1080;
    list[0].x = 5000;
    list[0].index = 7;
    list[1].stableId = "DEL4123#5&abc&0&UID4352";
    list[1].width = 2560;
    list[1].height = 1440;
    // x and index are ignored here too, so enumerated, saved and plain lists agree.
    EXPECT_EQ(topology_fingerprint(list), "8d0821011f33f35e");
    EXPECT_EQ(topology_fingerprint(std::span<const display::MonitorInfo>{}), "");
}

TEST(ModelKey, ManufacturerAndProductOfPathsAndIds) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\?\\DISPLAY#DEL4321#5&abc&0&UID4352#{e6f07b5f}", "DEL4321"},
        {"DEL4321#5&ABC&0&UID4352", "DEL4321"},
        {"display# gsm5b7f #x", "GSM5B7F"},
        {"  del4321#x  ", "DEL4321"},
        {"\\\\?\\nohash", ""},
        {"EDID:Dell:1920x1080", ""},
        {"EDID:", ""},
        {"EDID", "EDID"},
        {"GDI:\\\\.\\DISPLAY1", ""},
        {"GDI:", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ(model_key(text), key) << text;
}

settings::SavedMonitor saved(std::string device_path, std::string edid, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h, std::string gdi = "") {
    settings::SavedMonitor m;
    m.devicePath = std::move(device_path);
    m.edidName = std::move(edid);
    m.gdiId = std::move(gdi);
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    m.workWidth = w;
    // The work area is 40 pixels shorter than the monitor when the height allows, otherwise equal
    // to it.
    m.workHeight = h > 40 ? h - 40 : h;
    return m;
}

display::MonitorInfo current(std::string id, std::string device_path, std::string name, std::int32_t x,
                             std::int32_t y, std::int32_t w, std::int32_t h) {
    display::MonitorInfo m;
    m.id = std::move(id);
    m.devicePath = std::move(device_path);
    m.name = std::move(name);
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    return m;
}

using Slot = std::optional<MonitorMatch>;
constexpr auto kDevicePath = MatchKind::devicePath;
constexpr auto kModel = MatchKind::model;
constexpr auto kPosition = MatchKind::position;
constexpr auto kNearest = MatchKind::nearest;
constexpr auto kGdi = MatchKind::gdiName;

const std::string kPathA = "\\\\?\\DISPLAY#DEL4321#5&abc&0&UID1#{x}";
const std::string kPathB = "\\\\?\\DISPLAY#DEL4321#5&abc&0&UID2#{x}";
const std::string kPathC = "\\\\?\\DISPLAY#GSM5B7F#4&def&0&UID3#{x}";

TEST(MatchSavedMonitors, Passes) {
    struct Case {
        const char* what;
        std::vector<settings::SavedMonitor> saved;
        std::vector<display::MonitorInfo> current;
        MonitorMatches expected;
    };
    const std::vector<display::MonitorInfo> two = {current("\\\\.\\DISPLAY1", kPathA, "Dell", 0, 0, 1920, 1080),
                                                   current("\\\\.\\DISPLAY2", kPathB, "Dell", 1920, 0, 1920, 1080)};
    // Uppercasing the whole path shows the device-path pass compares ASCII case-insensitively.
    std::string upper_b = kPathB;
    for (char& c : upper_b)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Case cases[] = {
        {"device path, ignoring ASCII case",
         {saved(upper_b, "", 0, 0, 0, 0)},
         two,
         {Slot{{1, kDevicePath}}}},
        {"a cloned saved state: the first takes the monitor, the second goes on",
         {saved(kPathA, "", 0, 0, 1920, 1080), saved(kPathA, "", 0, 0, 1920, 1080)},
         two,
         {Slot{{0, kDevicePath}}, Slot{{1, kModel}}}},
        {"only a GDI name",
         {saved("", " ", 0, 0, 0, 0, "\\\\.\\DISPLAY2")},
         two,
         {Slot{{1, kGdi}}}},
        {"a GDI name with a size is never matched by it",
         {saved("", "", 5000, 5000, 800, 600, "\\\\.\\DISPLAY2")},
         two,
         {Slot{{1, kNearest}}}},
        {"a GDI name that differs in case",
         {saved("", "", 0, 0, 0, 0, "\\\\.\\display2")},
         two,
         {Slot{}}},
        {"same model moved to other ports: least distance, lower saved index first",
         {saved("\\\\?\\DISPLAY#DEL4321#old1", "", 1900, 0, 1920, 1080),
          saved("\\\\?\\DISPLAY#DEL4321#old2", "", 10, 0, 1920, 1080)},
         two,
         {Slot{{1, kModel}}, Slot{{0, kModel}}}},
        {"same model at equal cost",
         {saved("\\\\?\\DISPLAY#DEL4321#old1", "", 960, 0, 1920, 1080),
          saved("\\\\?\\DISPLAY#DEL4321#old2", "", 960, 0, 1920, 1080)},
         two,
         {Slot{{0, kModel}}, Slot{{1, kModel}}}},
        {"same EDID name, any case, but another size goes on to position",
         {saved("", " dell ", 0, 0, 2560, 1440)},
         two,
         {Slot{{0, kPosition}}}},
        {"same EDID name and size",
         {saved("", "DELL", 1920, 0, 1920, 1080)},
         two,
         {Slot{{1, kModel}}}},
        {"another model at the same corner",
         {saved(kPathC, "", 1920, 0, 1280, 1024)},
         two,
         {Slot{{1, kPosition}}}},
        {"more saved monitors than current: the nearest ones win",
         {saved(kPathC, "", 9000, 0, 1280, 1024), saved(kPathC, "", 1900, 0, 1280, 1024),
          saved(kPathC, "", -10, 0, 1280, 1024)},
         two,
         {Slot{}, Slot{{1, kNearest}}, Slot{{0, kNearest}}}},
        {"width 0 takes part only in the first two passes",
         {saved("", "Dell", 0, 0, 0, 1080)},
         two,
         {Slot{}}},
        {"no current monitors", {saved(kPathA, "Dell", 0, 0, 1920, 1080)}, {}, {Slot{}}},
        {"the fallback name counts in the model pass",
         {saved("", "Display 2", 100, 0, 1280, 1024)},
         {current("A", "", "Display 1", 0, 0, 1280, 1024), current("B", "", "Display 2", 1280, 0, 1280, 1024)},
         {Slot{{1, kModel}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(match_saved_monitors(c.saved, c.current), c.expected) << c.what;
}

// Differences between these corners exceed the int32 range. The test checks that the passes still
// give two distinct current monitors instead of a wrapped distance pairing both saved monitors
// with one.
TEST(MatchSavedMonitors, FarCoordinatesDoNotOverflow) {
    const std::vector<settings::SavedMonitor> far = {
        saved("", "", 2147483647, 2147483647, 2147483647, 2147483647),
        saved("", "", -2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647)};
    const std::vector<display::MonitorInfo> list = {
        current("A", "", "A", -2147483647 - 1, -2147483647 - 1, 1, 1),
        current("B", "", "B", 2147483647 - 1, 2147483647 - 1, 1, 1)};
    auto matches = match_saved_monitors(far, list);
    ASSERT_EQ(matches.size(), 2u);
    ASSERT_TRUE(matches[0] && matches[1]);
    EXPECT_NE(matches[0]->current, matches[1]->current);
}

// These words appear in the restore plan, so they must stay exactly as spelled.
TEST(MatchKindWord, WordsOfTheRestorePlan) {
    EXPECT_EQ(match_kind_word(MatchKind::devicePath), "devicePath");
    EXPECT_EQ(match_kind_word(MatchKind::model), "model");
    EXPECT_EQ(match_kind_word(MatchKind::position), "position");
    EXPECT_EQ(match_kind_word(MatchKind::nearest), "nearest");
    EXPECT_EQ(match_kind_word(MatchKind::gdiName), "gdiName");
}

}  // namespace
}  // namespace corvane
