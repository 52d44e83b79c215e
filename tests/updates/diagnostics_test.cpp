// The diagnostics: connector words, the document of a desk with an internal panel, a switched-off monitor,
// two targets on one device path and an input read that fails once; the raw targets under answers that
// the buffers are too small; and the text, line by line and at its length limit.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "platform/sim/world.h"
#include "shell/shell_world.h"
#include "support/support.h"
#include "text/unicode.h"
#include "updates/diagnostics.h"

namespace corvane::test {
namespace {

using updates::DiagMonitor;
using updates::Diagnostics;

// Codes -1 to 18 have words except 7, which maps to "unknown". Values beyond the table, such as 19
// and -2, also give "unknown", and the int32 minimum alone gives "internal".
TEST(ConnectorWords, TableAndUnknownValues) {
    struct Row {
        std::int32_t value;
        const char* word;
    };
    const Row rows[] = {{-1, "other"},          {0, "vga"},          {1, "sVideo"},     {2, "composite"},
                        {3, "component"},       {4, "dvi"},          {5, "hdmi"},       {6, "lvds"},
                        {7, "unknown"},         {8, "dJpn"},         {9, "sdi"},        {10, "displayPort"},
                        {11, "embeddedDisplayPort"}, {12, "udi"},   {13, "udiEmbedded"}, {14, "sdtv"},
                        {15, "miracast"},       {16, "indirectWired"}, {17, "indirectVirtual"}, {18, "usbC"},
                        {19, "unknown"},        {-2, "unknown"},     {std::numeric_limits<std::int32_t>::min(), "internal"}};
    for (const Row& r : rows)
        EXPECT_EQ(updates::connector_kind(r.value), r.word) << r.value;
}

// The world file scripts the desk. The clock runs automatically from a fixed wall time, so
// generatedAt starts there but may move on during a test.
class DiagDesk : public ShellWorld {
protected:
    void SetUp() override {
        ShellWorld::SetUp();
        auto loaded = platform::sim::load_world_file(world_path("diag_panel_dock_and_switched_off.json"));
        ASSERT_TRUE(loaded) << loaded.error();
        platform::sim::ClockSetup clock;
        clock.mode = platform::sim::ClockMode::automatic;
        clock.wall = *platform::sim::parse_wall_text("2026-03-01T08:15:02Z");
        platform::sim::setup_clock(clock);
    }
    // A linear search by name returns nullptr when no monitor matches. Every monitor must carry
    // "name" and the document must carry "monitors", since find results are dereferenced
    // unchecked.
    static const json::Value* monitor_named(const json::Value& doc, std::string_view name) {
        for (const json::Value& m : doc.find("monitors")->as_array())
            if (m.find("name")->as_string() == name) return &m;
        return nullptr;
    }
};

TEST_F(DiagDesk, DocumentOfPanelDockAndSwitchedOffMonitors) {
    Answer answer = call("diag_get");
    ASSERT_TRUE(answer.ok) << answer.json;
    json::Value doc = args_of(answer.json);
    struct Row {
        const char* name;
        const char* connection;
        json::Value code;
        bool active;
        bool ddc;
        json::Value brightness;
        json::Value input;
    };
    // The panel's connectionCode is the int32 minimum that connector_kind maps to "internal".
    // Monitors without DDC/CI carry null brightness and input.
    const Row rows[] = {
        {"Built-in Panel", "internal", json::Value(std::int64_t{-2147483648LL}), true, false, json::Value(), json::Value()},
        {"Contoso 27Q", "displayPort", json::Value(10), true, true, json::Value(70), json::Value(15)},
        {"Fabrikam TV", "hdmi", json::Value(5), false, false, json::Value(), json::Value()},
    };
    for (const Row& r : rows) {
        const json::Value* m = monitor_named(doc, r.name);
        ASSERT_NE(m, nullptr) << r.name << " in " << answer.json;
        EXPECT_EQ(m->find("connection")->as_string(), r.connection) << r.name;
        EXPECT_EQ(*m->find("connectionCode"), r.code) << r.name;
        EXPECT_EQ(m->find("active")->as_bool(), r.active) << r.name;
        EXPECT_EQ(m->find("ddc")->as_bool(), r.ddc) << r.name;
        EXPECT_EQ(*m->find("brightness"), r.brightness) << r.name;
        EXPECT_EQ(*m->find("input"), r.input) << r.name;
        // inputDdc is true exactly when an input code was read.
        EXPECT_EQ(m->find("inputDdc")->as_bool(), !r.input.is_null()) << r.name;
    }
    const json::Value* panel = monitor_named(doc, "Built-in Panel");
    EXPECT_DOUBLE_EQ(panel->find("refresh")->as_double(), 59.94);
    EXPECT_EQ(*panel->find("scalePct"), json::Value(125));
    EXPECT_EQ(*panel->find("scaleRecommended"), json::Value(150));
    const json::Value* tv = monitor_named(doc, "Fabrikam TV");
    // The switched-off monitor has no GDI name and reports 0 bits per pixel rather than omitting
    // the field.
    EXPECT_EQ(tv->find("gdi")->as_string(), "");
    EXPECT_EQ(*tv->find("bitsPerPixel"), json::Value(0));
    // The twin on the same device path is found through that path: the listed target is the active one.
    for (const json::Value& m : doc.find("monitors")->as_array())
        EXPECT_NE(m.find("connection")->as_string(), "indirectWired");
    // The index field is read as a double, and the listed monitors never go down in index.
    const auto& monitors = doc.find("monitors")->as_array();
    for (std::size_t i = 1; i < monitors.size(); ++i)
        EXPECT_LE(monitors[i - 1].find("index")->as_double(), monitors[i].find("index")->as_double());

    // The exact key order is asserted, so the document's object keeps insertion order and a
    // reordering breaks this test.
    std::vector<std::string> keys;
    for (const auto& [k, _] : doc.as_object())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"generatedAt", "app", "fingerprint", "monitors", "hotkeys", "autoRestore",
                                              "counts", "autoUpdate"}));
    EXPECT_EQ(doc.find("app")->find("webview")->as_string(), "131.0.2903.86");
    // The fingerprint is 16 characters long.
    EXPECT_EQ(doc.find("fingerprint")->as_string().size(), 16u);
}

