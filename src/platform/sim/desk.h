// The simulated desk: graphics adapters, the monitors on their outputs (connected or not, switched on or
// off), and the top-level windows of all programs in z-order. The display and window calls of the
// simulated platform read and change it; tests state it as the "adapters", "monitors", "windows",
// "foreground", "deskFaults" and "desk" parts of a world file and change it at run time (plugging and
// unplugging monitors, opening windows, injecting failures).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "platform/clock.h"
#include "platform/credentials.h"
#include "platform/geometry.h"
#include "platform/monitors.h"
#include "platform/sim/explorer_desktop.h"
#include "result.h"

namespace corvane::platform::sim {

struct DeskAdapter {
    std::string name = "Simulated Graphics Adapter";  // what EnumDisplayDevicesW calls it
    std::uint32_t luid = 0x1000;                      // low part of the adapter LUID (high part 0)
    std::uint32_t sources = 4;                        // outputs it can drive at the same time
    bool operator==(const DeskAdapter&) const = default;
};

// A display mode as the device lists it (landscape: width not below height for the usual panels).
struct DeskMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshHz = 60;
    std::uint32_t bitsPerPixel = 32;
    // Listed with DM_INTERLACED in dmDisplayFlags; devices often offer a mode in both variants.
    bool interlaced = false;
    bool operator==(const DeskMode&) const = default;
};

// DPI scaling steps of a display source, as percentages of the step table 100, 125, ... 500; the lowest
// step is always 100.
struct DeskDpi {
    std::uint32_t recommended = 100;
    std::uint32_t current = 100;
    std::uint32_t highest = 100;
    bool operator==(const DeskDpi&) const = default;
};

struct DeskHdr {
    bool supported = false;
    bool enabled = false;
    bool forceDisabled = false;
    bool operator==(const DeskHdr&) const = default;
};

// The taskbar (or any other bar that takes room off the work area) of one monitor.
struct DeskTaskbar {
    std::string edge = "bottom";  // "bottom", "top", "left" or "right"
    std::uint32_t thickness = 48;
    bool operator==(const DeskTaskbar&) const = default;
};

// A strip an app bar reserves along one edge of a monitor (SHAppBarMessage ABM_SETPOS), taken off the
// work area like the taskbar. The shell keeps it until ABM_REMOVE, also when the bar's window is gone.
struct DeskAppBarSpace {
    Hwnd hwnd = 0;
    std::string edge = "bottom";  // "bottom", "top", "left" or "right"
    std::uint32_t thickness = 0;
    bool operator==(const DeskAppBarSpace&) const = default;
};

// A window registered with the shell as an app bar (ABM_NEW) and the message its notifications come as.
struct DeskAppBar {
    Hwnd hwnd = 0;
    std::uint32_t callbackMessage = 0;
    bool operator==(const DeskAppBar&) const = default;
};

// The brightness a physical monitor reports over DDC/CI.
struct DeskBrightness {
    std::uint32_t min = 0;
    std::uint32_t current = 50;
    std::uint32_t max = 100;
    bool operator==(const DeskBrightness&) const = default;
};

// One physical monitor behind a display, as the Monitor Configuration calls see it. A brightness or
// capabilities string that is none does not answer; nor does a VCP code (two upper-case hexadecimal
// digits) missing from `vcp`. Accepted writes change `brightness.current` and a listed code's current
// value. Every exchange takes `latencyMs` on the platform clock (the capabilities request `capsLatencyMs`).
struct DeskPhysical {
    bool null = false;  // GetPhysicalMonitorsFromHMONITOR gives a null handle for it
    std::optional<DeskBrightness> brightness;
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> vcp;  // code -> (current, maximum)
    std::optional<std::string> caps;
    bool acceptsWrites = true;
    std::int64_t latencyMs = 0;
    std::int64_t capsLatencyMs = 0;
    bool operator==(const DeskPhysical&) const = default;
};

// The DDC/CI side of a display: its physical monitors, and the count the count call reports instead of
// their number (none: their number).
struct DeskDdc {
    std::optional<std::uint32_t> count;
    std::vector<DeskPhysical> physical;
    bool operator==(const DeskDdc&) const = default;
};

