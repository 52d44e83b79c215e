// A simulated world per MCP test: a clock of the test's choice, a log to read back and a fresh MCP unit
// whose tools answer from a table the test fills.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mcp/mcp_unit.h"
#include "platform/fs.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "store/logging.h"
#include "support/wait.h"

namespace corvane::test {

inline const std::string kMcpLogs = "C:\\Users\\ann\\AppData\\Local\\com.oskamere.corvane\\logs";

class McpWorld : public ::testing::Test {
protected:
    std::shared_ptr<mcp::McpUnit> unit = std::make_shared<mcp::McpUnit>();
    std::shared_ptr<logging::FileLogger> logger;
    mcp::McpSwitch settings{true, {"list_monitors", "list_profiles", "get_status", "get_monitor_inputs"}};
    std::mutex settings_mutex;

    void SetUp() override { load_world("manual", ""); }

    // `extra`: more world parts, the inside of a JSON object.
    void load_world(const std::string& clock, const std::string& extra) {
        std::string text = R"({"user": "ann", "clock": {"mode": ")" + clock + R"("})";
        if (!extra.empty()) text += ", " + extra;
        text += "}";
        auto s = platform::sim::reset_world(text);
        ASSERT_TRUE(s) << s.error();
        logger = std::make_shared<logging::FileLogger>();
        logger->limit = logging::Level::trace;
        logger->folder = kMcpLogs;
        logging::install_logger(logger);
        unit->hooks.settings = [this] {
            std::lock_guard lock(settings_mutex);
            return settings;
        };
        unit->hooks.now_text = [] { return std::string("2026-03-02T09:00:00Z"); };
    }
    void set_settings(bool enabled, std::vector<std::string> allowed) {
        std::lock_guard lock(settings_mutex);
        settings = {enabled, std::move(allowed)};
    }
    // Connection threads are not joined: the next test's world, and the program's end, come only once
    // each has let go of its pipe.
    void TearDown() override {
        EXPECT_TRUE(eventually([&] { return unit->connections.load() == 0; })) << "an MCP connection is still open";
        logging::install_logger(nullptr);
        (void)platform::sim::reset_world(R"({"clock": {"mode": "manual"}})");
    }
    std::string log_text() {
        logging::flush_log();
        auto bytes = platform::read_file_prefix(kMcpLogs + "\\corvane.log", 1u << 20);
        return bytes ? *bytes : std::string();
    }
};

}  // namespace corvane::test
