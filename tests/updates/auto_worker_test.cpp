// The automatic update's walk against the scripted fake over TLS, pass by pass on a virtual clock: the
// background download, the wait for a quiet moment, the notice with its place and answers, the install;
// each gate, three failures, Later, Cancel, a withdrawn notice and the feature switched off mid-notice.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "shell/stored_pages.h"
#include "updates/auto_worker.h"
#include "updates/commands.h"
#include "updates/update_notice.h"
#include "updates/install_world.h"

namespace corvane::updates {
namespace {

using namespace std::chrono_literals;
using test::kRelease;

// The notice window as the worker sees it: open or not, where it was put, what its address held.
struct NoticeWindows {
    // The mutex guards the fields that the window callbacks and the test both read.
    std::mutex mutex;
    bool open = false;
    int opens = 0;
    std::string fragment;
    // Cleared on every open, so it holds only the frames of the current window.
    std::vector<automation::WindowFrame> frames;
    bool shown = false;
    bool on_top = false;
    // The callbacks handed to open; the test fires navigations through them.
    automation::SmallWindowEvents events;
};

class AutoUpdate : public test::InstallWorld {
protected:
    // Shared with the window lambdas, so they reach the same record as the fixture.
    std::shared_ptr<NoticeWindows> notice = std::make_shared<NoticeWindows>();
    // Read by app_busy on every pass.
    bool busy = false;

    void SetUp() override {
        InstallWorld::SetUp();
        // With an automatic clock, the platform clock moves on its own as well as through
        // advance_clock.
        use_clock(platform::sim::ClockMode::automatic);
        // The user starts away, so the quiet-moment check passes unless a test changes it.
        user_away();
        unit->app_busy = [this] { return busy; };
        unit->language_theme = [] { return std::pair<std::string, std::string>{"de", "dark"}; };
        display::MonitorInfo side;
        side.workX = -1920, side.workY = 0, side.workWidth = 1920, side.workHeight = 1040;
        display::MonitorInfo main;
        // The side monitor lies left of the primary at negative x. The primary is 2560 by 1392 at
        // scale 1.5, which decides where the notice is placed.
        main.primary = true, main.scale = 1.5, main.workX = 0, main.workY = 0, main.workWidth = 2560,
        main.workHeight = 1392;
        unit->monitors = [side, main] { return std::vector<display::MonitorInfo>{side, main}; };
        automation::SmallWindowOps& w = unit->windows;
        auto n = notice;
        // Each open checks the window spec, marks the window open and takes the new events. It
        // also clears the old frames.
        w.open = [n](const automation::SmallWindowSpec& spec, automation::SmallWindowEvents events) -> Status {
            std::lock_guard lock(n->mutex);
            EXPECT_EQ(spec.label, "overlay-updnotice");
            EXPECT_EQ(spec.page, "updnotice.html");
            EXPECT_EQ(spec.title, "Tessaly");
            EXPECT_TRUE(spec.transparent);
            EXPECT_FALSE(spec.decorations);
            n->open = true;
            ++n->opens;
            n->fragment = spec.fragment;
            n->frames.clear();
            n->events = std::move(events);
            return {};
        };
        w.exists = [n](std::string_view) {
            std::lock_guard lock(n->mutex);
            return n->open;
        };
        w.destroy = [n](std::string_view) -> Status {
            std::lock_guard lock(n->mutex);
            n->open = false;
            return {};
        };
        w.set_frame = [n](std::string_view, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) -> Status {
            std::lock_guard lock(n->mutex);
            n->frames.push_back({x, y, width, height});
            return {};
        };
        w.show = [n](std::string_view) -> Status {
            n->shown = true;
            return {};
        };
        w.set_on_top = [n](std::string_view) -> Status {
            n->on_top = true;
            return {};
        };
        // Delayed actions run at once, so their effects show within the same pass.
        w.after = [](std::int64_t, std::function<void()> body) { body(); };
    }

    // The last input lies an hour back, or is now.
    static void user_away() { set_last_input(-3600000); }
    static void user_back() { set_last_input(0); }
    // Sets the last input as an offset from the current tick count, clamped at zero so an early
    // clock never gives a negative time. It also rewrites the notification state on each call.
    static void set_last_input(std::int64_t ms_from_now) {
        const auto now = static_cast<std::int64_t>(platform::tick_count_ms());
        auto r = platform::sim::patch_world(*json::Reader(fmt::format(
            R"({{"system": {{"lastInputMs": {}, "notificationState": 5}}}})", std::max<std::int64_t>(0, now + ms_from_now))).read_value());
        ASSERT_TRUE(r) << r.error();
    }