// One output of an adapter (a display target) with the monitor connected to it.
struct DeskMonitor {
    std::uint32_t adapter = 0;  // index into the adapters
    std::uint32_t target = 0;   // target id on that adapter
    std::uint32_t source = 0;   // source id that drives it while switched on
    std::string gdiName;        // GDI name of its source; empty: \\.\DISPLAY<n> by adapter and source
    std::string edidName;
    std::string devicePath;
    std::uint32_t outputTechnology = 10;  // DisplayPort
    bool connected = true;                // plugged in (the target is available)
    bool active = true;                   // switched on, part of the desktop
    bool primary = false;
    // Desktop rectangle while switched on; the size is the current mode as the desktop shows it
    // (turned for a portrait orientation).
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::uint32_t refreshHz = 60;
    // The exact refresh rate of the path as numerator / denominator; 0 / 0 means refreshHz / 1.
    std::uint32_t refreshNumerator = 0;
    std::uint32_t refreshDenominator = 0;
    std::uint32_t bitsPerPixel = 32;
    std::uint32_t orientation = 0;  // degrees: 0, 90, 180 or 270
    // dmDisplayOrientation as the driver reports it for the current mode in place of orientation / 90:
    // some report values above 3. A change of the orientation ends it.
    std::optional<std::uint32_t> reportedOrientation;
    std::vector<DeskMode> modes;    // what the device offers, in listing order
    std::optional<DeskMode> preferred;
    std::uint32_t scaling = 128;  // DISPLAYCONFIG_SCALING of the path
    // Scaling steps; none when Windows does not answer the request for them.
    std::optional<DeskDpi> dpi;
    // The raw steps packet (lowest, current, highest relative to the recommended step), to describe what
    // `dpi` cannot: inconsistent answers.
    std::optional<std::vector<std::int32_t>> dpiPacket;
    // Effective DPI; 0: 96 times the current scaling step.
    std::uint32_t effectiveDpi = 0;
    DeskHdr hdr;
    std::optional<DeskTaskbar> taskbar;
    std::vector<DeskAppBarSpace> appBars;  // in the order they were reserved
    // The image file the desktop wallpaper shows on this monitor (a Windows path); empty: none.
    std::string wallpaper;
    std::optional<DeskDdc> ddc;  // none: the display offers no DDC/CI
    bool operator==(const DeskMonitor&) const = default;
};

// How a window moves on its own after it was moved: "offset" shifts and resizes the visible frame by
// (dx, dy, dw, dh); "dpi" scales its size by the ratio of the DPIs when the move took it to a monitor of
// another DPI (as per-monitor aware programs do). `times` moves are followed by a drift; -1: every one.
struct DeskDrift {
    std::string kind = "offset";
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t dw = 0;
    std::int32_t dh = 0;
    std::int64_t afterMs = 100;
    std::int32_t times = 1;
    bool operator==(const DeskDrift&) const = default;
};

struct DeskRetitle {
    MonoTime at{};
    std::string title;
    bool operator==(const DeskRetitle&) const = default;
};

struct DeskBorder {
    std::int32_t left = 7;
    std::int32_t top = 0;
    std::int32_t right = 7;
    std::int32_t bottom = 7;
    bool operator==(const DeskBorder&) const = default;
};

// One top-level window. The desk keeps its windows in z-order, front to back; topmost windows first.
struct DeskWindow {
    Hwnd hwnd = 0;
    std::uint32_t pid = 0;
    std::uint32_t tid = 0;  // 0: derived from the process id
    std::string className;
    std::string title;
    // The visible frame of the restored window (its normal position), in screen coordinates.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 800;
    std::int32_t height = 600;
    DeskBorder border;  // invisible resize borders around the frame
    // "ok", "failed" (the window manager cannot say) or "empty" (it reports a frame of no width).
    std::string frameBounds = "ok";
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool restoreToMaximized = false;  // a minimised window that was maximised before
    bool topmost = false;
    bool toolWindow = false;
    bool appWindow = false;
    Hwnd owner = 0;
    bool cloaked = false;
    bool hung = false;
    bool elevated = false;  // its program runs as administrator: changes from this program are refused
    // Its style bits apart from visible, minimised and maximised; none: a captioned overlapped window
    // (a popup for a tool window).
    std::optional<std::uint32_t> style;
    std::uint32_t dpi = 0;  // GetDpiForWindow; 0: 96
    // The minimise, maximise and close buttons its title bar shows.
    bool minimizeBox = true;
    bool maximizeBox = true;
    bool closeBox = true;
    // Icons: what WM_GETICON answers (small serves ICON_SMALL and ICON_SMALL2) and the class icons.
    std::uint64_t iconSmall = 0;
    std::uint64_t iconBig = 0;
    std::uint64_t classIconSmall = 0;
    std::uint64_t classIcon = 0;
    bool refusesClose = false;  // answers WM_CLOSE without closing (an unsaved-changes prompt)
    // A window of a program on the host (this program): it ends with that process, so a later run on
    // the same sandbox no longer finds it.
    bool hostProcess = false;
    std::optional<DeskDrift> drift;
    std::optional<MonoTime> closeAt;
    std::vector<DeskRetitle> retitles;