TEST_F(DiagDesk, TargetsOfOneDevicePathAreMergedAndBufferRetriesEnd) {
    // Three targets remain, and only one of them lies on the CTS2701 device path. It carries
    // technology 10 and a GDI name, so the merge kept the active twin.
    auto targets = updates::read_display_targets();
    ASSERT_EQ(targets.size(), 3u);
    std::size_t on_path = 0;
    for (const auto& t : targets)
        if (t.devicePath.find("CTS2701") != std::string::npos) {
            ++on_path;
            EXPECT_EQ(t.technology, 10);
            EXPECT_FALSE(t.gdiName.empty());
        }
    EXPECT_EQ(on_path, 1u);
    struct Row {
        int insufficient;
        std::size_t targets;
    };
    // Code 122 is scripted for a given number of buffer queries. After three such answers the read
    // still returns all three targets; after four it gives up and returns none, so the retries are
    // bounded.
    for (Row r : {Row{3, 3u}, Row{4, 0u}}) {
        auto patched = platform::sim::patch_world(args_of(fmt::format(
            R"({{"deskFaults": [{{"op": "queryDisplayConfig", "code": 122, "times": {}}}]}})", r.insufficient)));
        ASSERT_TRUE(patched) << patched.error();
        EXPECT_EQ(updates::read_display_targets().size(), r.targets) << r.insufficient;
    }
}