    json::Value status() { return build_auto_status(*unit); }
    std::string status_text(std::string_view key) { return status().find(key)->as_string(); }
    std::int64_t status_number(std::string_view key) { return status().find(key)->as_i64(); }
    AutoPhase phase() {
        std::lock_guard lock(unit->runtime.mutex);
        return unit->runtime.phase;
    }
    bool notice_open() {
        std::lock_guard lock(notice->mutex);
        return notice->open;
    }
    // Counts the fake server's requests for the installer, which shows whether a download was
    // repeated.
    std::size_t installer_fetches() {
        std::size_t n = 0;
        for (const auto& r : fake.requests())
            if (r.path == test::kInstallerPath) ++n;
        return n;
    }
    // Passes until the phase is `want` (at most `passes`), each followed by its wait on the clock.
    std::chrono::seconds pass() {
        // Runs one worker pass, then moves the clock by the wait it returned, as the real loop
        // would sleep.
        const auto wait = auto_update_pass(*unit);
        platform::sim::advance_clock(wait);
        return wait;
    }
    // From idle to a parked download and a shown notice.
    void reach_notice() {
        // The first pass downloads and parks the installer, waiting 15 s; the next shows the
        // notice and waits 1 s.
        ASSERT_EQ(pass(), 15s);
        ASSERT_EQ(phase(), AutoPhase::ready);
        ASSERT_EQ(pass(), 1s);
        ASSERT_EQ(phase(), AutoPhase::notice);
        ASSERT_TRUE(notice_open());
    }
    // The handler is copied under the lock and called outside it. The handler may call window ops
    // such as exists, which take the same mutex.
    bool answer_from_window(std::string_view query) {
        std::function<bool(const std::string&)> handler;
        {
            std::lock_guard lock(notice->mutex);
            handler = notice->events.on_navigation;
        }
        return handler(std::string(query));
    }
};

TEST_F(AutoUpdate, DownloadsWaitsForQuietShowsTheNoticeAndInstalls) {
    EXPECT_EQ(pass(), 15s);
    EXPECT_EQ(phase(), AutoPhase::ready);
    EXPECT_EQ(installer_fetches(), 1u);
    // The download is parked in the unit, not installed yet.
    EXPECT_TRUE(pending_version(unit->pending_download));
    EXPECT_TRUE(progress().empty()) << "the background download reports no progress";
    EXPECT_EQ(state().autoRecord.version, kRelease);

    EXPECT_EQ(pass(), 1s);
    EXPECT_EQ(phase(), AutoPhase::notice);
    {
        std::lock_guard lock(notice->mutex);
        // The fragment carries the language, theme, version and the 30-second countdown as
        // percent-encoded JSON.
        EXPECT_EQ(shell::percent_decode(notice->fragment),
                  R"({"v":1,"lang":"de","theme":"dark","version":"1.15.0","seconds":30})");
        // 400 x 230 and a margin of 16 at 150 % on the primary monitor, set twice.
        const automation::WindowFrame want{2560 - 600 - 24, 1392 - 345 - 24, 600, 345};
        // 400 × 1.5 = 600, 230 × 1.5 = 345 and 16 × 1.5 = 24. That gives x = 1936 and y = 1023 in
        // the primary's work area.
        EXPECT_EQ(notice->frames, (std::vector<automation::WindowFrame>{want, want}));
        EXPECT_TRUE(notice->shown && notice->on_top);
    }
    EXPECT_EQ(status_text("phase"), "notice");
    EXPECT_EQ(status_number("noticeLeft"), 29) << "one second went by in the pass's wait";

    // Each second of the countdown is its own 1-second pass, and nothing is launched yet.
    for (int i = 0; i < 29; ++i) ASSERT_EQ(pass(), 1s) << "the notice runs 30 seconds";
    EXPECT_TRUE(launches().empty());
    // The pass after the countdown closes the notice and runs the installer, then waits 15 s.
    EXPECT_EQ(pass(), 15s);
    EXPECT_FALSE(notice_open());
    const auto runs = launches();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"/P", "/R", "/UPDATE"}));
    EXPECT_EQ(phase(), AutoPhase::installing);
    // The app is asked to exit once, so the installer can replace it.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(state().autoRecord.installing, kRelease);
    EXPECT_TRUE(state().autoRecord.installingAutomatic);
    EXPECT_EQ(installer_fetches(), 1u) << "the parked download was installed";
}

