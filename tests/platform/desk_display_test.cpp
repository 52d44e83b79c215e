// The simulated desk seen through the display calls: one topology behind the path-and-mode query, the
// legacy per-device calls and the GDI monitor list, also while it changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/desk_support.h"
#include "platform/display_settings.h"
#include "platform/sim/desk_geometry.h"

namespace corvane {
namespace {

using namespace platform;
using test::add_fault;
using test::find_view;
using test::gdi_monitors;
using test::load_desk;
using test::query;
using test::wide;

// In two_monitors.json, DISPLAY1 is the 2560 x 1440 primary at the origin and DISPLAY2 is a 1920 x
// 1080 monitor to its right at x 2560, as the rectangles below show.
const char* const display1 = "\\\\.\\DISPLAY1";
const char* const display2 = "\\\\.\\DISPLAY2";

// EXPECT rather than ASSERT lets a failed call still return a default DevMode, so the test goes on
// and reports every mismatch.
DevMode current_mode(const char* device) {
    DevMode m;
    EXPECT_TRUE(enum_display_settings_ex(wide(device), enum_current_settings, m, 0));
    return m;
}

// Only size and refresh rate are marked in dmFields, so a change built from this names just those
// three values.
DevMode size_mode(std::uint32_t w, std::uint32_t h, std::uint32_t hz) {
    DevMode m;
    m.dmFields = dm_pelswidth | dm_pelsheight | dm_displayfrequency;
    m.dmPelsWidth = w;
    m.dmPelsHeight = h;
    m.dmDisplayFrequency = hz;
    return m;
}

// Returns a pointer into c.paths. It is valid only while c lives and its paths are not resized.
// Inactive paths are skipped even when their source carries the same name.
const PathInfo* path_of(const test::Config& c, const std::string& device) {
    for (const PathInfo& p : c.paths)
        if ((p.flags & displayconfig_path_active) && test::source_name(p) == device) return &p;
    return nullptr;
}

TEST(DeskLegacyModes, StagedChangeShowsEverywhereOnlyAfterTheCommit) {
    load_desk("two_monitors.json");
    DevMode wanted = size_mode(1280, 1024, 60);
    // cds_test only checks the mode. The next call, with cds_noreset, stages it without applying
    // it.
    ASSERT_EQ(change_display_settings_ex(wide(display2), &wanted, cds_test), disp_change_successful);
    ASSERT_EQ(change_display_settings_ex(wide(display2), &wanted, cds_updateregistry | cds_noreset),
              disp_change_successful);

    // Staged: the registry holds it, the desktop does not show it yet.
    DevMode registry;
    ASSERT_TRUE(enum_display_settings_ex(wide(display2), enum_registry_settings, registry, 0));
    EXPECT_EQ(registry.dmPelsWidth, 1280u);
    EXPECT_EQ(current_mode(display2).dmPelsWidth, 1920u);
    // The rectangle is still the old 1920 x 1080 one: 2560 + 1920 = 4480.
    EXPECT_EQ(find_view(gdi_monitors(), display2)->rect, (RectL{2560, 0, 4480, 1080}));

    // With no device and no mode, this call commits whatever was staged.
    ASSERT_EQ(change_display_settings_ex(std::nullopt, nullptr, 0), disp_change_successful);

    DevMode now = current_mode(display2);
    EXPECT_EQ(now.dmPelsWidth, 1280u);
    EXPECT_EQ(now.dmPelsHeight, 1024u);
    auto views = gdi_monitors();
    ASSERT_EQ(views.size(), 2u);
    // The new width moves the right edge to 2560 + 1280 = 3840. In this fixture the work area ends
    // 40 pixels above the bottom, at 984.
    EXPECT_EQ(find_view(views, display2)->rect, (RectL{2560, 0, 3840, 1024}));
    EXPECT_EQ(find_view(views, display2)->work, (RectL{2560, 0, 3840, 984}));
    test::Config c = query(qdc_only_active_paths);
    const PathInfo* p = path_of(c, display2);
    ASSERT_NE(p, nullptr);
    // The path holds indices into c.modes. The source mode gives the desktop size and position,
    // and the target mode's active size has to agree with it.
    const SourceMode& sm = c.modes[p->sourceInfo.modeInfoIdx].sourceMode;
    EXPECT_EQ(sm.width, 1280u);
    EXPECT_EQ(sm.height, 1024u);
    EXPECT_EQ(sm.position, (PointL{2560, 0}));
    EXPECT_EQ(c.modes[p->targetInfo.modeInfoIdx].targetMode.targetVideoSignalInfo.activeSize.cx, 1280u);
}

TEST(DeskLegacyModes, TurningAMonitorNeedsTheTurnedSizeAndShowsAsRotation) {
    load_desk("two_monitors.json");
    DevMode turned;
    turned.dmFields = dm_displayorientation | dm_pelswidth | dm_pelsheight;
    turned.dmDisplayOrientation = dmdo_90;
    turned.dmPelsWidth = 1920;
    turned.dmPelsHeight = 1080;
    // A quarter turn with the panel's unturned 1920 x 1080 size is refused. The size has to be
    // given already swapped.
    EXPECT_EQ(change_display_settings_ex(wide(display2), &turned, cds_test), disp_change_badmode);

    turned.dmPelsWidth = 1080;
    turned.dmPelsHeight = 1920;
    ASSERT_EQ(change_display_settings_ex(wide(display2), &turned, cds_updateregistry),
              disp_change_successful);

    EXPECT_EQ(current_mode(display2).dmDisplayOrientation, dmdo_90);
    // The turned monitor is 1080 wide and 1920 tall: 2560 + 1080 = 3640.
    EXPECT_EQ(find_view(gdi_monitors(), display2)->rect, (RectL{2560, 0, 3640, 1920}));
    test::Config c = query(qdc_only_active_paths);
    const PathInfo* p = path_of(c, display2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->targetInfo.rotation, displayconfig_rotation_rotate90);
    // The mode list stays in the panel's own orientation.
    DevMode listed;
    // Mode index 0 is listed unturned, still 1920 wide, even though the current orientation is 90.
    ASSERT_TRUE(enum_display_settings_ex(wide(display2), 0, listed, 0));
    EXPECT_EQ(listed.dmPelsWidth, 1920u);
}

TEST(DeskLegacyModes, NewPrimaryMovesTheDesktopOriginAndCarriesTheWindows) {
    load_desk("two_monitors.json");
    DevMode second;
    second.dmFields = dm_position;
    second.dmPosition = PointL{0, 0};
    DevMode first;
    first.dmFields = dm_position;
    first.dmPosition = PointL{-2560, 0};
    // The primary has to sit at 0, 0, so both moves are staged together and committed at once.
    // Applying either one alone would leave the layout inconsistent in between.
    ASSERT_EQ(change_display_settings_ex(wide(display2), &second,
                                         cds_updateregistry | cds_noreset | cds_set_primary),
              0);
    ASSERT_EQ(change_display_settings_ex(wide(display1), &first, cds_updateregistry | cds_noreset), 0);
    ASSERT_EQ(change_display_settings_ex(std::nullopt, nullptr, 0), 0);

    auto views = gdi_monitors();
    EXPECT_TRUE(find_view(views, display2)->primary);
    EXPECT_FALSE(find_view(views, display1)->primary);
    EXPECT_EQ(find_view(views, display1)->rect, (RectL{-2560, 0, 0, 1440}));
    // Windows move with the monitor they are on.
    EXPECT_EQ(test::frame_of(65800), (RectL{-2360, 150, -1360, 850}));
    EXPECT_EQ(test::frame_of(65900), (RectL{240, 100, 1440, 900}));
}

// One refused legacy change. The fault's fields are the operation, the device or monitor it hits
// (empty for any), the phase, the result code it forces and how many calls it affects. The last
// field is the result the change must return.
struct LegacyRefusal {
    const char* name;
    sim::DeskFault fault;
    const char* device;
    std::uint32_t flags;
    DevMode mode;
    std::int32_t expected;
};

TEST(DeskLegacyModes, RefusalsLeaveTheDesktopAsItWas) {
    // Some cases give the device as DISPLAY2 and others as the monitor's name, so a fault can
    // target a monitor either way.
    const LegacyRefusal cases[] = {
        {"mode not offered", {}, display2, cds_test, size_mode(1024, 768, 60), disp_change_badmode},
        {"rate not offered",
         {},
         display1,
         cds_updateregistry,
         size_mode(2560, 1440, 75),
         disp_change_badmode},
        {"test refused on one device",
         {"changeDisplaySettings", display2, "test", -1, 1},
         display2,
         cds_test,
         size_mode(1920, 1080, 75),
         disp_change_failed},
        {"stage refused",
         {"changeDisplaySettings", "Fabrikam 24", "stage", -3, -1},
         display2,
         cds_updateregistry | cds_noreset,
         size_mode(1920, 1080, 75),
         disp_change_notupdated},
        {"restart wanted",
         {"changeDisplaySettings", "", "apply", 1, 1},
         display1,
         cds_updateregistry,
         size_mode(1920, 1080, 60),
         disp_change_restart},
        {"unknown device", {}, "\\\\.\\DISPLAY9", cds_test, size_mode(1920, 1080, 60), disp_change_badparam},
    };
    for (const LegacyRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        load_desk("two_monitors.json");
        // An empty op means the case injects no fault.
        if (!c.fault.op.empty()) add_fault(c.fault);
        EXPECT_EQ(change_display_settings_ex(wide(c.device), &c.mode, c.flags), c.expected);
        // A commit afterwards must succeed and find nothing staged. The checks below then confirm
        // that both monitors kept their mode.
        EXPECT_EQ(change_display_settings_ex(std::nullopt, nullptr, 0), disp_change_successful);
        EXPECT_EQ(current_mode(display1).dmPelsWidth, 2560u);
        EXPECT_EQ(current_mode(display2).dmDisplayFrequency, 60u);
    }
}

TEST(DeskLegacyModes, FaultTargetsOnlyItsDeviceAndPhase) {
    load_desk("two_monitors.json");
    // The fault is limited to DISPLAY2's stage phase. The test call on DISPLAY2 and the stage on
    // DISPLAY1 both pass.
    add_fault({"changeDisplaySettings", display2, "stage", -1, -1});
    DevMode rate = size_mode(1920, 1080, 75);
    EXPECT_EQ(change_display_settings_ex(wide(display2), &rate, cds_test), 0);
    EXPECT_EQ(change_display_settings_ex(wide(display2), &rate, cds_updateregistry | cds_noreset), -1);
    DevMode other = size_mode(1920, 1080, 60);
    EXPECT_EQ(change_display_settings_ex(wide(display1), &other, cds_updateregistry | cds_noreset), 0);
}

TEST(DeskLegacyModes, RefusedCommitKeepsTheOldModes) {
    load_desk("two_monitors.json");
    // Staging succeeds, and the forced code surfaces only when the staged change is committed.
    add_fault({"changeDisplaySettings", "", "commit", -2, 1});
    DevMode rate = size_mode(1920, 1080, 75);
    ASSERT_EQ(change_display_settings_ex(wide(display2), &rate, cds_updateregistry | cds_noreset), 0);
    EXPECT_EQ(change_display_settings_ex(std::nullopt, nullptr, 0), disp_change_badmode);
    EXPECT_EQ(current_mode(display2).dmDisplayFrequency, 60u);
}

TEST(DeskUnplug, AnUnpluggedMonitorLeavesEveryView) {
    load_desk("two_monitors.json");
    // The handle is taken before the unplug, so the check below can show that it stops resolving.
    Hmonitor old = find_view(gdi_monitors(), display2)->handle;
    ASSERT_TRUE(test::with_desk([](sim::Desk& d) { return sim::unplug_monitor(d, "Fabrikam 24"); }));

    auto views = gdi_monitors();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].device, display1);
    MonitorInfoEx info;
    EXPECT_FALSE(get_monitor_info(old, info));
    DevMode m;
    EXPECT_FALSE(enum_display_settings_ex(wide(display2), enum_current_settings, m, 0));

