// Helpers of the monitor-control tests: a simulated desk with DDC/CI on an automatic virtual clock (a
// monitor's latency passes at once), its call log, and a monitor-control state to act on.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/sim/ddc.h"
#include "platform/sim/desk.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "support/support.h"

namespace corvane::test {

inline std::string ddc_fixture(const std::string& name) {
    std::ifstream in(world_path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Loads a fixture, optionally changed by `edit`, on the automatic clock unless it sets a clock.
template <class Edit>
inline void load_ddc_world(const std::string& name, Edit&& edit) {
    auto value = json::parse(ddc_fixture(name));
    ASSERT_TRUE(value) << value.error();
    if (!value->find("clock")) value->as_object().emplace_back("clock", json::Object{{"mode", "automatic"}});
    edit(*value);
    auto s = platform::sim::reset_world(json::to_compact(*value));
    ASSERT_TRUE(s) << s.error();
}

inline void load_ddc_world(const std::string& name) {
    load_ddc_world(name, [](json::Value&) {});
}

// A world with one monitor whose DDC/CI part is `ddc` (JSON text).
inline void load_one_ddc_monitor(const std::string& ddc) {
    auto d = json::parse(ddc);
    ASSERT_TRUE(d) << d.error();
    load_ddc_world("ddc_none.json", [&](json::Value& w) {
        for (auto& [key, part] : w.as_object())
            if (key == "monitors") part.as_array()[0].as_object().emplace_back("ddc", *d);
    });
}

template <class F>
decltype(auto) on_desk(F&& f) {
    auto lock = platform::sim::lock_world();
    return std::forward<F>(f)(platform::sim::desk());
}

inline void add_ddc_fault(std::string op, std::string target = "", std::string phase = "", int times = -1) {
    on_desk([&](platform::sim::Desk& d) {
        d.faults.push_back(platform::sim::DeskFault{std::move(op), std::move(target), std::move(phase), 31, times});
    });
}

// The operations of the call log, in order, that match `op` (all when empty).
inline std::vector<platform::sim::DdcCall> calls_of(std::string_view op = {}) {
    std::vector<platform::sim::DdcCall> out;
    for (auto& c : platform::sim::ddc_calls())
        if (op.empty() || c.op == op) out.push_back(c);
    return out;
}

inline constexpr const char* kDisplay1 = "\\\\.\\DISPLAY1";
inline constexpr const char* kDisplay2 = "\\\\.\\DISPLAY2";

}  // namespace corvane::test