TEST_F(AutoUpdate, EachGateKeepsTheDownloadFromStarting) {
    struct Case {
        const char* gate;
        std::function<void(AutoRecord&, std::string& skipped, std::uint64_t now)> arrange;
    };
    const Case cases[] = {
        {"skipped", [](AutoRecord&, std::string& skipped, std::uint64_t) { skipped = "1.15.0"; }},
        {"cancelled", [](AutoRecord& a, std::string&, std::uint64_t) { a.cancelled = "v1.15.0"; }},
        {"tooManyFailures", [](AutoRecord& a, std::string&, std::uint64_t) { a.version = "1.15.0", a.failures = 3; }},
        {"postponed", [](AutoRecord& a, std::string&, std::uint64_t now) { a.postponedUntil = now + 100; }},
        {"today", [](AutoRecord& a, std::string&, std::uint64_t now) { a.lastAttemptDay = now / 86400; }},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(update_state_lock());
            UpdateState s;
            // now is in whole seconds since the epoch. lastAttemptDay for today is that value
            // divided by 86400.
            const auto now = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(platform::wall_now().time_since_epoch()).count());
            c.arrange(s.autoRecord, s.skipped, now);
            write_update_state(s);
        }
        // A gated pass waits 60 s, stays idle, names the gate and fetches nothing.
        EXPECT_EQ(pass(), 60s) << c.gate;
        EXPECT_EQ(phase(), AutoPhase::idle) << c.gate;
        EXPECT_EQ(status_text("gate"), c.gate) << c.gate;
        EXPECT_EQ(installer_fetches(), 0u) << c.gate;
    }
}

TEST_F(AutoUpdate, ThreeFailuresOfAVersionStopTheTriesOneADay) {
    // The signature result given here makes the check of the downloaded file fail.
    sign(bytes, kRelease, R"({"result": "0x800B0100"})");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Each attempt fetches once, fails, counts one failure and removes its download folder.
        EXPECT_EQ(pass(), 60s) << attempt;
        EXPECT_EQ(phase(), AutoPhase::idle);
        EXPECT_EQ(state().autoRecord.failures, static_cast<std::uint32_t>(attempt));
        EXPECT_EQ(state().autoRecord.lastError, "Signature check failed: the file is not signed (0x800B0100)");
        EXPECT_TRUE(download_folders().empty());
        // A second pass on the same day does not fetch again.
        EXPECT_EQ(pass(), 60s);
        // A failed download is not retried the same day; after the third the version is given up.
        EXPECT_EQ(status_text("gate"), attempt < 3 ? "today" : "tooManyFailures") << attempt;
        EXPECT_EQ(installer_fetches(), static_cast<std::size_t>(attempt));
        platform::sim::advance_clock(24h);
    }
    // After the third failure, even a new day brings no fetch.
    EXPECT_EQ(pass(), 60s);
    EXPECT_EQ(status_text("gate"), "tooManyFailures");
    EXPECT_EQ(status_number("failures"), 3);
    EXPECT_EQ(installer_fetches(), 3u);
}

TEST_F(AutoUpdate, AUserAtTheKeyboardNeverGetsTheNotice) {
    // Each case starts from the ready state reached here.
    ASSERT_EQ(pass(), 15s);
    struct Case {
        const char* defer;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"active", [] { user_back(); }},
        {"busy", [this] { busy = true; }},
        {"game", [] { ASSERT_TRUE(platform::sim::patch_world(*json::Reader(R"({"system": {"notificationState": 3}})").read_value())); }},
        {"quiet", [] { ASSERT_TRUE(platform::sim::patch_world(*json::Reader(R"({"system": {"notificationState": 6}})").read_value())); }},
    };
    for (const auto& c : cases) {
        // Each case first resets both reasons, so exactly one of them applies.
        user_away();
        busy = false;
        c.arrange();
        // The download stays parked and the worker keeps checking every 15 s; opens stays 0 across
        // all the cases.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(), 15s) << c.defer;
        EXPECT_EQ(phase(), AutoPhase::ready) << c.defer;
        EXPECT_EQ(status_text("defer"), c.defer);
        EXPECT_EQ(notice->opens, 0) << c.defer;
    }
}