    test::Config active = query(qdc_only_active_paths);
    ASSERT_EQ(active.paths.size(), 1u);
    test::Config all = query(qdc_all_paths);
    // With all paths requested, target 1 is still listed, but as neither active nor available.
    for (const PathInfo& p : all.paths) {
        if (p.targetInfo.id != 1) continue;
        EXPECT_FALSE(p.flags & displayconfig_path_active);
        EXPECT_FALSE(p.targetInfo.targetAvailable);
    }
    TargetDeviceName name;
    // This uses the first path's adapter, which here is the same one target 1 sits on. The device
    // path of an unplugged target comes back empty.
    ASSERT_EQ(get_target_name(all.paths[0].targetInfo.adapterId, 1, name), 0);
    EXPECT_TRUE(until_nul(name.monitorDevicePath).empty());

    DisplayDevice dev;
    // The device is still enumerated at index 1, but it is no longer attached to the desktop.
    ASSERT_TRUE(enum_display_devices(1, dev, 0));
    EXPECT_EQ(utf8_from_utf16(until_nul(dev.DeviceName)), display2);
    EXPECT_EQ(dev.StateFlags & display_device_attached_to_desktop, 0u);

    // The window that was on it is now inside the primary monitor's work area.
    RectL f = test::frame_of(65900);
    // The window keeps its offset within the monitor, 240 and 100, and now lies on the primary.
    EXPECT_EQ(f, (RectL{240, 100, 1440, 900}));
    EXPECT_EQ(monitor_from_window(65900, monitor_defaulttonull), views[0].handle);
}

