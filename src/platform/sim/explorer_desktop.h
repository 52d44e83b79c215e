// The simulated Explorer desktop: the items it shows with their positions (in the client coordinates of
// its list view), where that list view sits on screen, its icon spacing and folder flags, whether Explorer
// runs, answers and shows the icons, and the batches of moves it was asked for. World part
// "explorerDesktop":
//   {"running": true, "iconsShown": true, "folderView2": true, "listView": true,
//    "viewX": 0, "viewY": 0, "originX": 0, "originY": 0, "spacingX": 76, "spacingY": 100,
//    "autoArrange": false, "snapToGrid": false, "hung": false, "generatedItems": 0,
//    "items": [{"parsingName": "C:\\Users\\ann\\Desktop\\a.txt", "displayName": "a", "x": 10, "y": 10,
//               "badName": false}],
//    "errorInfo": {"findWindowSW": "The desktop window is gone"}, "moves": []}
// An item without "displayName" has no normal name, one without "x"/"y" no position; "generatedItems"
// adds that many plain items after the listed ones. Failures of single calls come from "deskFaults" with
// the call names (createShellWindows, findWindowSW, ..., selectAndPositionItems); "errorInfo" is the
// description a failing call leaves for GetErrorInfo.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "platform/geometry.h"
#include "result.h"

namespace corvane::platform::sim {

struct DeskDesktopItem {
    std::string parsingName;
    std::optional<std::string> displayName;
    std::optional<PointL> position;
    bool badName = false;  // the parsing name comes back as ill-formed UTF-16
    bool operator==(const DeskDesktopItem&) const = default;
};

struct DeskIconMove {
    std::string key;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const DeskIconMove&) const = default;
};

struct DeskExplorer {
    bool running = true;
    bool iconsShown = true;
    bool folderView2 = true;
    bool listView = true;  // the view window has its "SysListView32" child
    std::int32_t viewX = 0, viewY = 0;      // screen position of the view window's client origin
    std::int32_t originX = 0, originY = 0;  // screen position of the list view's client origin
    std::int32_t spacingX = 76, spacingY = 100;
    bool autoArrange = false;
    bool snapToGrid = false;
    bool hung = false;  // every call waits until this is cleared
    std::uint32_t generation = 0;  // counts restarts: objects of an earlier one are disconnected
    std::vector<DeskDesktopItem> items;
    std::map<std::string, std::string> errorInfo;
    std::vector<std::vector<DeskIconMove>> moves;  // SelectAndPositionItems batches as received
    // Stands for the content above: the hash of what a world file gave, then a new value with every change
    // (touch_explorer). The desk is compared after every call to see whether it must be kept, and a
    // desktop of thousands of items is not compared item by item.
    std::uint64_t revision = 0;
    bool operator==(const DeskExplorer& other) const { return revision == other.revision; }
};

// Marks the Explorer desktop changed.
void touch_explorer(DeskExplorer& explorer);

[[nodiscard]] Result<DeskExplorer> read_explorer_desktop(const json::Value& v);
json::Value explorer_desktop_value(const DeskExplorer& explorer);

// The view window and list view handles the simulated Explorer hands out.
inline constexpr std::int64_t kExplorerViewWindow = 0x0001'0010;
inline constexpr std::int64_t kExplorerListView = 0x0001'0012;

// Sets or clears the hang and wakes the calls that wait on it (in-process tests).
void set_explorer_hung(bool hung);
// Explorer ends and starts again: objects and item ID lists given out before are disconnected.
void restart_explorer();
// Interface pointers, item ID lists and texts of the Explorer desktop this process still holds.
std::size_t explorer_handles_in_use();

// Adds GET /desk/explorer and POST /desk/explorer/drag {key, x, y}, /desk/explorer/hang {hung},
// /desk/explorer/restart.
void add_explorer_control_routes();

}  // namespace corvane::platform::sim
