// A fresh simulated world per test with the application handle set up on it: the data folder, the log
// folder with a logger installed, settings in memory, and a way to call page commands and wait for the
// answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "platform/fs.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "shell/app.h"
#include "shell/dispatcher.h"
#include "store/logging.h"

namespace corvane::test {

inline constexpr std::string_view kDataFolder = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane";
inline constexpr std::string_view kLogFolder = "C:\\Users\\user\\AppData\\Local\\com.oskamere.corvane\\logs";

struct Answer {
    bool ok = false;
    std::string json;  // as sent
    bool arrived = false;
};

class ShellWorld : public ::testing::Test {
protected:
    void SetUp() override {
        auto reset = platform::sim::reset_world();
        ASSERT_TRUE(reset.has_value()) << reset.error();
        platform::sim::ClockSetup clock;
        clock.mode = platform::sim::ClockMode::automatic;
        clock.wall = *platform::sim::parse_wall_text("2026-03-01T08:15:02Z");
        platform::sim::setup_clock(clock);

        auto logger = std::make_shared<logging::FileLogger>();
        logger->limit = logging::Level::debug;
        logger->folder = std::string(kLogFolder);
        logging::install_logger(logger);

        app = std::make_unique<shell::App>();
        app->updates->reports.crash_note_path = data_path("crash_note.json");
        app->updates->reports.version = "1.14.0";
        app->data_folder = std::string(kDataFolder);
        app->log_folder = std::string(kLogFolder);
        app->state = store::create_app_state(data_path("settings.json"), settings::default_settings());
        // Assembled as the program assembles itself, and as whole.
        shell::assemble_app(*app);
        const Status whole = shell::check_app_assembly(*app);
        ASSERT_TRUE(whole.has_value()) << whole.error();
    }
    void TearDown() override {
        // The program waits for its threads as it goes; on a clock that only the test moves, their sleeps
        // would never end.
        if (platform::sim::clock_mode() == platform::sim::ClockMode::manual) {
            platform::sim::ClockSetup automatic;
            automatic.mode = platform::sim::ClockMode::automatic;
            platform::sim::setup_clock(automatic);
        }
        app.reset();
        logging::install_logger(nullptr);
    }

    // A fresh program per test.
    std::unique_ptr<shell::App> app;

    static std::string data_path(std::string_view name) {
        return std::string(kDataFolder) + "\\" + std::string(name);
    }

    Answer call(std::string_view label, std::string_view command, json::Value args = json::Object{}) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        shell::PageCall c{std::string(label), std::string(command), std::move(args),
                          [promise](Result<corvane::Answer> outcome) {
                              std::string text = outcome ? answer_text(*outcome) : shell::json_string(outcome.error());
                              promise->set_value({outcome.has_value(), std::move(text), true});
                          }};
        if (!shell::invoke_handler(*app, c)) return Answer{false, shell::not_found_text(command), true};
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {};
        return future.get();
    }
    Answer call(std::string_view command, json::Value args = json::Object{}) {
        return call("main", command, std::move(args));
    }
    static json::Value args_of(std::string_view text) {
        auto v = json::parse(text);
        EXPECT_TRUE(v.has_value()) << text;
        return v ? *v : json::Value();
    }

    static std::string read_all(std::string_view path) {
        auto bytes = platform::read_file_prefix(path, std::size_t{64} << 20);
        return bytes ? *bytes : std::string("<missing>");
    }
    static bool exists(std::string_view path) { return platform::file_metadata(path).has_value(); }
    static std::string log_text() {
        logging::flush_log();
        return read_all(std::string(kLogFolder) + "\\corvane.log");
    }
};

}  // namespace corvane::test