TEST(DeskUnplug, PluggingBackExtendsTheDesktopToTheRight) {
    load_desk("two_monitors.json");
    // The monitor is unplugged by its GDI name and plugged back by its monitor name. Both kinds of
    // name resolve to the same monitor.
    ASSERT_TRUE(test::with_desk([](sim::Desk& d) { return sim::unplug_monitor(d, display2); }));
    ASSERT_TRUE(test::with_desk([](sim::Desk& d) { return sim::plug_monitor(d, "Fabrikam 24"); }));
    auto views = gdi_monitors();
    ASSERT_EQ(views.size(), 2u);
    // It returns in its old mode, placed right after the primary's 2560 width.
    EXPECT_EQ(find_view(views, display2)->rect, (RectL{2560, 0, 4480, 1080}));
    EXPECT_TRUE(find_view(views, display1)->primary);
}

TEST(DeskUnplug, UnpluggingThePrimaryMakesAnotherOneThePrimaryAtTheOrigin) {
    load_desk("two_monitors.json");
    ASSERT_TRUE(test::with_desk([](sim::Desk& d) { return sim::unplug_monitor(d, display1); }));
    auto views = gdi_monitors();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0].primary);
    // The remaining monitor becomes primary and is moved to the origin, so the windows that were
    // on it keep their offsets there.
    EXPECT_EQ(views[0].rect, (RectL{0, 0, 1920, 1080}));
    EXPECT_EQ(test::frame_of(65900), (RectL{240, 100, 1440, 900}));
    EXPECT_EQ(test::frame_of(65800), (RectL{200, 150, 1200, 850}));
}

