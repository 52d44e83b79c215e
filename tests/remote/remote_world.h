// A simulated world per test for the phone remote: a manual clock, the data folder, a log to read back and
// a fresh remote unit whose "remote-changed" events are counted.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/fs.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "remote/remote_state.h"
#include "store/logging.h"

namespace corvane::test {

inline const std::string kRemoteData = "C:\\Users\\ann\\AppData\\Roaming\\com.oskamere.corvane";
inline const std::string kRemoteFile = kRemoteData + "\\remote15.json";
inline const std::string kRemoteLogs = "C:\\Users\\ann\\AppData\\Local\\com.oskamere.corvane\\logs";

class RemoteWorld : public ::testing::Test {
protected:
    std::shared_ptr<remote::RemoteUnit> unit = std::make_shared<remote::RemoteUnit>();
    std::shared_ptr<std::atomic<int>> changes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<logging::FileLogger> logger;

    void SetUp() override { load_world(R"("randomSeed": 7)"); }

    // `extra`: more world parts, the inside of a JSON object.
    void load_world(const std::string& extra) {
        std::string text = R"({"user": "ann", "clock": {"mode": "manual"})";
        if (!extra.empty()) text += ", " + extra;
        text += "}";
        auto s = platform::sim::reset_world(text);
        ASSERT_TRUE(s) << s.error();
        ASSERT_TRUE(platform::create_folder_all(kRemoteData).has_value());
        logger = std::make_shared<logging::FileLogger>();
        logger->limit = logging::Level::trace;
        logger->folder = kRemoteLogs;
        logging::install_logger(logger);
        unit->emit_changed = [c = changes] { ++*c; };
    }
    void TearDown() override {
        logging::install_logger(nullptr);
        (void)platform::sim::reset_world(R"({"clock": {"mode": "manual"}})");
    }

    std::string log_text() {
        logging::flush_log();
        return read(kRemoteLogs + "\\corvane.log");
    }
    static std::string read(const std::string& path) {
        auto bytes = platform::read_file_prefix(path, 1u << 20);
        return bytes ? *bytes : std::string("<missing>");
    }
    static void write(const std::string& path, const std::string& text) {
        auto f = platform::open_file(path, platform::OpenMode::write_truncate);
        ASSERT_TRUE(f.has_value());
        ASSERT_TRUE(platform::write_file(*f, text).has_value());
    }
    // Loads remote15.json (written first when `text` is given) into the unit.
    void load_file(const std::optional<std::string>& text) {
        if (text) write(kRemoteFile, *text);
        remote::load_remote_config(*unit, kRemoteData);
    }
    remote::RemoteCore core() {
        std::lock_guard lock(unit->remote_slot.mutex);
        return *unit->remote_slot.core;
    }
};

}  // namespace corvane::test
