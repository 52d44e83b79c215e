/*
 * Tests the start-up worker rows and the removal of the old launch-at-startup entry.
 * start_worker_rows walks its rows in order, handing thread rows to a spawn function and running
 * step rows in place; a refused spawn is logged as an error and the walk goes on to the next row.
 * The program's own row list is checked for its order, its failure lines and the rows that drop
 * out. The registry case table checks that both old values go while the program's own value stays.
 * Each case runs on ShellWorld's fresh world and logger, and log lines are compared without their
 * time stamps.
 */
#include "shell/startup_workers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/autostart.h"
#include "shell/thread_census.h"
#include "shell_world.h"

namespace corvane::test {
namespace {

using shell::WorkerRow;

class StartupWorkers : public ShellWorld {
protected:
    // Log lines written since the test began, without their time stamps.
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        const std::string text = log_text();
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            if (auto space = line.find(' '); space != std::string::npos) line = line.substr(space + 1);
            out.push_back(line);
            at = end + 1;
        }
        return out;
    }
};

TEST_F(StartupWorkers, RowsRunInOrderAndAFailedThreadDoesNotStopTheRest) {
    std::vector<std::string> ran;
    std::mutex mutex;
    // Each thread body records its name under the mutex, because the started threads may run at
    // the same time.
    auto body = [&](std::string name) {
        return [&, name](std::stop_token) {
            std::lock_guard lock(mutex);
            ran.push_back(name);
        };
    };
    std::vector<std::string> spawned;
    // The step row has no thread body but a fifth-field function that writes "step" into spawned,
    // so its place between first and refused proves that steps keep their row order.
    const std::vector<WorkerRow> rows = {
        {"first", "corvane_lib::one", "first thread", body("first"), {}},
        {"a step", "corvane_lib", "a step", {}, [&] { spawned.push_back("step"); }},
        {"refused", "corvane_lib::two", "refused thread", body("refused"), {}},
        {"last", "corvane_lib::four", "last thread", body("last"), {}},
    };
    std::vector<std::thread> threads;
    const auto census = std::make_shared<shell::ThreadCensus>();
    shell::start_worker_rows(
        rows, {},
        [&](std::string name, std::function<void()> work) -> Result<std::thread> {
            spawned.push_back(name);
            // The refused row fails as a spawn would when the system is out of threads; every
            // other row spawns for real, counted in the census.
            if (name == "refused") return fail("Resource temporarily unavailable");
            return shell::spawn_thread(census, std::move(name), std::move(work));
        },
        threads);
    for (auto& t : threads) t.join();

    EXPECT_EQ(spawned, (std::vector<std::string>{"first", "step", "refused", "last"}));
    // Only the two threads that started are handed back, so the refused one is never joined.
    EXPECT_EQ(threads.size(), 2u);
    // Sorted, because the threads finish in no fixed order.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
    // The step writes nothing to the log; the refusal's line is an error tagged [two], from the
    // row's target "corvane_lib::two", while the started lines read [corvane_lib].
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "DEBUG [corvane_lib] started the first thread",
                           "ERROR [two] cannot start the refused thread: Resource temporarily unavailable",
                           "DEBUG [corvane_lib] started the last thread",
                       }));
}