// The inactive path that would switch target `target` on from source `source`.
std::optional<std::size_t> inactive_path(const test::Config& c, std::uint32_t target, std::uint32_t source) {
    // Returns the first match. Only inactive paths count, because an active one would switch
    // nothing.
    for (std::size_t i = 0; i < c.paths.size(); ++i)
        if (!(c.paths[i].flags & displayconfig_path_active) && c.paths[i].targetInfo.id == target &&
            c.paths[i].sourceInfo.id == source)
            return i;
    return std::nullopt;
}

// Builds a configuration holding only active paths: the current ones plus the newly switched-on
// path. This is the form set_display_config is given in these tests.
test::Config with_switched_on(std::uint32_t target, std::uint32_t source) {
    test::Config all = query(qdc_all_paths);
    auto i = inactive_path(all, target, source);
    EXPECT_TRUE(i.has_value());
    all.paths[*i].flags |= displayconfig_path_active;
    // Leaving other inactive paths in the set would hand the call pairings that are not meant to
    // be on.
    std::erase_if(all.paths, [](const PathInfo& p) { return !(p.flags & displayconfig_path_active); });
    return all;
}

TEST(DeskPathConfig, SwitchingOnPlacesTheMonitorRightOfTheOthersInItsPreferredMode) {
    load_desk("monitor_switched_off.json");
    test::Config next = with_switched_on(1, 1);
    const std::uint32_t validate = sdc_validate | sdc_use_supplied_display_config | sdc_allow_changes;
    const std::uint32_t apply =
        sdc_apply | sdc_use_supplied_display_config | sdc_save_to_database | sdc_allow_changes;
    // Validation reports success but changes nothing: one monitor is still shown.
    ASSERT_EQ(set_display_config(next.paths, next.modes, validate), 0);
    EXPECT_EQ(gdi_monitors().size(), 1u);
    ASSERT_EQ(set_display_config(next.paths, next.modes, apply), 0);
    auto views = gdi_monitors();
    ASSERT_EQ(views.size(), 2u);
    // The switched-on monitor takes its preferred 2560 x 1440 mode, placed after the 1920-wide
    // monitor already there.
    EXPECT_EQ(find_view(views, display2)->rect, (RectL{1920, 0, 4480, 1440}));

    // Leaving it out of the supplied paths switches it off again.
    test::Config active = query(qdc_only_active_paths);
    std::erase_if(active.paths, [](const PathInfo& p) { return p.targetInfo.id == 1; });
    ASSERT_EQ(set_display_config(active.paths, active.modes, apply), 0);
    EXPECT_EQ(gdi_monitors().size(), 1u);
}