    // Run-time state, not in the world file.
    std::optional<RectL> zoomedFrame;  // a maximised window moved without being restored first
    struct PendingDrift {
        MonoTime at{};
        std::int32_t dx = 0, dy = 0, dw = 0, dh = 0;
        bool operator==(const PendingDrift&) const = default;
    };
    std::vector<PendingDrift> pendingDrifts;
    bool operator==(const DeskWindow&) const = default;
};

// An injected failure: the next `times` calls of the operation `op` (all with -1) for `target` (empty:
// any) in `phase` (empty: any) give `code`. Targets are GDI names, EDID names or device paths of
// monitors and window handles (decimal) or class names of windows.
//
// Operations and phases: "getDisplayConfigBufferSizes", "queryDisplayConfig", "setDisplayConfig"
// ("validate", "apply"), "getSourceName", "getTargetName", "getTargetPreferredMode",
// "getAdvancedColorInfo", "setAdvancedColorState", "getDpiScale", "setDpiScale", "enumDisplaySettings"
// ("current", "registry", "list"), "changeDisplaySettings" ("test", "stage", "apply", "commit"),
// "enumDisplayDevices", "getMonitorInfo", "getDpiForMonitor", "getWindowRect", "frameBounds",
// "getWindowPlacement", "setWindowPlacement", "setWindowPos"; for this program's own windows and the
// shell: "registerClass", "createWindow" (target: class name), "setWinEventHook" (phase: the range's first
// event as "0x3"), "wtsRegisterSessionNotification", "captionButtonBounds", "getTitleBarInfo", "appBarNew",
// "createPopupMenu", "trackPopupMenu", "getTimeFormat", "getDateFormat" (the code is the last error);
// screen capture: "getDC",
// "createCompatibleDC", "createCompatibleBitmap", "selectObject", "setStretchBltMode", "stretchBlt",
// "getDIBits" (any code: the call gives 0); the desktop wallpaper object: "coInitializeEx",
// "createDesktopWallpaper", "getMonitorDevicePathCount", "getMonitorDevicePathAt", "getMonitorRect",
// "getWallpaper", "getPosition", "setPosition", "setWallpaper" (code: the HRESULT given; 0 lets the call
// succeed); the DDC/CI calls (the phase of the VCP calls is the code as two upper-case hexadecimal digits)
// "getNumberOfPhysicalMonitors", "getPhysicalMonitors", "destroyPhysicalMonitors", "getMonitorBrightness",
// "setMonitorBrightness", "getVcpFeature", "setVcpFeature", "getCapabilitiesStringLength",
// "capabilitiesRequest"; the input state: "getCursorPos" (the code is the last error).
//
// `delayMs`: the call first takes this long, as a call into a busy process does (the desktop wallpaper
// calls only, which Windows answers from the shell's process). A hanging call is one with a delay longer
// than the test waits: on a virtual clock it returns only when the clock is advanced past it.
struct DeskFault {
    std::string op;
    std::string target;
    std::string phase;
    std::int32_t code = 31;
    std::int32_t times = -1;
    std::int64_t delayMs = 0;
    bool operator==(const DeskFault&) const = default;
};