TEST_F(StartupWorkers, TheProgramsRowsKeepTheirOrderAndFailureLines) {
    // Giving the last layout a path is what brings the last-layout row into the list.
    app->auto_restore->last_layout_path = data_path("last_layout.json");
    std::vector<std::pair<std::string, std::string>> seen;
    for (const WorkerRow& row : shell::startup_worker_rows(*app))
        seen.emplace_back(std::string(row.name), fmt::format("[{}] cannot start the {}", row.target, row.what));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"foreground-hook", "[corvane_lib::foreground::imp] cannot start the foreground hook thread"},
        {"foreground target", "[corvane_lib] cannot start the foreground target"},
        {"foreground-worker", "[corvane_lib::foreground] cannot start the foreground worker"},
        {"monitor-watch", "[corvane_lib::monitor_watch] cannot start the monitor-watch thread"},
        {"cursor", "[corvane_lib::cursor] cannot start the cursor thread"},
        {"brightness-schedule", "[corvane_lib::schedule] cannot start the brightness schedule thread"},
        {"slideshow", "[corvane_lib::wallpaper] cannot start the slideshow thread"},
        {"focus-fade", "[corvane_lib::overlays] cannot start the focus-fade thread"},
        {"backup-daily", "[corvane_lib::backup] cannot start the backup thread"},
        {"update outcome", "[corvane_lib::autoupdate17] cannot start the update outcome"},
        {"auto-update", "[corvane_lib::autoupdate17] cannot start the automatic-update task"},
        {"last-layout", "[corvane_lib::last_layout] cannot start the last-layout thread"},
        {"desktop-icons", "[corvane_lib::desktop_icons] cannot start the desktop-icons thread"},
        {"condition-rules", "[corvane_lib::rules14] cannot start the condition rules thread"},
        {"edge-snap", "[corvane_lib::edgesnap14] cannot start the edge snapping thread"},
        {"v14-hooks", "[corvane_lib::winhooks14::imp] cannot start the v1.4 hook thread"},
    };
    EXPECT_EQ(seen, expected);

    // Without the last layout's file there is no last-layout row at all, and with the edge-snap and
    // system-event slots already holding a channel no second thread of either.
    app->auto_restore->last_layout_path.reset();
    for (const WorkerRow& row : shell::startup_worker_rows(*app)) {
        EXPECT_NE(row.name, "last-layout");
        EXPECT_NE(row.name, "edge-snap");
        EXPECT_NE(row.name, "condition-rules");
    }
}

TEST_F(StartupWorkers, TheOldStartupValueGoesFromBothKeys) {
    // The StartupApproved twin of the Run key, where the old value may also be left behind.
    constexpr std::string_view kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    // The old value points at a different executable from ours, so the two values can never be
    // mistaken for each other.
    const platform::RegValue text{platform::RegType::sz, "\"C:\\Old\\Corvane.exe\"", 0, {}};
    const platform::RegValue ours{platform::RegType::sz, "\"C:\\Program Files\\Tessaly\\Tessaly.exe\"", 0, {}};
    struct Case {
        const char* name;
        bool in_run;
        bool in_approved;
        bool denied;
        bool logged;
    };
    const Case cases[] = {
        {"both", true, true, false, true},
        {"only the run value", true, false, false, true},
        {"only the approved twin", false, true, false, false},
        {"neither", false, false, false, false},
        {"run key denied", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const auto cu = platform::RegRoot::current_user;
        if (c.in_run) ASSERT_TRUE(platform::reg_set_value(cu, shell::kRunKey, "Corvane", text).has_value());
        if (c.in_approved) ASSERT_TRUE(platform::reg_set_value(cu, kApproved, "Corvane", text).has_value());
        // The program's own value is set in every case, so the check below sees whether removal
        // spares it.
        ASSERT_TRUE(platform::reg_set_value(cu, shell::kRunKey, shell::kRunValue, ours).has_value());
        // Denying the Run key makes removal there fail, while the approved key stays open.
        if (c.denied)
            platform::sim::with_world([](platform::sim::World& w) {
                w.registryDenied.push_back("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
            });
        shell::remove_old_startup_entry();
        // The denial is lifted before the checks, so the reads below see the registry as removal
        // left it.
        platform::sim::with_world([](platform::sim::World& w) { w.registryDenied.clear(); });
        // The old Run value survives only when it existed and the key was denied, which is true
        // only in the "run key denied" case.
        EXPECT_EQ(platform::reg_get_value(cu, shell::kRunKey, "Corvane").has_value(), c.in_run && c.denied);
        // The approved twin is gone in every case, even when the Run key refused.
        EXPECT_FALSE(platform::reg_get_value(cu, kApproved, "Corvane").has_value());
        // Our own registration is never touched.
        EXPECT_EQ(platform::reg_get_value(cu, shell::kRunKey, shell::kRunValue).value_or(platform::RegValue{}), ours);
        // The line is logged only when a Run value was actually removed, in "both" and "only the
        // run value"; removing the approved twin alone stays silent.
        EXPECT_EQ(log_text().find("removed the pre-1.0.1 \"Corvane\" launch-at-startup entry") != std::string::npos,
                  c.logged);
    }
}

}  // namespace
}  // namespace corvane::test
