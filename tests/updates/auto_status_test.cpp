// The automatic update's status object and the answers to its notice through the page command.
#include "updates/auto_status.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_clock.h"
#include "store/store_world.h"
#include "updates/commands.h"
#include "updates/update_state.h"

namespace corvane::updates {
namespace {

using namespace std::chrono_literals;

// Runs against the store world, with the update state file placed in a profile folder.
class AutoStatus : public test::StoreWorld {
protected:
    const std::string folder = "C:\\Users\\user\\AppData\\Roaming\\Tessaly";
    const std::string path = folder + "\\update_state.json";
    // check, install and portable are read through the unit's callbacks on each call, so a test
    // can flip them between calls.
    bool check = true;
    bool install = true;
    bool portable = false;
    // Every event the unit emits, as name and payload, in order.
    std::vector<std::pair<std::string, std::string>> events;
    UpdatesUnit unit;

    void SetUp() override {
        StoreWorld::SetUp();
        // A manual clock moves only on advance_clock, which makes the notice countdown exact.
        use_clock(platform::sim::ClockMode::manual);
        // The path is reset before it is set, so a path left by another test is not reused.
        reset_update_state_path_for_tests();
        ASSERT_TRUE(platform::create_folder_all(folder).has_value());
        set_update_state_path(path);
        unit.running_version = "1.14.0";
        unit.auto_check = [this] { return check; };
        unit.auto_install = [this] { return install; };
        unit.portable = [this] { return portable; };
        unit.emit = [this](std::string_view name, std::string payload) { events.emplace_back(name, payload); };
    }
    // The path is reset before the world is torn down.
    void TearDown() override {
        reset_update_state_path_for_tests();
        StoreWorld::TearDown();
    }
    // Writes go through update_state_lock, as the unit's own writers do.
    void store(const UpdateState& s) {
        std::lock_guard lock(update_state_lock());
        write_update_state(s);
    }
    static std::string text(const json::Value& v, const char* key) { return v.find(key)->as_string(); }
    static std::int64_t number(const json::Value& v, const char* key) {
        // Numbers arrive as JSON doubles and are truncated to integers.
        return static_cast<std::int64_t>(v.find(key)->as_double());
    }
};

TEST_F(AutoStatus, ReportsPhaseFailuresAndTheNoticeCountdown) {
    UpdateState s;
    s.skipped = "1.16.0";
    s.autoRecord.version = "1.15.0";
    s.autoRecord.failures = 3;
    s.autoRecord.lastError = "boom";
    s.autoRecord.updatedNotice = "1.14.0";
    store(s);

    json::Value v = build_auto_status(unit);
    // The object keeps insertion order, and enabled comes first.
    EXPECT_EQ(v.as_object().front().first, "enabled");
    EXPECT_EQ(text(v, "phase"), "idle");
    // With no version in hand, the failure count comes from the stored record.
    EXPECT_EQ(number(v, "failures"), 3) << "no version in hand: the record's count";
    EXPECT_EQ(text(v, "skipVersion"), "1.16.0");
    EXPECT_EQ(text(v, "updatedTo"), "1.14.0");
    EXPECT_EQ(number(v, "maxFailures"), 3);
    EXPECT_EQ(number(v, "idleMinutes"), 10);

    // Changing the phase emits exactly one update-auto event.
    set_auto_phase(unit, AutoPhase::ready, "1.16.0");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back().first, "update-auto");
    {
        // The runtime fields are changed under their own mutex, the same one the status reads
        // take.
        std::lock_guard lock(unit.runtime.mutex);
        unit.runtime.defer = DeferWord::active;
    }
    v = build_auto_status(unit);
    EXPECT_EQ(number(v, "failures"), 0) << "the record belongs to another version";
    EXPECT_EQ(text(v, "defer"), "active");

    set_auto_phase(unit, AutoPhase::notice, "1.16.0");
    {
        std::lock_guard lock(unit.runtime.mutex);
        unit.runtime.defer = DeferWord::active;
        // The countdown runs 30 seconds from noticeShownAt. 29 seconds later 1 is left, and at 34
        // seconds it stops at 0 rather than going negative.
        unit.runtime.noticeShownAt = platform::mono_now();
    }
    EXPECT_EQ(text(build_auto_status(unit), "defer"), "") << "defer only while ready";
    EXPECT_EQ(number(build_auto_status(unit), "noticeLeft"), 30);
    platform::sim::advance_clock(29s);
    EXPECT_EQ(number(build_auto_status(unit), "noticeLeft"), 1);
    platform::sim::advance_clock(5s);
    EXPECT_EQ(number(build_auto_status(unit), "noticeLeft"), 0);

    // With automatic checks off, the phase reads off and enabled is false, whatever phase was set.
    check = false;
    EXPECT_EQ(text(build_auto_status(unit), "phase"), "off");
    EXPECT_FALSE(build_auto_status(unit).find("enabled")->as_bool());
    // A portable copy reports that it is not supported.
    portable = true;
    EXPECT_FALSE(build_auto_status(unit).find("supported")->as_bool());
}

TEST_F(AutoStatus, AReadingStatusWritesNothing) {
    (void)build_auto_status(unit);
    EXPECT_FALSE(exists(path));
}

TEST_F(AutoStatus, AnswersArriveOnlyDuringTheNoticeAndAckClearsTheUpdatedNotice) {
    // Outside the notice a known answer is accepted, but it is not recorded.
    auto cancel = answer_auto_update(unit, "cancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(unit.runtime.answer, NoticeAnswer::none);
    // Answer words are matched case-sensitively.
    auto upper = answer_auto_update(unit, "CANCEL");
    ASSERT_FALSE(upper);
    EXPECT_EQ(upper.error(), "Unknown answer");

    set_auto_phase(unit, AutoPhase::notice, "1.15.0");
    ASSERT_TRUE(answer_auto_update(unit, "later"));
    EXPECT_EQ(unit.runtime.answer, NoticeAnswer::later);

    UpdateState s;
    s.autoRecord.updatedNotice = "1.15.0";
    store(s);
    // A fault on creating any .tmp file in the folder makes the ack's save fail with the store's
    // error text.
    add_fault(folder + "\\*.tmp", platform::sim::FsOp::create);
    auto failed = answer_auto_update(unit, "ack");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Cannot save the update state: ")) << failed.error();
    clear_faults();
    // Once the fault is cleared, ack succeeds and returns the status with updatedTo cleared.
    auto acked = answer_auto_update(unit, "ack");
    ASSERT_TRUE(acked);
    EXPECT_EQ(text(*acked, "updatedTo"), "");
}

}  // namespace
}  // namespace corvane::updates