// One call of the set side of the desktop wallpaper object, as the shell received it.
struct DeskWallpaperCall {
    std::string op;                      // "setPosition" or "setWallpaper"
    std::optional<std::string> monitor;  // setWallpaper: the monitor id given; none: every monitor
    std::string path;                    // setWallpaper: the image file
    std::uint32_t position = 0;          // setPosition: the DESKTOP_WALLPAPER_POSITION value
    std::int32_t result = 0;             // the HRESULT it answered
    bool operator==(const DeskWallpaperCall&) const = default;
};

// The shell's wallpaper service (the images themselves are each monitor's `wallpaper`): the position,
// which is one setting of the whole desktop; the rectangles it reports for some monitors instead of the
// desk's (keyed by any name a fault takes), as while a display change has not reached the shell yet;
// and the log of set calls. World part "wallpaperService":
//   {"position": 4, "rects": {"Fabrikam 24": {"x": 0, "y": 0, "width": 1920, "height": 1080}}, "calls": []}
struct DeskWallpaperService {
    std::uint32_t position = 4;  // DWPOS_FILL
    std::map<std::string, RectL> rects;
    std::vector<DeskWallpaperCall> calls;
    bool operator==(const DeskWallpaperService&) const = default;
};

// The keyboard, mouse buttons and cursor (world file part "input"):
//   {"cursor": {"x": 100, "y": 200}, "keysDown": ["shift", "lbutton", 65]}
// Keys are named "lbutton", "rbutton", "mbutton", "shift", "ctrl", "alt", "lwin", "rwin", or given as
// virtual-key codes 1 to 254.
struct DeskInput {
    PointL cursor;
    std::vector<std::uint32_t> keysDown;  // virtual-key codes, each once, in the order given
    std::optional<RectL> clip;            // where ClipCursor holds the cursor; none: the whole screen
    bool operator==(const DeskInput&) const = default;
};

// Desk-wide behaviour.
struct DeskOptions {
    bool elevated = false;      // this program runs as administrator
    std::int64_t settleMs = 0;  // how long a display change takes to show after SetDisplayConfig
    // The desktop's background colour as 0xRRGGBB (world file: "#rrggbb"). The simulated screen shows the
    // desktop in this colour, wallpaper or not, with the windows on it drawn as rectangles.
    std::uint32_t background = 0x0078D7;
    bool operator==(const DeskOptions&) const = default;
};

// A mode change staged in the registry by ChangeDisplaySettingsExW, waiting for the commit.
struct StagedMode {
    std::optional<std::uint32_t> width, height, refreshHz, bitsPerPixel, orientation;
    std::optional<PointL> position;
    bool primary = false;
    bool operator==(const StagedMode&) const = default;
};

// A physical monitor handle given out by GetPhysicalMonitorsFromHMONITOR.
struct DeskPhysicalHandle {
    Hmonitor hmonitor = 0;
    std::uint32_t adapter = 0;  // the monitor behind it, by its output
    std::uint32_t target = 0;
    std::uint32_t index = 0;  // position among the display's physical monitors
    bool destroyed = false;
    bool operator==(const DeskPhysicalHandle&) const = default;
};

// One DDC/CI call as tests observe it.
struct DdcCall {
    std::string op;  // the fault operation name
    std::string display;
    std::uint64_t handle = 0;
    std::optional<std::uint32_t> physical;
    std::optional<std::uint32_t> vcp;
    std::optional<std::uint32_t> value;
    bool ok = false;
    MonoTime start{};
    MonoTime end{};
    std::string thread;
};

// What the DDC/CI calls did: the call log and the handle counts. Run-time only and never part of the
// comparison of two desks (a call does not change the desk that is kept on disk).
struct DdcRecord {
    std::vector<DdcCall> calls;
    std::uint64_t created = 0;
    std::uint64_t destroyed = 0;
    std::uint64_t usedAfterDestroy = 0;
    std::uint64_t usedAfterEnd = 0;  // used after its HMONITOR ended
    std::uint64_t destroyedTwice = 0;
    bool operator==(const DdcRecord&) const { return true; }
};

struct Desk {
    std::vector<DeskAdapter> adapters;
    std::vector<DeskMonitor> monitors;
    std::vector<DeskWindow> windows;  // front to back
    Hwnd foreground = 0;
    std::vector<DeskFault> faults;
    DeskOptions options;
    std::vector<DeskAppBar> appBars;  // registered app bars, in registration order
    DeskWallpaperService wallpaperService;
    DeskExplorer explorer;  // world part "explorerDesktop"
    DeskInput input;
    std::vector<GenericCredential> credentials;  // world part "credentials" (credentials_part.h)