TEST_F(AutoUpdate, LaterKeepsTheDownloadAndAsksAgainADayLater) {
    reach_notice();
    // The window's navigation is refused while its answer is taken.
    EXPECT_FALSE(answer_from_window("later")) << "the answer is refused as a navigation";
    EXPECT_EQ(pass(), 15s);
    EXPECT_EQ(phase(), AutoPhase::ready);
    EXPECT_FALSE(notice_open());
    EXPECT_TRUE(pending_version(unit->pending_download));
    // Three more passes do not reopen the notice on the same day.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(), 15s);
    EXPECT_EQ(notice->opens, 1) << "postponed";
    platform::sim::advance_clock(24h);
    user_away();
    // A day later, with the user away, the notice reopens after 1 s and reuses the parked
    // download.
    EXPECT_EQ(pass(), 1s);
    EXPECT_EQ(phase(), AutoPhase::notice);
    EXPECT_EQ(notice->opens, 2);
    EXPECT_EQ(installer_fetches(), 1u) << "the same download";
}

TEST_F(AutoUpdate, CancelStopsThatVersionForGood) {
    reach_notice();
    // The answer comes through the command rather than the window.
    ASSERT_TRUE(answer_auto_update(*unit, "cancel"));
    // The next pass drops the download and records the cancelled version.
    EXPECT_EQ(pass(), 60s);
    EXPECT_EQ(phase(), AutoPhase::idle);
    EXPECT_EQ(state().autoRecord.cancelled, kRelease);
    EXPECT_FALSE(pending_version(unit->pending_download));
    EXPECT_TRUE(download_folders().empty());
    // Two days later the version is still gated.
    platform::sim::advance_clock(48h);
    EXPECT_EQ(pass(), 60s);
    EXPECT_EQ(status_text("gate"), "cancelled");
    EXPECT_EQ(installer_fetches(), 1u);
}

TEST_F(AutoUpdate, ComingBackWithdrawsTheNoticeWithoutAFailure) {
    reach_notice();
    user_back();
    // Coming back closes the notice and returns to ready, with no failure counted and nothing
    // launched.
    EXPECT_EQ(pass(), 15s);
    EXPECT_EQ(phase(), AutoPhase::ready);
    EXPECT_FALSE(notice_open());
    EXPECT_EQ(status_text("defer"), "active");
    EXPECT_EQ(state().autoRecord.failures, 0u);
    EXPECT_TRUE(launches().empty());
}

TEST_F(AutoUpdate, SwitchingOffMidNoticeClosesItAndDropsTheDownload) {
    reach_notice();
    auto_install = false;
    // With install switched off, the pass closes the notice, deletes the parked download and
    // reports off.
    EXPECT_EQ(pass(), 60s);
    EXPECT_FALSE(notice_open());
    EXPECT_FALSE(pending_version(unit->pending_download));
    EXPECT_TRUE(download_folders().empty());
    EXPECT_EQ(status_text("phase"), "off");
}

TEST_F(AutoUpdate, OnlyTheNoticesOwnAnswersCount) {
    reach_notice();
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"/updnotice.html?CANCEL", true},
        {"/updnotice.html?cancel=1", true},
        {"/other.html?cancel", true},
        {"/updnotice.html", true},
    };
    // None of these is a notice answer, so each navigation is let through and no answer is taken.
    for (const auto& c : cases) EXPECT_EQ(filter_update_notice_navigation(*unit, c.url), c.allowed) << c.url;
    EXPECT_EQ(pass(), 1s) << "no answer was taken";
    auto unknown = answer_auto_update(*unit, "CANCEL");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown answer");
    // The full notice address with its answer is refused as a navigation and taken as cancel, as
    // the next pass shows.
    EXPECT_FALSE(filter_update_notice_navigation(*unit, "https://tessaly.localhost/updnotice.html?cancel"));
    EXPECT_EQ(pass(), 60s);
    EXPECT_EQ(state().autoRecord.cancelled, kRelease);
}

TEST(NoticeFrame, PrimaryOrFirstMonitorAndScale) {
    display::MonitorInfo a;
    a.workX = 0, a.workY = 0, a.workWidth = 1920, a.workHeight = 1040, a.scale = 0;
    display::MonitorInfo b = a;
    b.workX = 1920, b.scale = 1.25;
    // With no primary, the first monitor is used, and a scale of 0 is used as 1.
    EXPECT_EQ(notice_frame({a, b}), (NoticeFrame{1920 - 400 - 16, 1040 - 230 - 16, 400, 230})) << "first, scale 1";
    b.primary = true;
    // At 1.25: 400 × 1.25 = 500, 230 × 1.25 = 287.5, cut to 287, and 16 × 1.25 = 20. The primary's
    // work area starts at x = 1920.
    EXPECT_EQ(notice_frame({a, b}), (NoticeFrame{1920 + 1920 - 500 - 20, 1040 - 287 - 20, 500, 287}));
    // An empty monitor list gives no frame.
    EXPECT_FALSE(notice_frame({}));
}

}  // namespace
}  // namespace corvane::updates
