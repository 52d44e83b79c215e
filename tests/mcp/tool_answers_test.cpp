/*
 * Checks the MCP tool answer builders. Each builder returns a ToolSuccess with a sentence for the
 * user and a structured JSON value. The both() helper flattens each answer into "text | json" with
 * the object keys sorted, so one string comparison pins both parts. Read tools and action tools
 * each get a table of rows.
 */
#include <gtest/gtest.h>

#include "json/writer.h"
#include "mcp/tool_answers.h"

namespace corvane::mcp {
namespace {

// Works on a copy of the structured value, so sorting never touches the row under test. Sorting
// the keys makes the comparison independent of the order in which the builder inserted them. That
// is why every expected JSON below lists its keys alphabetically.
std::string both(const ToolSuccess& s) {
    json::Value v = s.structured;
    sort_object_keys(v);
    return s.text + " | " + json::to_compact(v);
}

// Read tools: list_monitors, list_profiles, get_status and the monitor inputs answer, each with
// empty and filled input.
TEST(McpToolAnswers, ReadTools) {
    struct Row {
        std::string name;
        ToolSuccess answer;
        std::string want;
    };
    // Judging by the expected output, the fields run: number, name, width, height, x, y, scale,
    // refresh Hz, orientation, primary, brightness supported and current brightness. A scale of
    // 1.25 becomes "125%" in the text and scalePercent 125 in the JSON.
    const MonitorRow known{1, "Contoso 27Q", 2560, 1440, 0, 0, 1.25, 60, 0, true, true, 70u};
    // The scale of 1.006 gives 100.6, which is rounded to 101. Brightness is supported but unread
    // (nullopt), so the text says "brightness adjustable" and the JSON has brightness null.
    const MonitorRow silent{2, "Side", 1920, 1080, 2560, 0, 1.006, 75, 90, false, true, std::nullopt};
    // A negative x (-3840) is kept as is. With DDC/CI brightness unsupported, the text says "not
    // adjustable (no DDC/CI)".
    const MonitorRow no_ddc{3, "TV", 3840, 2160, -3840, 0, 1.5, 30, 0, false, false, std::nullopt};
    // An empty list gives "(none)" for each profile kind, and an empty hotkey is left out of the
    // text. By the expected JSON, the LastRestoreRow fields are time, source, profile, ok, moved,
    // launched, skipped, missing and error. A failed restore shows "failed: <error>" instead of
    // the counts, but its JSON still carries them. An input code such as 0x11 is written in hex in
    // the text and as 17 in the JSON. A monitor that did not answer gets nulls for its input
    // fields.
    const std::vector<Row> rows = {
        {"no monitors", list_monitors_answer({}), "No monitors detected. | {\"monitors\":[]}"},
        {"three kinds of brightness", list_monitors_answer({known, silent, no_ddc}),
         "3 monitor(s):\n1. Contoso 27Q \u2014 2560x1440 @ 60 Hz, 125%, primary, brightness 70%\n"
         "2. Side \u2014 1920x1080 @ 75 Hz, 101%, secondary, brightness adjustable\n"
         "3. TV \u2014 3840x2160 @ 30 Hz, 150%, secondary, brightness not adjustable (no DDC/CI) | "
         "{\"monitors\":[{\"brightness\":70,\"brightnessSupported\":true,\"height\":1440,\"name\":\"Contoso 27Q\",\"number\":1,"
         "\"orientation\":0,\"primary\":true,\"refreshHz\":60,\"scalePercent\":125,\"width\":2560,\"x\":0,\"y\":0},"
         "{\"brightness\":null,\"brightnessSupported\":true,\"height\":1080,\"name\":\"Side\",\"number\":2,\"orientation\":90,"
         "\"primary\":false,\"refreshHz\":75,\"scalePercent\":101,\"width\":1920,\"x\":2560,\"y\":0},"
         "{\"brightness\":null,\"brightnessSupported\":false,\"height\":2160,\"name\":\"TV\",\"number\":3,\"orientation\":0,"
         "\"primary\":false,\"refreshHz\":30,\"scalePercent\":150,\"width\":3840,\"x\":-3840,\"y\":0}]}"},
        {"nothing saved", list_profiles_answer({}, {}, json::Array{}),
         "Window profiles: (none)\nDisplay profiles: (none)\nScenes: (none) | "
         "{\"displayProfiles\":[],\"scenes\":[],\"windowProfiles\":[]}"},
        {"profiles with and without hotkeys, a scene",
         list_profiles_answer({{"Work", "Ctrl+Alt+1"}, {"Play", ""}}, {{"Desk", ""}},
                              json::Array{json::Object{{"id", "s1"}, {"name", "Evening"}, {"hotkey", ""},
                                                       {"parts", json::Array{"display", "windows"}}}}),
         "Window profiles: \"Work\" (Ctrl+Alt+1), \"Play\"\nDisplay profiles: \"Desk\"\nScenes: \"Evening\" | "
         "{\"displayProfiles\":[{\"hotkey\":\"\",\"name\":\"Desk\"}],\"scenes\":[{\"hotkey\":\"\",\"name\":\"Evening\","
         "\"parts\":[\"display\",\"windows\"]}],\"windowProfiles\":[{\"hotkey\":\"Ctrl+Alt+1\",\"name\":\"Work\"},"
         "{\"hotkey\":\"\",\"name\":\"Play\"}]}"},
        {"right after start", get_status_answer("1.14.0", std::nullopt, false, false),
         "Tessaly 1.14.0. No window profile has been restored since Tessaly started. Nothing to undo. | "
         "{\"displayChangePending\":false,\"lastRestore\":null,\"undoAvailable\":false,\"version\":\"1.14.0\"}"},
        {"a restore, undo and a pending change",
         get_status_answer("1.14.0", LastRestoreRow{"2026-03-02T09:00:00Z", "hotkey", "Work", true, 3, 1, 2, 1, ""}, true, true),
         "Tessaly 1.14.0. Last restore: \"Work\" (hotkey, 2026-03-02T09:00:00Z): moved 3, launched 1, skipped 2, not "
         "running 1. It can be undone (undo_last_restore). A display change is waiting for the user to click Keep in "
         "Tessaly. | {\"displayChangePending\":true,\"lastRestore\":{\"error\":\"\",\"launched\":1,\"missing\":1,\"moved\":3,"
         "\"ok\":true,\"profile\":\"Work\",\"skipped\":2,\"source\":\"hotkey\",\"time\":\"2026-03-02T09:00:00Z\"},"
         "\"undoAvailable\":true,\"version\":\"1.14.0\"}"},
        {"a failed restore",
         get_status_answer("1.14.0", LastRestoreRow{"2026-03-02T09:00:00Z", "mcp", "Gone", false, 0, 0, 0, 0, "Profile not found"}, false, false),
         "Tessaly 1.14.0. Last restore: \"Gone\" (mcp, 2026-03-02T09:00:00Z) failed: Profile not found Nothing to undo. | "
         "{\"displayChangePending\":false,\"lastRestore\":{\"error\":\"Profile not found\",\"launched\":0,\"missing\":0,"
         "\"moved\":0,\"ok\":false,\"profile\":\"Gone\",\"skipped\":0,\"source\":\"mcp\",\"time\":\"2026-03-02T09:00:00Z\"},"
         "\"undoAvailable\":false,\"version\":\"1.14.0\"}"},
        {"inputs: a favourite, a plain code, a silent monitor",
         monitor_inputs_answer({{1, "A", 0x11u, "HDMI 1", "Laptop"}, {2, "B", 0x11u, "HDMI 1", std::nullopt},
                                {3, "C", std::nullopt, std::nullopt, std::nullopt}}),
         "Current inputs:\n1. A \u2014 HDMI 1 (0x11, favorite \"Laptop\")\n2. B \u2014 HDMI 1 (0x11)\n"
         "3. C \u2014 input unknown (the monitor did not answer over DDC/CI) | {\"monitors\":[{\"favorite\":\"Laptop\",\"input\":17,"
         "\"inputName\":\"HDMI 1\",\"name\":\"A\",\"number\":1},{\"favorite\":null,\"input\":17,\"inputName\":\"HDMI 1\","
         "\"name\":\"B\",\"number\":2},{\"favorite\":null,\"input\":null,\"inputName\":null,\"name\":\"C\",\"number\":3}]}"},
        {"inputs without monitors", monitor_inputs_answer({}), "No monitors detected. | {\"monitors\":[]}"},
    };
    // The row name is printed with any mismatch, so a failure points to its case.
    for (const Row& r : rows)
        EXPECT_EQ(both(r.answer), r.want) << r.name;
}

// Action tools: restores, display changes, undo, moving a window, brightness, input switching and
// scenes.
TEST(McpToolAnswers, ActionTools) {
    struct Row {
        std::string name;
        ToolSuccess answer;
        std::string want;
    };
    // Judging by the JSON, the window profile answer takes moved, launched, skipped and missing.
    // Counts of zero are left out of the sentence, so the first row reads only "moved 3". The
    // brightness answer takes value, changed and tried: when changed is below tried, the text adds
    // "1 of 2" and a note on DDC/CI. The input answer takes monitor, value, previous and name, so
    // 0x0F and 0x11 come out as 15 and 17. A scene with nullopt seconds gets confirmSeconds null
    // and no Keep sentence.
    const std::vector<Row> rows = {
        {"restore, all in place", window_profile_answer(3, 0, 0, 0),
         "Window profile applied: moved 3 window(s). Use undo_last_restore to put the windows back. | "
         "{\"launched\":0,\"missing\":0,\"moved\":3,\"skipped\":0}"},
        {"restore with skipped and missing", window_profile_answer(1, 0, 2, 4),
         "Window profile applied: moved 1 window(s), 2 already in place or skipped, 4 app(s) not running (programs are "
         "never started over MCP). Use undo_last_restore to put the windows back. | "
         "{\"launched\":0,\"missing\":4,\"moved\":1,\"skipped\":2}"},
        {"display apply with its time", display_profile_answer(20),
         "Display profile applied. Tessaly is asking the user to keep it: unless they click Keep within 20 seconds, the "
         "previous display settings come back automatically. | "
         "{\"applied\":true,\"confirmSeconds\":20,\"revertsAutomatically\":true}"},
        {"undo", undo_answer(5), "Put back 5 window(s). | {\"restoredWindows\":5}"},
        {"move with the program's name", move_window_answer(2, std::string("notepad.exe")),
         "Moved the active window (notepad.exe) to monitor 2. | {\"app\":\"notepad.exe\",\"monitor\":2}"},
        {"move without it", move_window_answer(1, std::nullopt),
         "Moved the active window to monitor 1. | {\"app\":null,\"monitor\":1}"},
        {"1 of 2 brightness", brightness_answer(40, 1, 2),
         "Brightness set to 40% on 1 of 2 monitor(s); the others do not support DDC/CI brightness. | "
         "{\"changed\":1,\"tried\":2,\"value\":40}"},
        {"2 of 2 brightness", brightness_answer(40, 2, 2), "Brightness set to 40% on 2 monitor(s). | {\"changed\":2,\"tried\":2,\"value\":40}"},
        {"input sent", input_answer(2, 0x0F, 0x11u, "DisplayPort 1"),
         "Sent input DisplayPort 1 to monitor 2. The monitor does not confirm the switch; if this PC's picture "
         "disappeared, the monitor is now showing another device. | {\"monitor\":2,\"previous\":17,\"sent\":true,\"value\":15}"},
        {"scene", scene_answer(3, std::nullopt), "Scene applied (3 step(s)). | {\"applied\":true,\"confirmSeconds\":null,\"steps\":3}"},
        {"scene with a display change", scene_answer(4, 15u),
         "Scene applied (4 step(s)). Tessaly is asking the user to keep the display change: unless they click Keep "
         "within 15 seconds, the previous display settings come back. | {\"applied\":true,\"confirmSeconds\":15,\"steps\":4}"},
    };
    // Same flatten-and-compare loop as the read tools. Each row's name labels its failure.
    for (const Row& r : rows)
        EXPECT_EQ(both(r.answer), r.want) << r.name;
}

}  // namespace
}  // namespace corvane::mcp
