// The local display checks on small desks: each finding's trigger and its boundaries, the order of the
// findings, the one sticky-edge fix, and the pairs that count as touching.
#include "ai/diagnose.h"

#include <gtest/gtest.h>

#include <limits>

#include "json/writer.h"

namespace corvane::ai {
namespace {

display::MonitorInfo mon(std::uint32_t index, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                         double scale = 1.0, std::uint32_t hz = 60, bool ddc = true) {
    display::MonitorInfo m;
    m.id = "\\\\.\\DISPLAY" + std::to_string(index);
    m.index = index;
    m.name = "Screen " + std::to_string(index);
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    m.scale = scale;
    m.refreshHz = hz;
    m.ddcSupported = ddc;
    return m;
}

// One line per finding: code, severity, monitors, params and the fix kind.
std::string summary(const std::vector<DiagnoseIssue>& issues) {
    std::string out;
    for (const DiagnoseIssue& i : issues) {
        if (!out.empty()) out += " | ";
        out += i.code + " " + i.severity + " [";
        for (std::size_t k = 0; k < i.monitors.size(); ++k) out += (k ? "," : "") + std::to_string(i.monitors[k]);
        out += "] " + json::to_compact(i.params);
        if (i.fix) out += " fix=" + i.fix->kind;
    }
    return out;
}

TEST(DiagnoseDisplaySetup, FindingsOnDesks) {
    struct Row {
        const char* name;
        std::vector<display::MonitorInfo> monitors;
        bool sticky;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"one monitor with DDC/CI", {mon(1, 0, 0, 1920, 1080)}, false, ""},
        {"one monitor without DDC/CI", {mon(1, 0, 0, 1920, 1080, 1.0, 60, false)}, false,
         R"(noDdc info [1] {"monitors":"1"})"},
        {"two level monitors", {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 0, 1920, 1080)}, false, ""},
        {"mixed scaling, three monitors",
         {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 0, 1920, 1080, 1.5), mon(3, 3840, 0, 1920, 1080, 1.0)}, false,
         R"(mixedScaling info [1,2,3] {"scales":"100%, 150%"})"},
        {"scale rounded half away from zero", {mon(1, 0, 0, 1920, 1080, 1.125), mon(2, 1920, 0, 1920, 1080, 1.0)},
         false, R"(mixedScaling info [1,2] {"scales":"100%, 113%"})"},
        {"100 px lower", {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 100, 1920, 1080)}, false,
         R"(edgeOffset info [1,2] {"a":1,"b":2,"px":100})"},
        {"200 px lower", {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 200, 1920, 1080)}, false,
         R"(edgeOffset info [1,2] {"a":1,"b":2,"px":200})"},
        {"201 px lower", {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 201, 1920, 1080)}, false, ""},
        {"stacked, 50 px to the right", {mon(1, 0, 0, 1920, 1080), mon(2, 50, 1080, 1920, 1080)}, false,
         R"(edgeOffset info [1,2] {"a":1,"b":2,"px":50})"},
        {"different heights, tops level", {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 0, 2560, 1440)}, false,
         R"(resolutionMismatch warn [1,2] {"a":1,"b":2,"shared":1080} fix=enableStickyFix)"},
        {"different heights, sticky fix on", {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 0, 2560, 1440)}, true,
         R"(resolutionMismatch info [1,2] {"a":1,"b":2,"shared":1080})"},
        {"three mismatched boundaries, one fix",
         {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 0, 2560, 1440), mon(3, 4480, 0, 1920, 1080),
          mon(4, 6400, 0, 2560, 1440)},
         false,
         R"(resolutionMismatch warn [1,2] {"a":1,"b":2,"shared":1080} fix=enableStickyFix | )"
         R"(resolutionMismatch warn [2,3] {"a":2,"b":3,"shared":1080} | )"
         R"(resolutionMismatch warn [3,4] {"a":3,"b":4,"shared":1080})"},
        {"a 10 px gap", {mon(1, 0, 0, 1920, 1080), mon(2, 1930, 0, 1920, 1080)}, false,
         R"(isolated warn [1] {"monitor":1} | isolated warn [2] {"monitor":2})"},
        {"touching at a corner only", {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 1080, 1920, 1080)}, false,
         R"(isolated warn [1] {"monitor":1} | isolated warn [2] {"monitor":2})"},
        {"the order of the checks",
         {mon(1, 0, 0, 1920, 1080, 1.0, 60, false), mon(2, 1920, 0, 2560, 1440, 1.25), mon(3, -5000, 0, 800, 600)},
         false,
         R"(mixedScaling info [1,2,3] {"scales":"100%, 125%"} | noDdc info [1] {"monitors":"1"} | )"
         R"(resolutionMismatch warn [1,2] {"a":1,"b":2,"shared":1080} fix=enableStickyFix | )"
         R"(isolated warn [3] {"monitor":3})"},
        {"edges at the end of the 32-bit range",
         {mon(1, std::numeric_limits<std::int32_t>::max() - 99, 0, 100, 1080),
          mon(2, std::numeric_limits<std::int32_t>::min(), 0, 100, 1080)},
         false, R"(isolated warn [1] {"monitor":1} | isolated warn [2] {"monitor":2})"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(summary(diagnose_display_setup(r.monitors, {}, r.sticky)), r.expected) << r.name;
}