TEST_F(DiagDesk, TextIsAnonymisedLines) {
    Answer answer = call("diag_text");
    ASSERT_TRUE(answer.ok) << answer.json;
    const std::string text = args_of(answer.json).as_string();
    // Only the minute is asserted, because the automatic clock may have moved the seconds.
    EXPECT_TRUE(text.starts_with("Tessaly diagnostics (2026-03-01T08:15:")) << text;
    EXPECT_NE(text.find(", HDMI, "), std::string::npos) << text;
    EXPECT_NE(text.find("HDR on; DDC/CI yes (brightness 70%); position 1920,0; DDC/CI input source readable "
                        "(code 0x0F, DisplayPort 1)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(", internal, 1920x1200 @ 59.94 Hz"), std::string::npos) << text;
    EXPECT_NE(text.find("[off]"), std::string::npos) << text;
    // The lines are joined with no trailing newline, so lines_of gives no empty last line.
    EXPECT_FALSE(text.ends_with("\n"));
}

// A document made by hand, so that each line of the text can be stated.
Diagnostics sample() {
    // The last app field, false, shows as "installed" in the App line; the GPU, hotkey, restore
    // and settings parts stay empty.
    Diagnostics d;
    d.generatedAt = "2026-03-01T08:15:02Z";
    d.app = {"1.14.0", "33", "Windows 11 23H2 (build 22631)", "131.0.2903.86", false};
    d.fingerprint = "0123456789abcdef";
    // An autoUpdate object with only enabled false gives the "off" update line.
    d.autoUpdate = json::Value(json::Object{{"enabled", false}});
    return d;
}

// The GPU is left empty and the scale unset, so the second line shows "GPU unknown" and "DPI
// unknown".
DiagMonitor monitor(std::uint32_t index, double refresh) {
    DiagMonitor m;
    m.index = index;
    m.name = "Screen";
    m.stableId = "CTS2701#UID1";
    m.gdi = "\\\\.\\DISPLAY1";
    m.active = true;
    m.width = 1920;
    m.height = 1080;
    m.refresh = refresh;
    m.bitsPerPixel = 32;
    m.connection = "hdmi";
    return m;
}

// Splits on '\n' and keeps empty pieces. The piece after the last newline is always pushed, so
// text ending in '\n' gives a trailing empty string, and substr with npos takes the rest.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        auto end = text.find('\n', pos);
        out.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
        if (end == std::string::npos) return out;
        pos = end + 1;
    }
}

class DiagText : public ShellWorld {};

// With no monitors, the topology line reads 0 on and 0 off, and the hotkey line follows it
// directly.
TEST_F(DiagText, NoMonitorsAndNothingElse) {
    EXPECT_EQ(lines_of(updates::diagnostics_text(sample())),
              (std::vector<std::string>{
                  "Tessaly diagnostics (2026-03-01T08:15:02Z)",
                  "App: 1.14.0 (build 33) installed, Windows 11 23H2 (build 22631), WebView2 131.0.2903.86",
                  "Topology: 0123456789abcdef \u2014 0 monitor(s) on, 0 off",
                  "Hotkeys: 0 bound, 0 not working",
                  "Auto-restore on monitor change: off; app position memory: off; restore last layout at startup: "
                  "off; profiles applied automatically: 0 (0 for this topology)",
                  "Last automatic restore: none since start",
                  "Settings: 0 window profile(s), 0 display profile(s), 0 trigger(s)",
                  "Automatic update installation: off",
              }));
}