TEST(DeskPathConfig, ArrangementThroughSourcePositions) {
    load_desk("two_monitors.json");
    test::Config c = query(qdc_only_active_paths);
    const PathInfo* p = path_of(c, display2);
    ASSERT_NE(p, nullptr);
    // Setting y 1440 puts DISPLAY2 directly under DISPLAY1, which is 1440 tall.
    c.modes[p->sourceInfo.modeInfoIdx].sourceMode.position = PointL{0, 1440};
    const std::uint32_t apply = sdc_apply | sdc_use_supplied_display_config | sdc_allow_changes;
    ASSERT_EQ(set_display_config(c.paths, c.modes, apply), 0);
    EXPECT_EQ(find_view(gdi_monitors(), display2)->rect, (RectL{0, 1440, 1920, 2520}));
    // The window moves with its monitor and keeps its offset: 1440 + 100 = 1540.
    EXPECT_EQ(test::frame_of(65900), (RectL{240, 1540, 1440, 2340}));
}

TEST(DeskPathConfig, RefusedConfigurationsChangeNothing) {
    const std::uint32_t apply = sdc_apply | sdc_use_supplied_display_config | sdc_allow_changes;
    struct Case {
        const char* name;
        void (*edit)(test::Config&);
        std::int32_t expected;
    };
    // Each edit breaks exactly one rule. Every case must return its error and leave the
    // two-monitor layout untouched.
    const Case cases[] = {
        {"no active path", [](test::Config& c) { c.paths.clear(); }, display_error::invalid_parameter},
        {"overlapping sources",
         [](test::Config& c) {
             // Putting path 1's source at x 100 makes it overlap DISPLAY1, which spans 0 to 2560.
             c.modes[c.paths[1].sourceInfo.modeInfoIdx].sourceMode.position = PointL{100, 0};
         },
         display_error::invalid_parameter},
        {"mode index out of range", [](test::Config& c) { c.paths[0].sourceInfo.modeInfoIdx = 99; },
         display_error::invalid_parameter},
        {"target mode where a source mode belongs",
         [](test::Config& c) { c.paths[0].sourceInfo.modeInfoIdx = c.paths[0].targetInfo.modeInfoIdx; },
         display_error::invalid_parameter},
        {"unknown scaling", [](test::Config& c) { c.paths[0].targetInfo.scaling = 6; },
         display_error::invalid_parameter},
        {"one target twice", [](test::Config& c) { c.paths.push_back(c.paths[0]); },
         display_error::invalid_parameter},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        load_desk("two_monitors.json");
        test::Config c = query(qdc_only_active_paths);
        k.edit(c);
        EXPECT_EQ(set_display_config(c.paths, c.modes, apply), k.expected);
        auto views = gdi_monitors();
        ASSERT_EQ(views.size(), 2u);
        EXPECT_EQ(find_view(views, display2)->rect, (RectL{2560, 0, 4480, 1080}));
    }
}

TEST(DeskPathConfig, UnpluggedTargetCannotBeSwitchedOn) {
    load_desk("monitor_switched_off.json");
    // In this fixture target 2 is the unplugged one, so a path to it cannot become active.
    test::Config next = with_switched_on(2, 1);
    EXPECT_EQ(set_display_config(next.paths, next.modes, sdc_apply | sdc_use_supplied_display_config),
              display_error::bad_configuration);
}

TEST(DeskPathConfig, InjectedResultCodeForOnePhase) {
    load_desk("monitor_switched_off.json");
    // The fault hits only the apply phase, and only once. Validation passes, the first apply fails
    // and leaves one monitor, and a retry succeeds.
    add_fault({"setDisplayConfig", "", "apply", display_error::gen_failure, 1});
    test::Config next = with_switched_on(1, 1);
    EXPECT_EQ(set_display_config(next.paths, next.modes, sdc_validate | sdc_use_supplied_display_config), 0);
    EXPECT_EQ(set_display_config(next.paths, next.modes, sdc_apply | sdc_use_supplied_display_config),
              display_error::gen_failure);
    EXPECT_EQ(gdi_monitors().size(), 1u);
    EXPECT_EQ(set_display_config(next.paths, next.modes, sdc_apply | sdc_use_supplied_display_config), 0);
    EXPECT_EQ(gdi_monitors().size(), 2u);
}

TEST(DeskPathConfig, AChangeShowsOnlyAfterItSettles) {
    load_desk("monitor_switched_off.json");
    // settleMs delays when a change becomes visible. The call returns at once, but the views
    // update only after 600 ms of simulated time.
    test::with_desk([](sim::Desk& d) { d.options.settleMs = 600; });
    test::Config next = with_switched_on(1, 1);
    ASSERT_EQ(set_display_config(next.paths, next.modes, sdc_apply | sdc_use_supplied_display_config), 0);
    EXPECT_EQ(gdi_monitors().size(), 1u);
    // At 599 ms the change is still one millisecond short, so the old single monitor remains.
    test::advance_ms(599);
    EXPECT_EQ(gdi_monitors().size(), 1u);
    test::advance_ms(1);
    EXPECT_EQ(gdi_monitors().size(), 2u);
}