TEST(DiagnoseDisplaySetup, LowRefreshAgainstTheModesOfTheCurrentResolution) {
    using Modes = std::vector<display::DisplayMode>;
    struct Row {
        const char* name;
        std::uint32_t current;
        Modes modes;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"60 Hz with 144 Hz", 60, {{2560, 1440, 144, 32}, {2560, 1440, 60, 32}},
         R"(lowRefresh warn [1] {"current":60,"max":144,"monitor":1,"name":"Screen 1"} fix=maxRefresh)"},
        {"59 Hz with 60 Hz", 59, {{2560, 1440, 60, 32}}, ""},
        {"60 Hz with 61 Hz", 60, {{2560, 1440, 61, 32}}, ""},
        {"60 Hz with 62 Hz", 60, {{2560, 1440, 62, 32}},
         R"(lowRefresh warn [1] {"current":60,"max":62,"monitor":1,"name":"Screen 1"} fix=maxRefresh)"},
        {"the faster mode is another resolution", 60, {{1920, 1080, 240, 32}, {2560, 1440, 60, 32}}, ""},
        {"no mode of the current resolution", 60, {{1920, 1080, 240, 32}}, ""},
        {"no modes", 60, {}, ""},
    };
    for (const Row& r : rows) {
        const std::vector<display::MonitorInfo> monitors = {mon(1, 0, 0, 2560, 1440, 1.0, r.current)};
        const auto issues = diagnose_display_setup(monitors, {{"\\\\.\\DISPLAY1", r.modes}}, false);
        EXPECT_EQ(summary(issues), r.expected) << r.name;
        if (!issues.empty()) {
            EXPECT_EQ(*issues[0].fix, (DiagnoseFix{"maxRefresh", "\\\\.\\DISPLAY1", 2560, 1440, issues[0].fix->refreshHz}));
        }
    }
    // Modes listed for another monitor do not count.
    EXPECT_EQ(summary(diagnose_display_setup({mon(1, 0, 0, 2560, 1440)}, {{"\\\\.\\DISPLAY9", {{2560, 1440, 144, 32}}}},
                                             false)),
              "");
}

TEST(FindAdjacentMonitorPairs, BothOrdersAndSides) {
    const std::vector<display::MonitorInfo> monitors = {mon(1, 0, 0, 1920, 1080), mon(2, 1920, 0, 1920, 1080),
                                                        mon(3, 0, 1080, 1920, 1080)};
    const std::vector<AdjacentPair> expected = {{0, 1, EdgeSide::vertical}, {0, 2, EdgeSide::horizontal}};
    EXPECT_EQ(find_adjacent_monitor_pairs(monitors), expected);
    // The same monitor twice (same id) is no pair with itself.
    EXPECT_TRUE(find_adjacent_monitor_pairs({mon(1, 0, 0, 10, 10), mon(1, 10, 0, 10, 10)}).empty());
}

}  // namespace
}  // namespace corvane::ai
