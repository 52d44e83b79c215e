// The command executor on a simulated desk with the assembled program behind it: display profiles from
// the command line and from MCP, window-profile restores that never launch and their reports, brightness
// and inputs over DDC/CI, desktop icons, the remembered window moved, the input words and the help page.
#include "shell/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "display/display_change.h"
#include "display/display_change_commands.h"
#include "display/display_profiles.h"
#include "display/monitor_config.h"
#include "display/monitors.h"
#include "platform/desk_support.h"
#include "platform/sim/explorer_desktop.h"
#include "platform/sim/shell_open_log.h"
#include "shell/app.h"
#include "shell/windows.h"
#include "shell_world.h"
#include "support/clock_pump.h"
#include "window_profiles/restore_plan.h"
#include "window_profiles/window_list.h"
#include "window_profiles/windows_ops.h"

namespace corvane::shell {
namespace {

// Words name inputs with an optional number, such as hdmi, dp or displayport, vga and dvi, trimmed
// and in any case. Hex takes a 0x prefix, and plain decimals run 1-255. For example "HDMI-2" gives
// 18 and bare "hdmi" gives 17. "0", "256", "0x100", a sign before decimals, "hdmi3" and a 65-digit
// string give no code.
TEST(InputWords, TextsAndTheCodesTheySend) {
    // No presets, so only the words and numbers decide.
    const std::vector<std::pair<std::string, std::uint32_t>> none;
    struct Case {
        std::string text;
        std::optional<std::uint32_t> code;
    };
    const Case cases[] = {
        {"HDMI-2", 18}, {"Display Port 1", 15}, {"displayport2", 16}, {"dp", 15}, {" vga ", 1}, {"VGA2", 2},
        {"dvi", 3},     {"DVI-2", 4},           {"hdmi", 17},         {"0x11", 17}, {"0X0f", 15}, {"0x+ff", 255},
        {"17", 17},     {"0017", 17},           {"255", 255},         {"0", {}},    {"256", {}},  {"0x100", {}},
        {"12345", {}},  {"0x", {}},             {"0xg1", {}},         {"+17", {}},  {"-1", {}},   {"", {}},
        {"hdmi3", {}},  {"a\x01", {}},          {std::string(65, '1'), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_input_code(c.text, none), c.code) << "[" << c.text << "]";

    // A preset of the monitor wins over the words, its name compared ignoring ASCII case.
    const std::vector<std::pair<std::string, std::uint32_t>> presets{{"Laptop", 27}, {"hdmi1", 4}};
    EXPECT_EQ(resolve_input_code("HDMI1", presets), 4u);
    EXPECT_EQ(resolve_input_code(" laptop ", presets), 27u);
    EXPECT_EQ(resolve_input_code("hdmi2", presets), 18u);
}

TEST(HelpPage, InTheLanguageOfTheSettings) {
    // A language with a region becomes lowercase-uppercase, as "zh-tw" gives "zh-TW". "auto" and a
    // language without a page, such as "nl", fall back to the English page.
    EXPECT_EQ(help_address("zh-tw"), "https://tessaly.app/zh-TW/#faq");
    EXPECT_EQ(help_address("pt-br"), "https://tessaly.app/pt-BR/#faq");
    EXPECT_EQ(help_address("de"), "https://tessaly.app/de/#faq");
    EXPECT_EQ(help_address("auto"), "https://tessaly.app/en/#faq");
    EXPECT_EQ(help_address("nl"), "https://tessaly.app/en/#faq");
}

constexpr platform::Hwnd kNotepad = 81000;  // on monitor 1 of the fixture

class ExecutorDesk : public test::ShellWorld {
protected:
    void SetUp() override {
        ShellWorld::SetUp();
        test::load_desk("two_monitors_apps_on_both.json");
        ASSERT_TRUE(platform::create_folder_all(std::string(test::kDataFolder)));
        // The host knows only the "main" window. It records each show and emit into seen_, so
        // tests can read what the executor sent to the pages.
        WindowHost host;
        host.exists = [](std::string_view label) { return label == "main"; };
        host.show = [this](std::string_view) {
            note("shown");
            return true;
        };
        host.emit = [this](std::string_view name, std::string payload) { note(std::string(name) + " " + payload); };
        attach_window_host(app->windows, host);
        // With a journal path set, a display change awaiting confirmation writes its journal,
        // which the display-profile test checks for.
        display::set_journal_path(*app->display, data_path(display::kJournalFileName));
    }
    void TearDown() override {
        // Stops the jobs and the display's own threads before the world they use is torn down.
        stop_jobs(app->jobs);
        store::stop_detached(app->display->threads);
        ShellWorld::TearDown();
    }

    // Only sleepers other than confirmation timers move the clock, so the pump alone does not run
    // out a pending confirmation.
    bool others_asleep() { return test::others_than_confirmation_timers_asleep(*app->display); }

    // Runs the command on a thread of its own, moving the manual clock on while it waits.
    Result<CommandOutcome> run(const CliCommand& command, CommandSource source) {
        std::atomic<bool> done{false};
        // Starts as a "not run" failure and is overwritten by the worker thread before `done` is
        // set.
        Result<CommandOutcome> result = fail(std::string("not run"));
        std::thread t([&] {
            result = execute_command(*app, command, source);
            done = true;
        });
        while (!done) {
            // The clock moves in 250 ms steps only while something other than a confirmation timer
            // sleeps. Between checks the loop sleeps 200 µs of real time.
            if (others_asleep()) test::advance_ms(250);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        t.join();
        return result;
    }
    std::string error_of(const CliCommand& command, CommandSource source = CommandSource::cli) {
        auto r = run(command, source);
        // Turns the outcome into one string, with "<success>" on success, so tests can compare it
        // with a plain expected text.
        return r ? std::string("<success>") : r.error();
    }

    void note(std::string text) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(text));
    }
    // Waits until `n` things were seen, moving the clock on for the jobs that sleep on it meanwhile.
    std::vector<std::string> wait_seen(std::size_t n) {
        // This gives up after 20000 rounds of 500 µs, about 10 s of real time. It then returns
        // what was seen so far, so callers check the size.
        for (int i = 0; i < 20000; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (seen_.size() >= n) return seen_;
            }
            if (others_asleep()) test::advance_ms(250);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        std::lock_guard lock(mutex_);
        return seen_;
    }

    std::uint32_t orientation_of_second() {
        // The orientation of the desk's second monitor, read under the desk.
        return test::with_desk([](platform::sim::Desk& d) { return d.monitors[1].orientation; });
    }

private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

TEST_F(ExecutorDesk, WhatTheExecutorChecksItselfComesFirst) {
    struct Case {
        CliCommand command;
        std::string error;
    };
    // Each command fails on the executor's own checks. Monitors 3, 9 and 5 are not on this
    // two-monitor desk, "hdmi9" is no input word, and no restore or scene named here exists.
    const Case cases[] = {
        {Brightness{40, 3}, "Monitor not found"},
        {SwitchInput{"hdmi1", 9}, "Monitor not found"},
        {SwitchInput{"hdmi9", 1}, "The input must be a preset name, a name such as hdmi1 or dp1, or a number 1-255"},
        {MoveForeground{5}, "Monitor not found"},
        {UndoRestore{}, "Nothing to undo"},
        {ApplyScene{"Evening"}, "Scene not found"},
        {ListProfiles{"C:\\Users\\user\\Nowhere\\p.json"}, "The target folder does not exist"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.command), c.error);
}

// The GDI name of the monitor with a device path part, as this desk numbers it.
std::string device_of(std::string_view path_part) {
    // Returns an empty id, or 0 from number_of, when no monitor's device path holds the part.
    for (const auto& m : display::enumerate_monitors({}))
        if (m.devicePath.find(path_part) != std::string::npos) return m.id;
    return {};
}

std::uint32_t number_of(std::string_view path_part) {
    for (const auto& m : display::enumerate_monitors({}))
        if (m.devicePath.find(path_part) != std::string::npos) return m.index;
    return 0;
}

TEST_F(ExecutorDesk, BrightnessReachesTheMonitorsThatAnswer) {
    // Left and primary over DDC/CI at 40 % and 70 %, the portrait one (UID4353) without.
    test::load_desk("three_monitors_ddc_on_two.json");
    auto brightness = [](std::size_t monitor) {
        return test::with_desk([&](platform::sim::Desk& d) { return d.monitors[monitor].ddc->physical[0].brightness->current; });
    };
    // With no monitor given, every monitor is tried. The result gives 2 and 3, while one monitor
    // alone gives 1 and 1, which fits monitors set against monitors tried.
    auto all = run(Brightness{55, std::nullopt}, CommandSource::cli);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(std::get<BrightnessSet>(*all), (BrightnessSet{2, 3}));
    // Desk indices 0 and 1 are the two monitors with DDC/CI, and both took 55.
    EXPECT_EQ(brightness(0), 55u);
    EXPECT_EQ(brightness(1), 55u);

    // One monitor by its number: only it changes; the one without DDC/CI answers why not.
    auto one = run(Brightness{20, number_of("UID8448")}, CommandSource::mcp);
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(std::get<BrightnessSet>(*one), (BrightnessSet{1, 1}));
    EXPECT_EQ(brightness(0), 20u);
    EXPECT_EQ(brightness(1), 55u);
    // The portrait monitor has no DDC/CI, so setting it alone is an error.
    EXPECT_NE(error_of(Brightness{20, number_of("UID4353")}), "<success>");
}

TEST_F(ExecutorDesk, InputSwitchReachesTheMonitorAndTellsThePages) {
    // Both monitors answer the input code over DDC/CI: the first shows 15 (DisplayPort 1), the second 17.
    test::load_desk("ddc_full_caps.json");
    // The monitor's id and its number both come from its device path part UID4352.
    const std::string first = device_of("UID4352");
    const std::uint32_t number = number_of("UID4352");
    auto input_of = [](std::size_t monitor) {
        return test::with_desk([&](platform::sim::Desk& d) { return d.monitors[monitor].ddc->physical[0].vcp.at("60").first; });
    };
    // "HDMI 1", with a space, resolves to 17. The result gives 15, the number and 17, matching the
    // monitor's input before the switch and the input it was given.
    auto switched = run(SwitchInput{"HDMI 1", number}, CommandSource::cli);
    ASSERT_TRUE(switched) << switched.error();
    EXPECT_EQ(std::get<InputSwitched>(*switched), (InputSwitched{15, number, 17}));
    // Only the low byte of this monitor's reading is compared; the second monitor already showed
    // 17 and is checked whole.
    EXPECT_EQ(input_of(0) & 0xFF, 17u);
    EXPECT_EQ(input_of(1), 17u);
    // Pages hear of the switch through the host's emit, and its payload names the switched
    // monitor's id.
    const auto seen = wait_seen(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].starts_with("input-switched {")) << seen[0];
    EXPECT_NE(seen[0].find(json_string(first)), std::string::npos) << seen[0];

    // The monitor's own preset named hdmi2 sends its code; a preset of another monitor is not looked at.
    const auto monitors = display::enumerate_monitors({});
    // Every monitor gets a preset named hdmi2: code 15 on the first monitor, 4 on the others.
    // "HDMI2" then sends 15 instead of the word's 18, and the other monitors' 4 is never used.
    ASSERT_TRUE(store::modify_settings(*app->state, [&](settings::Settings& s) {
        for (const auto& m : monitors)
            s.inputPresets.push_back({"p" + m.stableId, m.stableId, "hdmi2", m.id == first ? 15u : 4u, ""});
    }));
    test::advance_ms(2500);  // one switch per monitor every 2 s
    auto preset = run(SwitchInput{"HDMI2", number}, CommandSource::mcp);
    ASSERT_TRUE(preset) << preset.error();
    // Switched from 17 back to 15, now through the preset.
    EXPECT_EQ(std::get<InputSwitched>(*preset), (InputSwitched{17, number, 15}));
    EXPECT_EQ(input_of(0) & 0xFF, 15u);
}

TEST_F(ExecutorDesk, DesktopIconsSavedAndPutBack) {
    test::load_desk("two_monitors_desktop_icons.json");
    ASSERT_TRUE(platform::create_folder_all(std::string(test::kDataFolder)));
    // On this thread with the clock standing: Explorer answers at once, and the wait for it must not run out.
    auto saved = execute_command(*app, DesktopIcons{true}, CommandSource::cli);
    ASSERT_TRUE(saved) << saved.error();
    // Saving reports 3 icons and no restore count, and writes the icons file to the data folder.
    EXPECT_EQ(std::get<IconsDone>(*saved), (IconsDone{3, std::nullopt}));
    EXPECT_TRUE(exists(data_path("desktop-icons.json")));

    const std::string notes = "C:\\Users\\user\\Desktop\\notes.txt";
    auto move_notes = [&](std::int32_t x, std::int32_t y) {
        test::with_desk([&](platform::sim::Desk& d) {
            for (auto& item : d.explorer.items)
                if (item.parsingName == notes) item.position = platform::PointL{x, y};
            platform::sim::touch_explorer(d.explorer);
        });
    };
    auto notes_at = [&] {
        return test::with_desk([&](platform::sim::Desk& d) {
            for (const auto& item : d.explorer.items)
                if (item.parsingName == notes) return item.position;
            return std::optional<platform::PointL>();
        });
    };
    move_notes(600, 700);
    auto restored = execute_command(*app, DesktopIcons{false}, CommandSource::cli);
    ASSERT_TRUE(restored) << restored.error();
    // The restore moved one icon, notes.txt, back to its saved position {10, 10}.
    EXPECT_EQ(std::get<IconsDone>(*restored), (IconsDone{std::nullopt, 1}));
    EXPECT_EQ(notes_at(), (platform::PointL{10, 10}));

    // With the desktop arranging its icons itself, nothing is moved.
    move_notes(600, 700);
    // With auto arrange on, the restore refuses, and the icon stays where it was moved.
    test::with_desk([](platform::sim::Desk& d) {
        d.explorer.autoArrange = true;
        platform::sim::touch_explorer(d.explorer);
    });
    auto arranged = execute_command(*app, DesktopIcons{false}, CommandSource::cli);
    ASSERT_FALSE(arranged);
    EXPECT_EQ(arranged.error(), "Turn off \"Auto arrange icons\" on the desktop first");
    EXPECT_EQ(notes_at(), (platform::PointL{600, 700}));
}

TEST_F(ExecutorDesk, DisplayProfileAtOnceFromTheCommandLineUnderConfirmationFromMcp) {
    // Saves the current layout as "Desk", then turns the second monitor so the profile differs
    // from the desk.
    ASSERT_TRUE(display::save_current_display_profile(*app->state, "Desk", true));
    ASSERT_TRUE(display::apply_orientation("\\\\.\\DISPLAY2", 90, {}));
    ASSERT_EQ(orientation_of_second(), 90u);

    EXPECT_EQ(error_of(ApplyDisplayProfile{"Nope"}), "Display profile \"Nope\" not found");
    // The name matches ignoring case. From the command line the profile applies at once, with no
    // change pending and no journal.
    auto cli = run(ApplyDisplayProfile{"desk"}, CommandSource::cli);
    ASSERT_TRUE(cli) << cli.error();
    EXPECT_EQ(std::get<DisplayApplied>(*cli), DisplayApplied{});
    EXPECT_EQ(orientation_of_second(), 0u);
    EXPECT_FALSE(display::display_change_pending(*app->display));
    EXPECT_FALSE(exists(data_path(display::kJournalFileName)));
    // The log shows what to go back to: the configuration with the turned monitor.
    const std::string log = log_text();
    // The log line keeps the configuration before the change, with the 90° turn, as JSON to go
    // back to.
    const auto line = log.find("display profile desk applied from the command line; the configuration before it: {");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.find("\"orientation\":90", line), std::string::npos) << log.substr(line);