    // Run-time state, not in the world file.
    MonoTime now{};                            // the clock as of the last look at the desk
    std::map<std::string, StagedMode> staged;  // by GDI name
    std::map<std::pair<std::uint32_t, std::uint32_t>, Hmonitor> handles;  // (adapter, source) -> HMONITOR
    Hmonitor nextHandle = 0x10001;
    Hwnd nextHwnd = 0x20000;
    // A display change that Windows has accepted but not yet shown (options.settleMs).
    std::optional<std::pair<MonoTime, std::vector<DeskMonitor>>> settling;
    std::map<std::uint64_t, DeskPhysicalHandle> physicalHandles;
    std::uint64_t nextPhysicalHandle = 0x30001;
    DdcRecord ddcRecord;
    bool operator==(const Desk&) const = default;
};

// The names of the world file parts that belong to the desk.
bool is_desk_part(std::string_view key);

// Reads the desk parts of a world file (the other members of the object are left to their owners).
// Times in the file ("closeAt", "at") count in milliseconds from `now`.
[[nodiscard]] Result<Desk> read_desk(const json::Value& world, MonoTime now);
// Adds the desk parts to a world file object; times are written as milliseconds from the desk's `now`.
void write_desk(const Desk& desk, json::Object& world);
// One window in the form of the "windows" part; for programs that open windows while the world runs.
[[nodiscard]] Result<DeskWindow> read_window(const json::Value& window, MonoTime now);

// The built-in desk, for a world that says nothing of its desk: two monitors side by side, two windows.
std::string_view default_desk_text();

// Moves the desk's times (closing, retitling, drifting, settling) so that they count from `now`.
void rebase_desk_times(Desk& desk, MonoTime now);
// The desk with some of its parts replaced (each given whole, as the world file has it). The run-time
// state carries over, and new monitors take effect as a display change does: the windows move with them.
[[nodiscard]] Result<Desk> replace_desk_parts(const Desk& current, const json::Object& parts);
// Opens a window of a started program on the desk of the world (the world's window opener).
void open_scripted_window(std::uint32_t pid, const json::Value& window);

// ---- the desk as the platform calls see it --------------------------------------------------------

// The desk of the simulated world, brought up to the clock's present; only while lock_world() is held.
Desk& desk();

// Brings the desk to `now`: windows close and change titles, drifting windows move, a settling display
// change shows. Done by every platform call before it looks.
void sync_desk(Desk& desk, MonoTime now);

// GDI name of a monitor's source.
std::string gdi_name(const Desk& desk, const DeskMonitor& monitor);
// The GDI name a source of an adapter has when no monitor on it names it otherwise.
std::string source_gdi_name(const Desk& desk, std::uint32_t adapter, std::uint32_t source);
// The monitor named by a GDI name, EDID name or device path (a switched-on one first), or null.
DeskMonitor* find_monitor(Desk& desk, std::string_view which);
DeskWindow* find_window(Desk& desk, Hwnd hwnd);
const DeskWindow* find_window(const Desk& desk, Hwnd hwnd);

// Unplugs a monitor: it leaves the desktop, and the windows on it move to the primary monitor (another
// monitor becomes primary when it was the primary one).
[[nodiscard]] Status unplug_monitor(Desk& desk, std::string_view which);
// Plugs a monitor in again. As Windows extends the desktop to a newly connected monitor, it is switched
// on right of the others in its preferred mode when its adapter has a free source.
[[nodiscard]] Status plug_monitor(Desk& desk, std::string_view which);
// Connects a monitor that was not there before; plugged in as above.
[[nodiscard]] Status add_monitor(Desk& desk, DeskMonitor monitor);

// Opens a window in front of the others of its band; a handle of 0 gets a fresh one. Gives the handle.
[[nodiscard]] Result<Hwnd> open_window(Desk& desk, DeskWindow window);
// Closes a window and the windows it owns; false when there was none.
bool close_window(Desk& desk, Hwnd hwnd);

}  // namespace corvane::platform::sim
