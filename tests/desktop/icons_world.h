// A simulated desk with an Explorer desktop for the icon-layout tests: the world of a fixture on a manual
// clock, the icon store of one program in its data folder, the monitors as the program lists them, the
// events it sends, and its log to read back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/desktop_icons.h"
#include "desktop/desktop_icons_com.h"
#include "display/monitors.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/desk_support.h"
#include "platform/fs.h"
#include "platform/sim/explorer_desktop.h"
#include "platform/sim/process_objects.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "store/logging.h"
#include "support/wait.h"

namespace corvane::test {

inline const std::string kIconsData = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane";
inline const std::string kIconsFile = kIconsData + "\\desktop-icons.json";
inline const std::string kIconsLogs = "C:\\Users\\user\\AppData\\Local\\com.oskamere.corvane\\logs";

class IconsWorld : public ::testing::Test {
protected:
    std::shared_ptr<desktop::DesktopIcons> icons = std::make_shared<desktop::DesktopIcons>();
    std::shared_ptr<logging::FileLogger> logger;
    std::mutex events_mutex;
    std::vector<std::pair<std::string, std::string>> events;

    // The world of a desk fixture with extra world parts (the inside of a JSON object) merged in.
    void load(const std::string& fixture, const std::string& parts = {}) {
        auto value = json::parse(read_fixture(fixture));
        ASSERT_TRUE(value) << value.error();
        if (!parts.empty()) {
            auto extra = json::parse("{" + parts + "}");
            ASSERT_TRUE(extra) << extra.error();
            for (auto& [k, v] : extra->as_object())
                value->as_object().emplace_back(k, v);
        }
        if (!value->find("clock")) value->as_object().emplace_back("clock", json::Object{{"mode", "manual"}});
        auto s = platform::sim::reset_world(json::to_compact(*value));
        ASSERT_TRUE(s) << s.error();
        ASSERT_TRUE(platform::create_folder_all(kIconsData));
        ASSERT_TRUE(platform::create_folder_all(kIconsLogs));
        logger = std::make_shared<logging::FileLogger>();
        logger->limit = logging::Level::debug;
        logger->folder = kIconsLogs;
        logging::install_logger(logger);
        icons->monitors = [] { return display::enumerate_monitors(display::MonitorNumbering{}); };
        icons->emit = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(events_mutex);
            events.emplace_back(std::string(name), std::move(payload));
        };
    }
    void use_store_file() { desktop::set_icon_store_path(*icons, kIconsFile); }

    void TearDown() override {
        platform::sim::set_explorer_hung(false);
        // Late workers end once Explorer answers; wait for them before the world goes.
        EXPECT_TRUE(test::eventually([] { return platform::sim::explorer_handles_in_use() == 0; }))
            << "a desktop handle was not released";
        logging::install_logger(nullptr);
        auto s = platform::sim::reset_world(R"({"clock":{"mode":"manual"}})");
        ASSERT_TRUE(s) << s.error();
    }

    std::string log_text() {
        auto text = platform::read_file_prefix(kIconsLogs + "\\corvane.log", 1 << 22);
        return text ? *text : std::string();
    }
    std::vector<std::pair<std::string, std::string>> events_seen() {
        std::lock_guard lock(events_mutex);
        return events;
    }
    // The file's bytes as they are on disk (past any fault the world injects); empty when missing.
    static std::string file_or_empty(const std::string& path) {
        auto p = platform::sim::sandbox_path(path);
        if (!p) return {};
        std::ifstream in(*p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put_file(const std::string& path, std::string_view bytes) {
        auto p = platform::sim::sandbox_path(path);
        ASSERT_TRUE(p);
        std::ofstream(*p, std::ios::binary | std::ios::trunc) << bytes;
    }
    static platform::sim::DeskExplorer explorer() {
        return with_desk([](platform::sim::Desk& d) { return d.explorer; });
    }
    template <class F>
    static void on_explorer(F f) {
        with_desk([&](platform::sim::Desk& d) {
            f(d.explorer);
            platform::sim::touch_explorer(d.explorer);
        });
    }
    static std::optional<platform::PointL> item_at(const std::string& key) {
        for (const auto& item : explorer().items)
            if (item.parsingName == key) return item.position;
        return std::nullopt;
    }
    std::vector<display::MonitorInfo> monitors() { return icons->monitors(); }
};

}  // namespace corvane::test
