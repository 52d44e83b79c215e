/*
 * These tests exercise the shell's answers to page calls for the dialog and opener plugin names,
 * using simulated dialogs that take queued answers and record each request. The ask helper runs
 * run_facility_request synchronously and turns the outcome into a string. invoke_facility takes a
 * PageCall and answers later through its callback, which the modal and owner tests wait on with
 * promises. Each test starts with an empty dialog queue and no opened targets.
 */
#include "shell/facilities.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/sim/shell_open_log.h"
#include "platform/sim/file_dialog_script.h"
#include "shell/app_context.h"
#include "shell_world.h"

namespace corvane::shell {
namespace {

class Facilities : public test::ShellWorld {
protected:
    // The dialog queue and opened-target list are cleared so that answers or records from an
    // earlier test do not leak into this one.
    void SetUp() override {
        ShellWorld::SetUp();
        platform::sim::reset_dialogs();
        platform::sim::clear_opened_targets();
    }
    // The answer as compact JSON, or "error: <text>"; "none" when the name is not a facility request.
    std::string ask(std::string_view label, std::string_view name, std::string_view args) {
        auto parsed = json::parse(args);
        // A parse failure is reported by the expectation rather than stopping the test.
        EXPECT_TRUE(parsed.has_value());
        auto answer = run_facility_request(label, name, *parsed, 0);
        // An empty outer result means the name is not handled; an error inside it is a failed
        // request.
        if (!answer) return "none";
        if (!*answer) return "error: " + answer->error();
        return json::to_compact(**answer);
    }
};

TEST_F(Facilities, DialogsAnswerFromTheQueueAndRecordWhatWasAsked) {
    // Queued answers are used one per dialog, in the order they were queued.
    platform::sim::queue_dialog_answer("C:\\Users\\user\\Documents\\settings.json");
    EXPECT_EQ(ask("main", "plugin:dialog|open", R"({"multiple":false,"directory":false,"filters":[]})"),
              R"("C:\\Users\\user\\Documents\\settings.json")");
    platform::sim::queue_dialog_answer(std::nullopt);
    // A queued nullopt is a cancel and is answered with JSON null; "directory":true asks for a
    // folder.
    EXPECT_EQ(ask("main", "plugin:dialog|open", R"({"directory":true})"), "null");
    platform::sim::queue_dialog_answer("C:\\Users\\user\\Desktop\\backup.tsbackup");
    EXPECT_EQ(ask("main", "plugin:dialog|save", R"({"defaultPath":"tessaly.tsbackup"})"),
              R"("C:\\Users\\user\\Desktop\\backup.tsbackup")");
    EXPECT_EQ(ask("main", "plugin:dialog|save", "{}"), "null");  // nothing queued: cancelled
    // A dialog that cannot be shown is an error, not a cancel.
    platform::sim::queue_dialog_failure(static_cast<std::int32_t>(0x80004005u));
    // The error text adds the system's message for the code to a fixed prefix.
    EXPECT_EQ(ask("main", "plugin:dialog|open", "{}"), "error: The file dialog could not be opened: Unspecified error");

    auto asked = platform::sim::dialog_requests();
    // All five dialogs are recorded, including the failed one and the save with nothing queued.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].kind, platform::DialogKind::open_file);
    EXPECT_EQ(asked[1].kind, platform::DialogKind::open_folder);
    EXPECT_EQ(asked[2].kind, platform::DialogKind::save_file);
    EXPECT_EQ(asked[2].default_path, "tessaly.tsbackup");
}

TEST_F(Facilities, TheOpenerTakesOnlyAllowedAddressesFromTheMainWindow) {
    struct Row {
        std::string label;
        std::string args;
        bool opened;
    };
    // Only the first row opens: plain http, a different host, a non-main window label and a
    // missing url are each refused.
    const Row rows[] = {
        {"main", R"({"url":"https://tessaly.app/help/zones"})", true},
        {"main", R"({"url":"http://tessaly.app/help"})", false},
        {"main", R"({"url":"https://example.com/"})", false},
        {"overlay-1", R"({"url":"https://tessaly.app/help"})", false},
        {"main", R"({})", false},
    };
    for (const auto& row : rows) {
        platform::sim::clear_opened_targets();
        std::string answer = ask(row.label, "plugin:opener|open_url", row.args);
        // A successful open answers "null"; a refusal gives an error string instead.
        EXPECT_EQ(answer == "null", row.opened) << row.label << " " << row.args << " -> " << answer;
        // A refused address must open nothing at all.
        EXPECT_EQ(platform::sim::opened_targets().size(), row.opened ? 1u : 0u) << row.args;
    }
}

// A dialog is modal: while the person chooses, the server that delivered the call keeps answering.
TEST_F(Facilities, AnOpenDialogDoesNotHoldUpOtherCalls) {
    // With a manual clock, the dialog's two-minute delay ends only when the test advances time.
    platform::sim::ClockSetup manual;
    manual.mode = platform::sim::ClockMode::manual;
    platform::sim::setup_clock(manual);
    platform::sim::queue_dialog_answer("C:\\Users\\user\\Documents\\a.json", std::chrono::minutes(2));

    auto chosen = std::make_shared<std::promise<std::string>>();
    auto chosen_future = chosen->get_future();
    PageCall dialog{"main", "plugin:dialog|open", json::Object{}, [chosen](Result<corvane::Answer> a) {
                        chosen->set_value(a ? answer_text(*a) : "error: " + a.error());
                    }};
    ASSERT_TRUE(invoke_facility(*app, dialog));
    // Waiting for one sleeper makes sure the dialog is blocked on the clock before the other call
    // is made.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));

    EXPECT_TRUE(call("main", "get_app_info", json::Object{}).ok);
    // A zero wait shows that the dialog has still not answered while the other call was served.
    EXPECT_EQ(chosen_future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    platform::sim::advance_clock(std::chrono::minutes(2));
    // The ten-second wait is real time; the two simulated minutes have already passed.
    ASSERT_EQ(chosen_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(chosen_future.get(), R"("C:\\Users\\user\\Documents\\a.json")");

    PageCall other{"main", "get_settings", json::Object{}, [](Result<corvane::Answer>) {}};
    // A name that is not a facility is refused here, so the caller can route it elsewhere.
    EXPECT_FALSE(invoke_facility(*app, other));
}

// A dialog belongs to the native window of the page that asked for it, so that it stays in front of
// that window and keeps it from input while it is open; a page that a browser shows has no such window.
TEST_F(Facilities, ADialogBelongsToTheCallingWindow) {
    struct Row {
        std::string name;
        std::optional<platform::Hwnd> main_window;  // none: no window host
        platform::Hwnd owner;
    };
    // With a window host, the owner is the handle for the main label; a zero handle or no host
    // gives owner 0.
    const Row rows[] = {
        {"plugin:dialog|open", 0x30102, 0x30102},
        {"plugin:dialog|save", 0x30102, 0x30102},
        {"plugin:dialog|open", 0, 0},  // a browser shows the page
        {"plugin:dialog|save", std::nullopt, 0},
    };
    for (const auto& row : rows) {
        platform::sim::reset_dialogs();
        WindowHost host;
        if (row.main_window)
            host.native_window = [hwnd = *row.main_window](std::string_view label) -> platform::Hwnd {
                // Other labels get a different handle, so asking with the wrong label would show
                // up as a wrong owner.
                return label == kMainLabel ? hwnd : 0x9999;
            };
        attach_window_host(app->windows, std::move(host));
        auto answered = std::make_shared<std::promise<void>>();
        PageCall dialog{"main", row.name, json::Object{}, [answered](Result<corvane::Answer>) { answered->set_value(); }};
        ASSERT_TRUE(invoke_facility(*app, dialog));
        ASSERT_EQ(answered->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto asked = platform::sim::dialog_requests();
        ASSERT_EQ(asked.size(), 1u) << row.name;
        EXPECT_EQ(asked[0].owner, row.owner) << row.name << " " << row.main_window.value_or(-1);
    }
    // The empty host is attached so that later tests do not use this one.
    attach_window_host(app->windows, {});
}

TEST_F(Facilities, OtherNamesAreNotFacilityRequests) {
    EXPECT_EQ(ask("main", "get_settings", "{}"), "none");
    // Message dialogs are not among the handled names.
    EXPECT_EQ(ask("main", "plugin:dialog|message", "{}"), "none");
}

}  // namespace
}  // namespace corvane::shell
