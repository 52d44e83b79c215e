// The update check against the scripted fake over TLS under the real download host, on a manual clock:
// the manifest's limits and status, the day's memory, a clock set back, skip and unskip.
#include "updates/updater.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_clock.h"
#include "store/store_world.h"
#include "support/http_fake.h"
#include "text/maker_endpoints.h"
#include "updates/update_state.h"

namespace corvane::updates {
namespace {

using namespace std::chrono_literals;
using test::FakeRoute;

// The setup URL that every manifest from manifest() carries; the hand-made releases in
// AnswerReasonsAndTheSkippedVersion reuse it.
const std::string kSetup = "https://download.oskamere.com/Tessaly-1.15.0-setup-x64.exe";

// With checksum set, the manifest gains a setup_sha256 of 64 'a' characters; without it, the key
// is absent. Doubled braces are literal braces in fmt.
std::string manifest(std::string_view version, bool checksum = true) {
    return fmt::format(R"({{"product": "Tessaly", "version": "{}", "setup": "{}"{}}})", version, kSetup,
                       checksum ? fmt::format(R"(, "setup_sha256": "{}")", std::string(64, 'a')) : "");
}

// Only status and body are set; every other FakeRoute field keeps its default, so no length
// header, chunking or delay is scripted.
FakeRoute answer(int status, std::string body) {
    FakeRoute r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

class UpdateCheck : public test::StoreWorld {
protected:
    const std::string path = "C:\\Users\\user\\AppData\\Roaming\\Tessaly\\update_state.json";
    test::HttpFake fake;
    bool auto_check = true;
    bool portable = false;
    // Both callbacks capture this and read the members each time they are called, so setting
    // auto_check or portable after construction still changes the next check.
    CheckContext context{"1.14.0", [this] { return auto_check; }, [this] { return portable; }};

    // The clock is manual, so time moves only through advance_clock and set_wall_clock. The state
    // folder is created before the path is set, so the first save has somewhere to go. The world
    // patch sends requests for kDownloadHost to the fake.
    void SetUp() override {
        StoreWorld::SetUp();
        use_clock(platform::sim::ClockMode::manual);
        reset_update_state_path_for_tests();
        ASSERT_TRUE(platform::create_folder_all("C:\\Users\\user\\AppData\\Roaming\\Tessaly").has_value());
        set_update_state_path(path);
        ASSERT_TRUE(platform::sim::patch_world(fake.world_patch({std::string(kDownloadHost)})).has_value());
    }
    // The state path is reset before the base teardown, so no later test inherits this fixture's
    // file.
    void TearDown() override {
        reset_update_state_path_for_tests();
        StoreWorld::TearDown();
    }
    // The stored state is read while holding update_state_lock(), so the read never runs alongside
    // a save.
    UpdateState state() {
        std::lock_guard lock(update_state_lock());
        return read_update_state();
    }
    // Counts the requests the fake has received; the tests use it to tell a real fetch from a
    // remembered answer.
    std::size_t fetches() { return fake.requests().size(); }
};

TEST_F(UpdateCheck, ManifestLimitsAndStatus) {
    struct Case {
        const char* name;
        FakeRoute route;
        std::string error;  // empty: accepted
    };
    // The 100000-byte body is over the cap, and the expected error is the size, not the 404, so
    // size is checked before status.
    FakeRoute big_404 = answer(404, std::string(100000, 'x'));
    // Trailing spaces pad the manifest to exactly 65536 bytes, which JSON allows after the object.
    // `over` pads to 65537.
    FakeRoute exact = answer(200, manifest("1.15.0") + std::string(65536 - manifest("1.15.0").size(), ' '));
    FakeRoute over = answer(200, manifest("1.15.0") + std::string(65537 - manifest("1.15.0").size(), ' '));
    FakeRoute announced = answer(200, manifest("1.15.0"));
    // The body is small, but the announced length of 70000 is already over 65536, so the answer is
    // refused from the header alone.
    announced.content_length = 70000;
    // The 65537-byte body arrives as 17 chunks of at most 4096 bytes with no length up front, so
    // the cap must hold while reading.
    FakeRoute unannounced = over;
    unannounced.chunked = true;
    unannounced.chunk_size = 4096;
    const Case cases[] = {
        {"a 404 with a large body is too large first", big_404, "The response is too large"},
        {"exactly 64 KiB", exact, ""},
        {"one byte more", over, "The response is too large"},
        {"announced above the cap", announced, "The response is too large"},
        {"chunked above the cap", unannounced, "The response is too large"},
        {"204", answer(204, ""), "The update server answered 204"},
        {"redirect not followed", answer(302, ""), "The update server answered 302"},
        {"not json", answer(200, "<html>"), "latest.json is not valid JSON"},
    };
    // Each case replaces the route on the same path before one fetch, so the fake's request log
    // grows by one per case.
    for (const auto& c : cases) {
        fake.route("/latest.json", c.route);
        auto r = fetch_update_manifest();
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
    // Only the first request is inspected: a GET of /latest.json with the download host in its
    // Host header.
    const auto seen = fake.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/latest.json");
    EXPECT_EQ(seen[0].header("host"), std::string(kDownloadHost));
}

TEST_F(UpdateCheck, AnAutomaticCheckAsksOnceADayAndAgainAfterTheClockWentBack) {
    fake.route("/latest.json", answer(200, manifest("1.15.0")));
    // The second argument false makes this an automatic check; with no stored state it fetches and
    // reports an installable newer release.
    auto first = check_for_update(context, false);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->checked);
    EXPECT_TRUE(first->available);
    EXPECT_TRUE(first->canInstall);
    EXPECT_EQ(fetches(), 1u);

    // Three hours later the automatic check does not fetch: checked is false, but the release
    // comes from the stored state.
    platform::sim::advance_clock(3h);
    auto remembered = check_for_update(context, false);
    ASSERT_TRUE(remembered);
    EXPECT_FALSE(remembered->checked);
    ASSERT_TRUE(remembered->release);
    EXPECT_EQ(remembered->release->version, "1.15.0");
    EXPECT_EQ(fetches(), 1u);

    // A manual check always asks; so does an automatic one when the last check lies in the future.
    ASSERT_TRUE(check_for_update(context, true));
    EXPECT_EQ(fetches(), 2u);
    // Worked example: a manual check at T+3h stores T+3h. Setting the clock 48h back puts that
    // check 45h in the future, so a fetch follows and stores T-45h. Advancing 24h reaches T-21h,
    // and a full day counts as due.
    platform::sim::set_wall_clock(platform::wall_now() - 48h);
    ASSERT_TRUE(check_for_update(context, false));
    EXPECT_EQ(fetches(), 3u);
    platform::sim::advance_clock(24h);
    ASSERT_TRUE(check_for_update(context, false));
    EXPECT_EQ(fetches(), 4u);

    // Off: no network, no release.
    auto_check = false;
    // With auto-check off, the automatic check neither fetches nor returns a remembered release.
    auto off = check_for_update(context, false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->release);
    EXPECT_EQ(fetches(), 4u);
}

TEST_F(UpdateCheck, AFailedCheckIsRememberedAndKeepsTheLastRelease) {
    fake.route("/latest.json", answer(200, manifest("1.15.0")));
    ASSERT_TRUE(check_for_update(context, true));
    // 25 hours after the manual check, the automatic check is due and meets a 500.
    platform::sim::advance_clock(25h);
    fake.route("/latest.json", answer(500, ""));
    auto failed = check_for_update(context, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The update server answered 500");
    // Even on failure, lastCheckUnix becomes the current second, so the failed attempt counts as
    // the day's check.
    EXPECT_EQ(state().lastCheckUnix,
              static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                             platform::wall_now().time_since_epoch()).count()));
    // The failure does not erase the release stored by the earlier success.
    ASSERT_TRUE(state().last);
    EXPECT_EQ(state().last->version, "1.15.0");
    // One hour after the failure, no new request is made: only the first check and the failed one
    // reached the fake.
    platform::sim::advance_clock(1h);
    auto quiet = check_for_update(context, false);
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->checked);
    EXPECT_EQ(fetches(), 2u);
}

TEST_F(UpdateCheck, AnswerReasonsAndTheSkippedVersion) {
    // setupSha256 is optional; no_sum resets it to build a release without a checksum.
    const Release newer{"1.15.0", "", kSetup, "", std::string(64, 'a'), std::nullopt, {}};
    Release no_sum = newer;
    no_sum.setupSha256.reset();
    const Release same{"1.14.0", "", kSetup, "", std::string(64, 'a'), std::nullopt, {}};
    // Without a checksum, the answer gives reason noChecksum and cannot install; with the last
    // argument true, the reason is portable instead, so portable wins.
    auto a = build_check_answer("1.14.0", no_sum, true, "", false);
    EXPECT_EQ(a.reason, "noChecksum");
    EXPECT_FALSE(a.canInstall);
    EXPECT_EQ(build_check_answer("1.14.0", no_sum, true, "", true).reason, "portable");
    // An equal version is not available, yet the release is still attached and the reason stays
    // empty.
    auto equal = build_check_answer("1.14.0", same, true, "", false);
    EXPECT_FALSE(equal.available);
    EXPECT_TRUE(equal.release);
    EXPECT_EQ(equal.reason, "");
    // A current version that does not parse never reports an update.
    EXPECT_FALSE(build_check_answer("garbage", newer, true, "", false).available);
    // A skipped value of "v1.15.0" matches release 1.15.0, so a leading v is ignored in the
    // comparison; 1.15.1 does not match.
    EXPECT_TRUE(build_check_answer("1.14.0", newer, true, "v1.15.0", false).skipped);
    EXPECT_FALSE(build_check_answer("1.14.0", newer, true, "1.15.1", false).skipped);

    fake.route("/latest.json", answer(200, manifest("1.15.0")));
    // The trailing space is trimmed before saving, but the leading v is kept as written.
    ASSERT_TRUE(skip_version("v1.15.0 "));
    EXPECT_EQ(state().skipped, "v1.15.0");
    // The skip marks the automatic answer only; a manual check of the same release reports skipped
    // as false.
    auto automatic = check_for_update(context, false);
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->skipped);
    auto manual = check_for_update(context, true);
    ASSERT_TRUE(manual);
    EXPECT_FALSE(manual->skipped);
    // The answer's JSON starts with the key "current" and carries the release's checksum under
    // setupSha256.
    const json::Value v = check_answer_json(*manual);
    EXPECT_EQ(v.as_object()[0].first, "current");
    EXPECT_EQ(v.find("release")->find("setupSha256")->as_string(), std::string(64, 'a'));
}

