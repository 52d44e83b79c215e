// A simulated world per test for the taskbars: a desk from tests/worlds/, the data folder, a log to read
// back, and the taskbars of one application.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "desktop/taskbars.h"
#include "platform/fs.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/ui_sim.h"
#include "platform/sim/world.h"
#include "store/logging.h"
#include "support/support.h"

namespace corvane::test {

inline const std::string kTaskbarData = "C:\\Users\\ann\\AppData\\Roaming\\com.oskamere.corvane";
inline const std::string kTaskbarFile = kTaskbarData + "\\taskbars15.json";
inline const std::string kAppBarFile = kTaskbarData + "\\appbars15.json";
inline const std::string kTaskbarLogs = "C:\\Users\\ann\\AppData\\Local\\com.oskamere.corvane\\logs";

inline std::string file_text(const std::string& linux_path) {
    std::ifstream in(linux_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The world of a fixture with a clock and extra parts merged in: `extra` is the inside of a JSON
// object, e.g. R"("clock": {"mode": "manual"})".
inline std::string world_with(const std::string& fixture, const std::string& extra) {
    std::string text = fixture.empty() ? std::string("{}") : file_text(world_path(fixture));
    const auto open = text.find('{');
    std::string inside = R"("user": "ann")";
    if (!extra.empty()) inside += ", " + extra;
    const bool empty = text.find_first_not_of(" \t\r\n", open + 1) == text.find('}', open);
    return text.substr(0, open + 1) + inside + (empty ? "" : ",") + text.substr(open + 1);
}

class TaskbarWorld : public ::testing::Test {
protected:
    std::shared_ptr<desktop::Taskbars> taskbars = std::make_shared<desktop::Taskbars>();
    std::shared_ptr<logging::FileLogger> logger;

    void load(const std::string& fixture, const std::string& extra = R"("clock": {"mode": "manual"})") {
        auto s = platform::sim::reset_world(world_with(fixture, extra));
        ASSERT_TRUE(s) << s.error();
        (void)platform::sim::take_shown_menus();
        ASSERT_TRUE(platform::create_folder_all(kTaskbarData).has_value());
        logger = std::make_shared<logging::FileLogger>();
        logger->limit = logging::Level::info;
        logger->folder = kTaskbarLogs;
        logging::install_logger(logger);
    }
    void TearDown() override {
        desktop::stop_taskbars(*taskbars);
        logging::install_logger(nullptr);
        (void)platform::sim::reset_world(R"({"clock": {"mode": "manual"}})");
    }

    std::string log_text() {
        logging::flush_log();
        return read(kTaskbarLogs + "\\corvane.log");
    }
    // A file's content, or "<missing>".
    static std::string read(const std::string& path) {
        auto bytes = platform::read_file_prefix(path, 1u << 20);
        return bytes ? *bytes : std::string("<missing>");
    }
    static void write(const std::string& path, const std::string& text) {
        auto f = platform::open_file(path, platform::OpenMode::write_truncate);
        ASSERT_TRUE(f.has_value());
        ASSERT_TRUE(platform::write_file(*f, text).has_value());
    }
};

}  // namespace corvane::test