    ASSERT_TRUE(display::apply_orientation("\\\\.\\DISPLAY2", 90, {}));
    // Over MCP the same profile applies under a 15-second confirmation. The change stays pending
    // with its journal written, the main window is shown, and the pages get a confirm request.
    auto mcp = run(ApplyDisplayProfile{"Desk"}, CommandSource::mcp);
    ASSERT_TRUE(mcp) << mcp.error();
    EXPECT_EQ(std::get<DisplayApplied>(*mcp), DisplayApplied{15});
    EXPECT_TRUE(display::display_change_pending(*app->display));
    EXPECT_TRUE(exists(data_path(display::kJournalFileName)));
    const auto seen = wait_seen(2);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "shown"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), R"(mode-confirm-request {"seconds":15})"), seen.end());
    // Confirming ends the pending change.
    ASSERT_TRUE(display::confirm_display_change(*app->display, *app->state, true));
}

TEST_F(ExecutorDesk, WindowProfileRestoresNeverLaunch) {
    const auto monitors = display::enumerate_monitors({});
    settings::WindowProfile p = settings::default_window_profile();
    p.name = "Work";
    // The profile moves Notepad to a rect on monitor 2. Its second entry names a program that is
    // not running and asks for a launch if missing.
    for (const auto& m : monitors) p.monitors.push_back(window_profiles::saved_monitor_from_monitor(m));
    const auto notepad = window_profiles::read_window_info(kNotepad).value();
    settings::ProfileEntry e = settings::default_profile_entry();
    e.exe = notepad.exe;
    e.exePath = notepad.exePath;
    e.className = notepad.className;
    e.title = notepad.title;
    e.monitor = monitors[1].stableId;
    e.rect = {2700, 100, 800, 600};
    p.entries.push_back(e);
    settings::ProfileEntry absent = settings::default_profile_entry();
    absent.exe = "absent.exe";
    absent.exePath = "C:\\Absent\\absent.exe";
    absent.title = "Absent";
    absent.monitor = monitors[0].stableId;
    absent.rect = {0, 0, 400, 400};
    absent.launchIfMissing = true;
    p.entries.push_back(absent);
    ASSERT_TRUE(store::modify_settings(*app->state, [&](settings::Settings& s) { s.windowProfiles.push_back(p); }));

    // From the command line the restore only starts, and its counts come later in the event: 1
    // moved, 1 missing and 0 launched despite launchIfMissing.
    auto started = run(RestoreWindowProfile{"work"}, CommandSource::cli);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(std::holds_alternative<RestoreStarted>(*started));
    EXPECT_EQ(wait_seen(1), (std::vector<std::string>{
                                R"(window-profile-restored {"name":"work","source":"cli","moved":1,"launched":0,"skipped":0,"missing":1})"}));
    EXPECT_EQ(window_profiles::window_frame_rect(kNotepad), (settings::Rect{2700, 100, 800, 600}));
    // The simulated world recorded no launch.
    EXPECT_TRUE(platform::sim::with_world([](platform::sim::World& w) { return w.launches.empty(); }));

    auto undone = run(UndoRestore{}, CommandSource::cli);
    ASSERT_TRUE(undone) << undone.error();
    // Undo puts back the one window the restore moved.
    EXPECT_EQ(std::get<Undone>(*undone), Undone{1});

    // Over MCP the command waits for the restore and answers the same counts as the event, in the
    // order moved, launched, skipped, missing.
    auto restored = run(RestoreWindowProfile{"Work"}, CommandSource::mcp);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(std::get<Restored>(*restored), (Restored{1, 0, 0, 1}));
    EXPECT_EQ(error_of(RestoreWindowProfile{"Gone"}, CommandSource::mcp), "Window profile \"Gone\" not found");
    EXPECT_TRUE(platform::sim::with_world([](platform::sim::World& w) { return w.launches.empty(); }));
}