// The sizes a caller asks for first are exactly what the query then fills, for active and all paths, on
// every desk the tests use (cloned outputs sharing a source, switched-off and unplugged monitors, several
// adapters).
TEST(DeskPathConfig, BufferSizesAreWhatTheQueryFills) {
    std::vector<std::string> worlds;
    // Every .json desk under the source tree's tests/worlds is covered. Sorting fixes the order,
    // so failures are reported the same way on every run.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(test::source_dir()) / "tests" / "worlds"))
        if (entry.path().extension() == ".json") worlds.push_back(entry.path().filename().string());
    std::sort(worlds.begin(), worlds.end());
    ASSERT_FALSE(worlds.empty());
    for (const std::string& world : worlds) {
        load_desk(world);
        // The sizes are checked for both query kinds, since they count different sets of paths.
        for (std::uint32_t flags : {qdc_only_active_paths, qdc_all_paths}) {
            std::uint32_t np = 0, nm = 0;
            ASSERT_EQ(get_display_config_buffer_sizes(flags, np, nm), 0) << world;
            // Room to spare: the query trims the arrays to what it fills.
            std::vector<PathInfo> paths(np + 8);
            std::vector<ModeInfo> modes(nm + 8);
            ASSERT_EQ(query_display_config(flags, paths, modes), 0) << world;
            EXPECT_EQ(paths.size(), np) << world << " flags " << flags;
            EXPECT_EQ(modes.size(), nm) << world << " flags " << flags;
        }
    }
}

TEST(DeskPathConfig, QueryRetriesWhenTheConfigurationGrowsInBetween) {
    load_desk("monitor_switched_off.json");
    std::uint32_t np = 0, nm = 0;
    ASSERT_EQ(get_display_config_buffer_sizes(qdc_only_active_paths, np, nm), 0);
    // One active path needs two modes, a source mode and a target mode.
    EXPECT_EQ(np, 1u);
    EXPECT_EQ(nm, 2u);
    std::vector<PathInfo> paths(np);
    std::vector<ModeInfo> modes(nm);
    // Arrays sized for a smaller configuration than the one there now.
    std::vector<PathInfo> all_paths(np);
    std::vector<ModeInfo> all_modes(nm);
    // Arrays sized for active paths are too small once the inactive ones are asked for as well.
    EXPECT_EQ(query_display_config(qdc_all_paths, all_paths, all_modes), display_error::insufficient_buffer);

    // The fault affects the next three queries. The fourth succeeds and fills the single active
    // path.
    add_fault({"queryDisplayConfig", "", "", display_error::insufficient_buffer, 3});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(query_display_config(qdc_only_active_paths, paths, modes), 122);
    EXPECT_EQ(query_display_config(qdc_only_active_paths, paths, modes), 0);
    EXPECT_EQ(paths.size(), 1u);
}

TEST(DeskPathConfig, SwitchedOffAndUnpluggedOutputsAppearOnlyAmongAllPaths) {
    load_desk("monitor_switched_off.json");
    test::Config all = query(qdc_all_paths);
    // Active path first, then every other pairing of target and source of the adapter.
    ASSERT_EQ(all.paths.size(), 1u + 1u + 2u + 2u);
    EXPECT_TRUE(all.paths[0].flags & displayconfig_path_active);
    for (std::size_t i = 1; i < all.paths.size(); ++i) {
        EXPECT_FALSE(all.paths[i].flags & displayconfig_path_active);
        EXPECT_EQ(all.paths[i].sourceInfo.modeInfoIdx, displayconfig_path_mode_idx_invalid);
        // Target 2 is the unplugged one here. Every other inactive pairing is still available.
        EXPECT_EQ(all.paths[i].targetInfo.targetAvailable, all.paths[i].targetInfo.id != 2);
    }
    TargetPreferredMode preferred;
    ASSERT_EQ(get_target_preferred_mode(all.paths[0].targetInfo.adapterId, 1, preferred), 0);
    EXPECT_EQ(preferred.width, 2560u);
    // The refresh rate is a fraction, so the integer division turns numerator and denominator into
    // whole hertz.
    EXPECT_EQ(preferred.targetMode.targetVideoSignalInfo.vSyncFreq.numerator /
                  preferred.targetMode.targetVideoSignalInfo.vSyncFreq.denominator,
              60u);
    AdvancedColorInfo color;
    ASSERT_EQ(get_advanced_color_info(all.paths[0].targetInfo.adapterId, 1, color), 0);
    EXPECT_EQ(color.value & 0x3, 0x1u);
}