TEST_F(DiagText, MonitorLines) {
    struct Row {
        double refresh;
        const char* shown;
    };
    // Refresh is shown with at most two decimals and no trailing zeros: 59.999 rounds to 60.00 and
    // shows as "60", 143.856 shows as "143.86", and NaN shows as "?". Index 4 is the single
    // monitor's second line.
    for (Row r : {Row{59.999, "60"}, Row{59.94, "59.94"}, Row{60.0, "60"}, Row{143.856, "143.86"},
                  Row{std::numeric_limits<double>::quiet_NaN(), "?"}}) {
        Diagnostics d = sample();
        d.monitors.push_back(monitor(1, r.refresh));
        EXPECT_EQ(lines_of(updates::diagnostics_text(d))[4],
                  fmt::format("   GPU unknown, HDMI, 1920x1080 @ {} Hz, 32 bpp, 0\u00B0, DPI unknown", r.shown));
    }
    Diagnostics d = sample();
    // Monitor a covers primary, a GPU name, a recommended scale, HDR supported but off, DDC
    // without brightness, and input 15 shown as 0x0F. Its embeddedDisplayPort connection prints as
    // "internal (eDP)".
    DiagMonitor a = monitor(1, 60);
    a.primary = true;
    a.gpu = "Contoso Graphics";
    a.scalePct = 125;
    a.scaleRecommended = 150;
    a.hdrSupported = true;
    a.ddc = true;
    a.input = 15;
    a.connection = "embeddedDisplayPort";
    // Monitor b is off with no GDI name, so its header stops after the id. An unknown connection
    // word prints as "unknown", and a scale with no recommendation prints alone.
    DiagMonitor b = monitor(2, 60);
    b.active = false;
    b.gdi = "";
    b.ddc = true;
    b.brightness = 40;
    b.scalePct = 100;
    b.connection = "somethingNew";
    // Monitor c is both primary and off, so both marks share one bracket, and its GDI name still
    // shows.
    DiagMonitor c = monitor(3, 60);
    c.ddc = true;
    c.brightness = 55;
    c.primary = true;
    c.active = false;
    d.monitors = {a, b, c};
    const auto lines = lines_of(updates::diagnostics_text(d));
    // Only active monitors count as on: a is on, b and c are off.
    EXPECT_EQ(lines[2], "Topology: 0123456789abcdef \u2014 1 monitor(s) on, 2 off");
    EXPECT_EQ(lines[3], "1. Screen [primary] \u2014 id CTS2701#UID1, \\\\.\\DISPLAY1");
    EXPECT_EQ(lines[4], "   Contoso Graphics, internal (eDP), 1920x1080 @ 60 Hz, 32 bpp, 0\u00B0, DPI 125% (recommended 150%)");
    EXPECT_EQ(lines[5], "   HDR supported, off; DDC/CI yes; position 0,0; DDC/CI input source readable (code 0x0F, DisplayPort 1)");
    EXPECT_EQ(lines[6], "2. Screen [off] \u2014 id CTS2701#UID1");
    EXPECT_EQ(lines[7], "   GPU unknown, unknown, 1920x1080 @ 60 Hz, 32 bpp, 0\u00B0, DPI 100%");
    EXPECT_EQ(lines[8], "   HDR not supported; DDC/CI yes (brightness 40%); position 0,0; DDC/CI input source no");
    EXPECT_EQ(lines[9], "3. Screen [primary, off] \u2014 id CTS2701#UID1, \\\\.\\DISPLAY1");
}