TEST_F(ExecutorDesk, AProfileThatIsNotThereIsReported) {
    // From the command line the restore worker reports it: a warning, "action-run" and the history.
    auto started = run(RestoreWindowProfile{"NoSuch"}, CommandSource::cli);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(std::holds_alternative<RestoreStarted>(*started));
    const std::string failed =
        R"(action-run {"action":"restoreWindowLayout","ok":false,"error":"Window profile \"NoSuch\" not found"})";
    EXPECT_EQ(wait_seen(1), std::vector<std::string>{failed});
    EXPECT_NE(log_text().find(R"(window profile "NoSuch" restore (cli) failed: Window profile "NoSuch" not found)"),
              std::string::npos)
        << log_text();
    auto last = [&] {
        // The last restore of any source is read under its own mutex.
        std::lock_guard lock(app->window_profiles->history.any_mutex);
        return app->window_profiles->history.last_any;
    };
    ASSERT_TRUE(last());
    EXPECT_EQ(last()->source, "cli");
    EXPECT_EQ(last()->profile, "NoSuch");
    EXPECT_FALSE(last()->ok);
    EXPECT_EQ(last()->error, "Window profile \"NoSuch\" not found");

    // Over MCP the tool answers the error, and the failure is reported the same way.
    EXPECT_EQ(error_of(RestoreWindowProfile{"Other"}, CommandSource::mcp), "Window profile \"Other\" not found");
    EXPECT_EQ(wait_seen(2).back(),
              R"(action-run {"action":"restoreWindowLayout","ok":false,"error":"Window profile \"Other\" not found"})");
    EXPECT_EQ(last()->source, "mcp");
}

