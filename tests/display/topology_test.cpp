#include "display/topology.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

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
    EXPECT_EQ(topology_fingerprint(desk), "8d0821011f33f35e");

    const std::vector<FingerprintMonitor> reordered = {desk[1], desk[0]};
    EXPECT_EQ(topology_fingerprint(reordered), expected);

    std::vector<FingerprintMonitor> resized = desk;
    resized[1].width = 1280;
    resized[1].height = 1024;
    EXPECT_NE(topology_fingerprint(resized), expected);

    const std::vector<FingerprintMonitor> negative = {{"X", -1, 0}};
    EXPECT_EQ(topology_fingerprint(negative), fingerprint_hash("X@-1x0"));
    EXPECT_EQ(topology_fingerprint({}), "");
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
    EXPECT_EQ(saved_monitors_fingerprint(saved), "8d0821011f33f35e");
    EXPECT_EQ(saved_monitors_fingerprint({}), "");
}

}  // namespace
}  // namespace corvane