TEST_F(UpdateCheck, SkipRefusesBadVersionsAndReportsAFailedWrite) {
    // The empty string, a word and a two-part version are all refused with the same message, and
    // none of them creates the state file.
    for (const char* bad : {"", "word", "1.15"}) {
        auto r = skip_version(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "Invalid version");
    }
    EXPECT_FALSE(exists(path));
    // Unskip with nothing skipped writes nothing.
    ASSERT_TRUE(unskip_version());
    EXPECT_FALSE(exists(path));

    // The fault hits the creation of any .tmp file in the state folder. The save fails with the
    // "Cannot save" prefix, which shows that it goes through such a file.
    add_fault("C:\\Users\\user\\AppData\\Roaming\\Tessaly\\*.tmp", platform::sim::FsOp::create);
    auto failed = skip_version("1.15.0");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Cannot save the update state: ")) << failed.error();
    clear_faults();
    ASSERT_TRUE(skip_version("1.15.0"));
    // Once a version is skipped, unskip has something to write, so the same fault makes it fail.
    // After the faults are cleared it succeeds and leaves skipped empty.
    add_fault("C:\\Users\\user\\AppData\\Roaming\\Tessaly\\*.tmp", platform::sim::FsOp::create);
    EXPECT_FALSE(unskip_version());
    clear_faults();
    ASSERT_TRUE(unskip_version());
    EXPECT_EQ(state().skipped, "");
}

}  // namespace
}  // namespace corvane::updates
