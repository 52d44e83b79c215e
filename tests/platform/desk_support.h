// Helpers for the tests of the simulated desk: loading a fixture desk, moving time on, and reading the
// desk back through the platform calls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/display_config.h"
#include "platform/monitors.h"
#include "platform/sim/desk.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "platform/utf16.h"
#include "platform/windows.h"
#include "support/support.h"

namespace corvane::test {

inline std::string read_fixture(const std::string& name) {
    std::ifstream in(world_path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the world the one of a fixture, on a manual clock unless the fixture sets one.
inline void load_desk(const std::string& name) {
    auto value = json::parse(read_fixture(name));
    ASSERT_TRUE(value) << value.error();
    if (!value->find("clock")) value->as_object().emplace_back("clock", json::Object{{"mode", "manual"}});
    auto s = platform::sim::reset_world(json::to_compact(*value));
    ASSERT_TRUE(s) << s.error();
}

inline void advance_ms(std::int64_t ms) {
    platform::sim::advance_clock(std::chrono::milliseconds(ms));
}

template <class F>
decltype(auto) with_desk(F&& f) {
    auto lock = platform::sim::lock_world();
    return std::forward<F>(f)(platform::sim::desk());
}

inline std::u16string wide(std::string_view s) {
    return platform::utf16_from_utf8(s);
}

struct MonitorView {
    platform::Hmonitor handle = 0;
    std::string device;
    platform::RectL rect;
    platform::RectL work;
    bool primary = false;
};

// The monitors as GDI lists them.
inline std::vector<MonitorView> gdi_monitors() {
    std::vector<MonitorView> out;
    for (platform::Hmonitor h : platform::enum_display_monitors()) {
        platform::MonitorInfoEx info;
        EXPECT_TRUE(platform::get_monitor_info(h, info));
        out.push_back(MonitorView{h, platform::utf8_from_utf16(platform::until_nul(info.szDevice)),
                                  info.rcMonitor, info.rcWork,
                                  (info.dwFlags & platform::monitorinfof_primary) != 0});
    }
    return out;
}

inline const MonitorView* find_view(const std::vector<MonitorView>& views, std::string_view device) {
    for (const MonitorView& v : views)
        if (v.device == device) return &v;
    return nullptr;
}

struct Config {
    std::vector<platform::PathInfo> paths;
    std::vector<platform::ModeInfo> modes;
};

// The path-and-mode configuration as a caller reads it.
inline Config query(std::uint32_t flags) {
    std::uint32_t np = 0, nm = 0;
    EXPECT_EQ(platform::get_display_config_buffer_sizes(flags, np, nm), 0);
    Config c{std::vector<platform::PathInfo>(np), std::vector<platform::ModeInfo>(nm)};
    EXPECT_EQ(platform::query_display_config(flags, c.paths, c.modes), 0);
    return c;
}

inline std::string source_name(const platform::PathInfo& p) {
    platform::SourceDeviceName name;
    EXPECT_EQ(platform::get_source_name(p.sourceInfo.adapterId, p.sourceInfo.id, name), 0);
    return platform::utf8_from_utf16(platform::until_nul(name.viewGdiDeviceName));
}

inline platform::RectL frame_of(platform::Hwnd hwnd) {
    platform::RectL r;
    EXPECT_EQ(platform::dwm_get_extended_frame_bounds(hwnd, r), 0);
    return r;
}

inline platform::RectL outer_of(platform::Hwnd hwnd) {
    platform::RectL r;
    EXPECT_TRUE(platform::get_window_rect(hwnd, r));
    return r;
}

// Replaces the whole simulated world, or merges a part into it; a world the desk refuses fails the test.
inline void reset_desk(std::string_view world) {
    auto r = platform::sim::reset_world(world);
    ASSERT_TRUE(r) << r.error();
}

inline void patch_desk(std::string_view text) {
    auto r = platform::sim::patch_world(*json::Reader(text).read_value());
    ASSERT_TRUE(r) << r.error();
}

// Merges a part into the simulated world and says whether the desk took it.
inline Status patch_world_text(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return fail(v.error());
    return platform::sim::patch_world(*v);
}

inline void add_fault(platform::sim::DeskFault fault) {
    with_desk([&](platform::sim::Desk& d) { d.faults.push_back(std::move(fault)); });
}

}  // namespace corvane::test