TEST_F(DiagText, HotkeyLines) {
    Diagnostics d = sample();
    using automation::HotkeyStatus;
    // Of seven hotkeys, only the "ok" one is left out of the list, so 6 are not working. The
    // profile's and scene's names are replaced by "…", while the input and action names print as
    // given.
    d.hotkeys.push_back({"action", "identifyMonitors", "Ctrl+Alt+I", "ok", {}, {}, {}});
    d.hotkeys.push_back({"profile", "Work", "Ctrl+1", "inUse", {}, {}, {}});
    d.hotkeys.push_back({"input", "HDMI", "Ctrl+2", "duplicate", "scene", "Movie", {}});
    d.hotkeys.push_back({"scene", "Movie", "Ctrl+3", "failed", {}, {}, "Access is denied."});
    d.hotkeys.push_back({"action", "x", "", "invalid", {}, {}, {}});
    d.hotkeys.push_back({"action", "y", "Ctrl+4", "inactive", {}, {}, {}});
    // A duplicate with no other owner recorded ends the line with "also assigned to " and nothing
    // after it.
    d.hotkeys.push_back({"action", "z", "Ctrl+5", "duplicate", {}, {}, {}});
    auto lines = lines_of(updates::diagnostics_text(d));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 10),
              (std::vector<std::string>{
                  "Hotkeys: 7 bound, 6 not working",
                  " - window profile \"\u2026\" [Ctrl+1]: in use by another program (or reserved by Windows)",
                  " - input source hotkey (HDMI) [Ctrl+2]: also assigned to scene hotkey (Movie)",
                  " - scene hotkey (Movie) [Ctrl+3]: could not be registered: Access is denied.",
                  " - x []: not a valid key combination",
                  " - y [Ctrl+4]: not active (free now; re-registered on the next change)",
                  " - z [Ctrl+5]: also assigned to ",
              }));
    d.hotkeys.assign(25, HotkeyStatus{"action", "a", "Ctrl+A", "inUse", {}, {}, {}});
    lines = lines_of(updates::diagnostics_text(d));
    EXPECT_EQ(lines[3], "Hotkeys: 25 bound, 25 not working");
    EXPECT_EQ(lines[23], " - a [Ctrl+A]: in use by another program (or reserved by Windows)");
    EXPECT_EQ(lines[24], " - \u2026 5 more");
    EXPECT_TRUE(lines[25].starts_with("Auto-restore on monitor change:"));
}

TEST_F(DiagText, RestoreAndUpdateLines) {
    Diagnostics d = sample();
    // The fields are time, kind, profile, then a flag and the four counts. The profile name prints
    // as "…".
    updates::RestoreEvent topo{"2026-03-01T08:00:00Z", "topology", "Desk", true, 3, 1, 0, 2, ""};
    d.autoRestore.lastAuto = topo;
    d.autoRestore.lastAny = topo;
    auto lines = lines_of(updates::diagnostics_text(d));
    EXPECT_EQ(lines[5], "Last automatic restore: 2026-03-01T08:00:00Z topology -> profile \"\u2026\": moved 3, "
                        "launched 1, skipped 0, missing 2");
    // When the last restore of any kind is the automatic one, no separate "Last restore" line
    // appears, so Settings follows directly.
    EXPECT_TRUE(lines[6].starts_with("Settings:"));
    d.autoRestore.lastAny = updates::RestoreEvent{"2026-03-01T09:00:00Z", "ui", "Desk", false, 0, 0, 0, 0, "boom"};
    lines = lines_of(updates::diagnostics_text(d));
    EXPECT_EQ(lines[6], "Last restore: 2026-03-01T09:00:00Z ui -> profile \"\u2026\": failed: boom");
    // The topologyNone kind prints a fixed sentence after the time, with no profile or counts.
    EXPECT_EQ(updates::restore_event_line({"T", "topologyNone", "", true, 0, 0, 0, 0, ""}),
              "T monitor change, nothing set up to restore for it");

    struct Row {
        const char* status;
        const char* line;
    };
    // Each optional part prints only when set: defer as "(waiting: …)", gate as "(not started:
    // …)", and the skipped version. Failures print when a last error exists, even with 0 failures.
    // An unsupported copy prints only the in-place notice, whatever its phase, and missing fields
    // act as empty.
    const Row rows[] = {
        {R"({"enabled":false,"supported":true,"phase":"ready"})", "Automatic update installation: off"},
        {R"({"enabled":true,"supported":false,"phase":"ready"})",
         "Automatic update installation: on (this copy cannot install in place)"},
        {R"({"enabled":true,"supported":true,"phase":"idle","version":"","defer":"","gate":"","skipVersion":"",)"
         R"("failures":0,"maxFailures":3,"lastError":""})",
         "Automatic update installation: on, idle"},
        {R"({"enabled":true,"supported":true,"phase":"ready","version":"1.15.0","defer":"active","gate":"skipped",)"
         R"("skipVersion":"1.15.0","failures":2,"maxFailures":3,"lastError":"bad signature"})",
         "Automatic update installation: on, ready 1.15.0 (waiting: active) (not started: skipped); skipped version "
         "1.15.0; failures 2/3, last error: bad signature"},
        {R"({"enabled":true,"supported":true,"phase":"idle","failures":0,"maxFailures":3,"lastError":"x"})",
         "Automatic update installation: on, idle; failures 0/3, last error: x"},
    };
    for (const Row& r : rows) {
        d.autoUpdate = args_of(r.status);
        EXPECT_EQ(lines_of(updates::diagnostics_text(d)).back(), r.line) << r.status;
    }
}