TEST(DeskPathConfig, ClonedOutputsShareOneSourceAndOneMonitor) {
    load_desk("cloned_outputs.json");
    test::Config c = query(qdc_only_active_paths);
    ASSERT_EQ(c.paths.size(), 2u);
    // Both targets point at the same source mode index, so they share one desktop rectangle and
    // show up as a single GDI monitor.
    EXPECT_EQ(c.paths[0].sourceInfo.modeInfoIdx, c.paths[1].sourceInfo.modeInfoIdx);
    EXPECT_EQ(test::source_name(c.paths[0]), test::source_name(c.paths[1]));
    EXPECT_EQ(gdi_monitors().size(), 1u);
    TargetDeviceName second;
    ASSERT_EQ(get_target_name(c.paths[1].targetInfo.adapterId, c.paths[1].targetInfo.id, second), 0);
    EXPECT_EQ(utf8_from_utf16(until_nul(second.monitorFriendlyDeviceName)), "Projector");
    EXPECT_EQ(second.outputTechnology, output_technology_hdmi);
}

TEST(DeskDeviceInfo, ExactRefreshRateAndNamesOfAnActivePath) {
    load_desk("two_monitors_mixed_dpi.json");
    test::Config c = query(qdc_only_active_paths);
    const PathInfo* p = path_of(c, display1);
    ASSERT_NE(p, nullptr);
    // The path carries the exact 59940 / 1000 rate, 59.94 Hz, while the legacy mode further down
    // reports a whole 60.
    EXPECT_EQ(p->targetInfo.refreshRate, (Rational{59940, 1000}));
    TargetDeviceName name;
    ASSERT_EQ(get_target_name(p->targetInfo.adapterId, p->targetInfo.id, name), 0);
    EXPECT_EQ(utf8_from_utf16(until_nul(name.monitorFriendlyDeviceName)), "Contoso 32U");
    EXPECT_EQ(utf8_from_utf16(until_nul(name.monitorDevicePath)),
              "\\\\?\\DISPLAY#CTS3200#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
    EXPECT_EQ(current_mode(display1).dmDisplayFrequency, 60u);
}

TEST(DeskDeviceInfo, DpiStepsFollowTheScaleAndChangeTheEffectiveDpi) {
    load_desk("two_monitors_mixed_dpi.json");
    auto views = gdi_monitors();
    std::uint32_t x = 0, y = 0;
    ASSERT_EQ(get_dpi_for_monitor(find_view(views, display1)->handle, mdt_effective_dpi, x, y), s_ok);
    // At the current step DISPLAY1 runs at 144, which is 150 percent of 96. DISPLAY2 has no
    // scaling and stays at 96.
    EXPECT_EQ(x, 144u);
    ASSERT_EQ(get_dpi_for_monitor(find_view(views, display2)->handle, mdt_effective_dpi, x, y), s_ok);
    EXPECT_EQ(x, 96u);

    test::Config c = query(qdc_only_active_paths);
    const PathInfo* p = path_of(c, display1);
    DpiScaleSteps steps;
    ASSERT_EQ(get_dpi_scale(p->sourceInfo.adapterId, p->sourceInfo.id, steps), 0);
    // The steps are relative to the recommended one: two below it, three above it, and the current
    // one is the recommended one.
    EXPECT_EQ(steps.minScaleRel, -2);
    EXPECT_EQ(steps.curScaleRel, 0);
    EXPECT_EQ(steps.maxScaleRel, 3);

    ASSERT_EQ(set_dpi_scale(p->sourceInfo.adapterId, p->sourceInfo.id, 2), 0);
    ASSERT_EQ(get_dpi_scale(p->sourceInfo.adapterId, p->sourceInfo.id, steps), 0);
    EXPECT_EQ(steps.curScaleRel, 2);
    ASSERT_EQ(get_dpi_for_monitor(find_view(views, display1)->handle, mdt_effective_dpi, x, y), s_ok);
    // Two steps up from 150 percent gives 200 percent, 192 dpi, so each step here is 25 percent.
    EXPECT_EQ(x, 192u);
    // Step 4 is above the maximum of 3 and is refused.
    EXPECT_EQ(set_dpi_scale(p->sourceInfo.adapterId, p->sourceInfo.id, 4), display_error::invalid_parameter);

    // A monitor without steps: the request is not supported.
    load_desk("two_monitors.json");
    c = query(qdc_only_active_paths);
    // two_monitors.json gives its monitors no scaling steps, so the query itself is not supported.
    EXPECT_EQ(get_dpi_scale(c.paths[0].sourceInfo.adapterId, c.paths[0].sourceInfo.id, steps),
              display_error::not_supported);
}

TEST(DeskDeviceInfo, HdrSwitchesOnlyWhereSupportedAndNotForceDisabled) {
    load_desk("two_monitors_mixed_dpi.json");
    test::Config c = query(qdc_only_active_paths);
    const PathInfo* p = path_of(c, display1);
    ASSERT_EQ(set_advanced_color_state(p->targetInfo.adapterId, p->targetInfo.id, true), 0);
    AdvancedColorInfo info;
    ASSERT_EQ(get_advanced_color_info(p->targetInfo.adapterId, p->targetInfo.id, info), 0);
    EXPECT_EQ(info.value & 0x3, 0x3u);
    const PathInfo* q = path_of(c, display2);
    EXPECT_EQ(set_advanced_color_state(q->targetInfo.adapterId, q->targetInfo.id, true),
              display_error::not_supported);

    // Forcing HDR off on monitors[0] shows up in the colour info and blocks any further switching
    // through set_advanced_color_state.
    test::with_desk([](sim::Desk& d) { d.monitors[0].hdr.forceDisabled = true; });
    ASSERT_EQ(get_advanced_color_info(p->targetInfo.adapterId, p->targetInfo.id, info), 0);
    EXPECT_EQ(info.value & 0x9, 0x9u);
    EXPECT_EQ(set_advanced_color_state(p->targetInfo.adapterId, p->targetInfo.id, false),
              display_error::not_supported);
}

TEST(DeskMonitors, WorkAreasLeaveOutTheTaskbar) {
    load_desk("taskbar_left.json");
    auto views = gdi_monitors();
    ASSERT_EQ(views.size(), 2u);
    // A 62-pixel taskbar on the left edge of each monitor is kept out of the work area: 1920 + 62
    // = 1982.
    EXPECT_EQ(find_view(views, display1)->work, (RectL{62, 0, 1920, 1080}));
    EXPECT_EQ(find_view(views, display2)->work, (RectL{1982, 0, 3840, 1080}));
    // A point right of and below everything returns 0 with defaulttonull. With defaulttonearest, a
    // point right of DISPLAY2 at the same height maps to DISPLAY2.
    EXPECT_EQ(monitor_from_point(PointL{5000, 5000}, monitor_defaulttonull), 0u);
    EXPECT_EQ(monitor_from_point(PointL{5000, 500}, monitor_defaulttonearest),
              find_view(views, display2)->handle);
    EXPECT_EQ(monitor_from_point(PointL{-10, -10}, monitor_defaulttoprimary),
              find_view(views, display1)->handle);
}

TEST(DeskMonitors, ThreeMonitorsOnTwoAdaptersAreNamedBySourceNumber) {
    load_desk("three_monitors.json");
    auto views = gdi_monitors();
    ASSERT_EQ(views.size(), 3u);
    // The second adapter's sources follow the first adapter's two.
    const test::MonitorView* left = find_view(views, "\\\\.\\DISPLAY3");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->rect, (RectL{-1920, 0, 0, 1080}));
    EXPECT_EQ(find_view(views, display2)->rect, (RectL{2560, 0, 3640, 1920}));
    DisplayDevice dev;
    ASSERT_TRUE(enum_display_devices(2, dev, 0));
    EXPECT_EQ(utf8_from_utf16(until_nul(dev.DeviceString)), "Northwind Display Adapter");
    // Device index 4 is past the end of the list, so enumeration fails.
    EXPECT_FALSE(enum_display_devices(4, dev, 0));
}

TEST(DeskMonitors, InjectedFailuresOfTheGdiCalls) {
    load_desk("two_monitors_mixed_dpi.json");
    // Each fault fires once. The first call for the named device fails and the call after it
    // succeeds, which is what the repeated get_monitor_info checks.
    add_fault({"getMonitorInfo", display2, "", 0, 1});
    add_fault({"getDpiForMonitor", display1, "", e_fail, 1});
    auto handles = enum_display_monitors();
    ASSERT_EQ(handles.size(), 2u);
    MonitorInfoEx info;
    EXPECT_TRUE(get_monitor_info(handles[0], info));
    EXPECT_FALSE(get_monitor_info(handles[1], info));
    EXPECT_TRUE(get_monitor_info(handles[1], info));
    std::uint32_t x = 96, y = 96;
    EXPECT_EQ(get_dpi_for_monitor(handles[0], mdt_effective_dpi, x, y), e_fail);
    // A cbSize the call does not accept makes it fail even on a handle that worked before.
    info.cbSize = 72;
    EXPECT_FALSE(get_monitor_info(handles[0], info));
}

}  // namespace
}  // namespace corvane