TEST_F(ExecutorDesk, TheRememberedWindowGoesToTheMonitor) {
    // No window is remembered as the target yet.
    EXPECT_EQ(error_of(MoveForeground{2}), "No target window: focus a window first");
    app->state->action_target.store(999999);  // closed since
    EXPECT_EQ(error_of(MoveForeground{2}), "No target window: focus a window first");
    // With Notepad remembered, the move reports its exe and monitor 2, and Notepad ends up on
    // "\\.\DISPLAY2".
    app->state->action_target.store(kNotepad);
    auto moved = run(MoveForeground{2}, CommandSource::mcp);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(std::get<Moved>(*moved), (Moved{"notepad.exe", 2}));
    EXPECT_EQ(window_profiles::read_window_info(kNotepad)->monitor, "\\\\.\\DISPLAY2");
}

TEST_F(ExecutorDesk, HelpOpensTheLanguagePage) {
    // Cleared first, so the only target opened afterwards is the help page.
    platform::sim::clear_opened_targets();
    // With "zh-tw" set, the opened page is the zh-TW one.
    ASSERT_TRUE(store::modify_settings(*app->state, [](settings::Settings& s) { s.language = "zh-tw"; }));
    auto done = run(Help{}, CommandSource::cli);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(platform::sim::opened_targets(), std::vector<std::string>{"https://tessaly.app/zh-TW/#faq"});
}

}  // namespace
}  // namespace corvane::shell
