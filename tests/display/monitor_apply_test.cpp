// The arrangement phase of applying configuration edits and its fallbacks: when Windows refuses the
// arrangement, the per-device path places the monitors; when it refuses a scaling mode, the arrangement
// is applied alone and the scaling mode is an error (strict) or skipped (not strict).
#include <gtest/gtest.h>

#include "display/display_support.h"
#include "display/monitor_config.h"
#include "display/monitor_plan.h"

namespace corvane::display {
namespace {

using platform::sim::DeskFault;

class ArrangementPhase : public test::DisplayWorld {};

// Place, scaling and current DPI of the second monitor; the DPI reads 0 when the desk reports none
// for it.
struct SecondMonitor {
    std::int32_t x = 0, y = 0;
    std::uint32_t scaling = 0, dpi = 0;
    bool operator==(const SecondMonitor&) const = default;
};

SecondMonitor second_monitor() {
    return test::with_desk([](platform::sim::Desk& d) {
        const auto& m = d.monitors[1];
        return SecondMonitor{m.x, m.y, m.scaling, m.dpi ? m.dpi->current : 0};
    });
}

// Lets gtest print a mismatched SecondMonitor readably.
std::ostream& operator<<(std::ostream& out, const SecondMonitor& m) {
    return out << m.x << "," << m.y << " scaling " << m.scaling << " dpi " << m.dpi;
}

TEST_F(ArrangementPhase, RefusalsFallBackOrPutTheSetupBack) {
    const DeskFault arrangement{"setDisplayConfig", "", "apply", 31, 1};
    const DeskFault arrangement_twice{"setDisplayConfig", "", "apply", 31, 2};
    const DeskFault per_device{"changeDisplaySettings", "", "commit", -1, 1};
    // before is the fixture's state. below is the requested place with scaling and DPI untouched,
    // which is what the cases that skip the DPI step expect.
    const SecondMonitor before{3840, 0, 128, 100};
    const SecondMonitor below{0, 2160, 128, 100};
    struct Case {
        const char* name;
        std::vector<DeskFault> faults;
        bool strict;
        bool scaling;  // a scaling mode is asked for beside the new place and DPI step
        std::string error;
        SecondMonitor after;
    };
    // The first case shows the full path: the per-device path places the monitor at 0,2160 and the
    // DPI step then lifts it to 125. Whenever the strict scaling case is refused, the whole setup
    // goes back. Not strict, the monitor is placed while scaling stays 128 and DPI 100.
    const Case cases[] = {
        {"arrangement refused: placed by the per-device path, then the DPI step", {arrangement}, true, false, "",
         {0, 2160, 128, 125}},
        {"arrangement refused by both paths", {arrangement, per_device}, true, false,
         "The display driver rejected the change (the previous settings were restored)", before},
        {"scaling refused, strict", {arrangement}, true, true,
         "The graphics driver failed to apply the change (the previous settings were restored)", before},
        {"scaling refused, not strict: placed, scaling and DPI left for another run", {arrangement}, false, true, "",
         below},
        {"scaling and arrangement refused, not strict: placed by the per-device path", {arrangement_twice}, false, true,
         "", below},
        {"refused by every path, not strict", {arrangement_twice, per_device}, false, true,
         "The display driver rejected the change (the previous settings were restored)", before},
        {"scaling and arrangement refused, strict", {arrangement_twice}, true, true,
         "The graphics driver failed to apply the change (the previous settings were restored)", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // use_desk reloads the desk and the state for every case, so faults and changes from one
        // case never reach the next.
        use_desk("two_monitors_mixed_dpi.json");
        ASSERT_EQ(second_monitor(), before);
        auto configs = read_monitor_config({});
        ASSERT_TRUE(configs) << configs.error();
        MonitorEdit e;
        e.key = (*configs)[1].key;
        e.x = 0;
        e.y = 2160;
        e.scalePct = 125;
        // Only cases marked scaling ask for a scaling mode; the rest ask for place and DPI alone.
        if (c.scaling) e.scaling = "stretched";
        for (const DeskFault& f : c.faults)
            test::add_fault(f);
        auto applied = pumped([&] { return apply_monitor_edits({e}, c.strict, false, {}); });
        if (c.error.empty()) {
            EXPECT_TRUE(applied) << applied.error();
        } else {
            ASSERT_FALSE(applied);
            EXPECT_EQ(applied.error(), c.error);
        }
        EXPECT_EQ(second_monitor(), c.after);
    }
}

}  // namespace
}  // namespace corvane::display