TEST_F(DiagText, CutAtTheLimit) {
    Diagnostics d = sample();
    // count_scalars counts code points, so the "—" and "…" count as one each against the 3800
    // limit.
    const std::size_t base = count_scalars(updates::diagnostics_text(d));
    // The fingerprint stands on a line of its own; lengthening it moves the total one character at a time.
    for (std::size_t total : {std::size_t{3799}, std::size_t{3800}, std::size_t{3801}, std::size_t{5000}}) {
        Diagnostics long_one = d;
        // Worked example: a total of 3801 adds 3801 - base 'f's. The text is cut to 3800 code
        // points ending in "…", while exactly 3800 stays whole with no ellipsis.
        long_one.fingerprint = d.fingerprint + std::string(total - base, 'f');
        const std::string text = updates::diagnostics_text(long_one);
        EXPECT_EQ(count_scalars(text), std::min<std::size_t>(total, 3800)) << total;
        EXPECT_EQ(text.ends_with("\u2026"), total > 3800) << total;
    }
}

// The document and the text tell what the updates unit holds: its install kind and the automatic
// update's phase, not what the settings alone would suggest.
TEST_F(DiagDesk, AutomaticUpdateAndInstallKindComeFromTheUpdatesUnit) {
    // Both settings are on, and the runtime phase, version and defer are set under the runtime's
    // own mutex, which is what the status reads.
    app->state->settings.updates.autoCheck = true;
    app->state->settings.updates.autoInstall = true;
    {
        std::lock_guard lock(app->updates->runtime.mutex);
        app->updates->runtime.phase = updates::AutoPhase::ready;
        app->updates->runtime.version = "1.15.0";
        app->updates->runtime.defer = updates::DeferWord::active;
    }
    struct Row {
        bool portable;
        const char* kind;
        const char* line;
    };
    const Row rows[] = {
        {false, "installed", "Automatic update installation: on, ready 1.15.0 (waiting: active)"},
        {true, "portable", "Automatic update installation: on (this copy cannot install in place)"},
    };
    for (const Row& r : rows) {
        // The portable callback is swapped between rows. supported follows !portable, and a
        // portable copy prints the in-place notice even though the phase is ready.
        app->updates->portable = [p = r.portable] { return p; };
        json::Value doc = args_of(call("diag_get").json);
        EXPECT_EQ(doc.find("app")->find("portable")->as_bool(), r.portable);
        const json::Value* status = doc.find("autoUpdate");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->find("supported")->as_bool(), !r.portable);
        EXPECT_EQ(status->find("phase")->as_string(), "ready");
        EXPECT_EQ(status->find("version")->as_string(), "1.15.0");
        const std::string text = args_of(call("diag_text").json).as_string();
        const auto lines = lines_of(text);
        EXPECT_EQ(lines.back(), r.line) << text;
        EXPECT_TRUE(lines[1].starts_with(std::string("App: 1.14.0 (build 33) ") + r.kind)) << lines[1];
    }
}

}  // namespace
}  // namespace corvane::test
