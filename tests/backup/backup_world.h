// A fresh simulated world per test with the application state, the backup folder and a log to read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/backup.h"
#include "store/logging.h"
#include "store/sanitize.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "store/store_world.h"

namespace corvane::test {

// The simulated data folder. The settings file and the backup folder both sit under it, and the
// fault test in settings_transfer_test targets temporary names inside it.
inline constexpr std::string_view kData = "C:\\Users\\ann\\AppData\\Roaming\\com.oskamere.corvane";
inline const std::string kSettingsPath = std::string(kData) + "\\settings.json";
inline const std::string kBackups = std::string(kData) + "\\backups";
// Logs go to a folder apart from kData. log_text reads corvane.log from here.
inline const std::string kBackupLogFolder = "C:\\Users\\ann\\AppData\\Local\\com.oskamere.corvane\\logs";
inline const std::string kDocs = "C:\\Users\\ann\\Documents";

// Each test gets app state created with default settings, backups pointed at kBackups, an
// info-level file logger, and a hook that records forgotten approvals.
class BackupWorld : public StoreWorld {
protected:
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<logging::FileLogger> logger;
    // Names passed to the forget_launch_approvals hook, in call order, so tests can check which
    // profiles lost their approvals.
    std::vector<std::string> forgotten;

    void SetUp() override {
        StoreWorld::SetUp();
        logger = std::make_shared<logging::FileLogger>();
        logger->limit = logging::Level::info;
        logger->folder = kBackupLogFolder;
        logging::install_logger(logger);
        // Documents is created up front so that export tests have an existing target folder.
        ASSERT_TRUE(platform::create_folder_all(kDocs).has_value());
        state = store::create_app_state(kSettingsPath, settings::default_settings());
        state->backup_folder = kBackups;
        state->hooks.forget_launch_approvals = [this](std::string_view name) { forgotten.emplace_back(name); };
    }
    void TearDown() override {
        // The logger is removed before the base world is torn down, undoing SetUp in reverse
        // order.
        logging::install_logger(nullptr);
        StoreWorld::TearDown();
    }

    std::string log_text() {
        logging::flush_log();
        const std::string text = read_all(kBackupLogFolder + "\\corvane.log");
        // A log that was never written reads back as "<missing>". It is turned into empty text so
        // that searches simply find nothing.
        return text == "<missing>" ? std::string() : text;
    }
    void store_settings(const std::function<void(settings::Settings&)>& change) {
        // An ASSERT inside a void helper ends only this helper, not the test that called it.
        ASSERT_TRUE(store::modify_settings(*state, change).has_value());
    }
    std::vector<std::string> backups() { return store::list_backups(kBackups); }
};

// Every other field keeps the WindowProfile default; the merge tests show the fallback then reads
// "nearest".
inline settings::WindowProfile window_profile(std::string name, std::string hotkey = "") {
    settings::WindowProfile p;
    p.name = std::move(name);
    p.hotkey = std::move(hotkey);
    return p;
}

inline settings::DisplayProfile display_profile(std::string name) {
    settings::DisplayProfile p;
    p.name = std::move(name);
    // Every display profile gets the same createdAt, so a different value after a merge shows it
    // came from the backup.
    p.createdAt = "2026-03-01T08:00:00Z";
    return p;
}

// exe and arg are optional so that tests can tell an absent value from an empty string.
inline settings::Rule rule(std::string id, std::string trigger, std::optional<std::string> exe,
                           std::string action, std::optional<std::string> arg) {
    settings::Rule r;
    r.id = std::move(id);
    r.trigger = std::move(trigger);
    r.exe = std::move(exe);
    r.action = std::move(action);
    r.arg = std::move(arg);
    return r;
}

}  // namespace corvane::test
