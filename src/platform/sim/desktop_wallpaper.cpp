// The DesktopWallpaper object of the simulated shell: it lists the connected monitors in desk order,
// by device path, gives the rectangle of those on the desktop and the image file of each monitor's
// "wallpaper". COM apartments are counted per thread; an object answers only on its own thread.
#include "platform/desktop_wallpaper.h"

#include <fmt/format.h>

#include <optional>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/monitors.h"
#include "json/writer.h"
#include "platform/sim/control.h"
#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/process_objects.h"
#include "platform/sim/world.h"
#include "platform/utf16.h"

namespace corvane::platform {

using namespace sim;

namespace {

// depth counts nested successful initializations on this thread; flags are those of the first one
// and are kept until depth returns to 0 and a new first call comes.
struct Apartment {
    int depth = 0;
    std::uint32_t flags = 0;
};
thread_local Apartment apartment;

// Only this bit of the flags is compared between a nested call and the first one.
constexpr std::uint32_t kThreadingModel = coinit_apartmentthreaded;
constexpr std::int32_t hresult_file_not_found = static_cast<std::int32_t>(0x80070002);

// For example, adapter 1, target 2 gives 1 * 256 + 2 = 258, written as hex 0102, so the id is
// \\?\DISPLAY#SIM0102#1&2.
std::string monitor_id(const DeskMonitor& m) {
    if (!m.devicePath.empty()) return m.devicePath;
    return fmt::format("\\\\?\\DISPLAY#SIM{:04X}#{}&{}", m.adapter * 256 + m.target, m.adapter, m.target);
}

// Connected monitors in desk order; get_monitor_device_path_at indexes this list. The pointers
// point into d.monitors and last only while the lock is held.
std::vector<const DeskMonitor*> listed_monitors(const Desk& d) {
    std::vector<const DeskMonitor*> out;
    for (const DeskMonitor& m : d.monitors)
        if (m.connected) out.push_back(&m);
    return out;
}

// Matches in UTF-8 against connected monitors only, so a disconnected monitor's id gives null.
const DeskMonitor* monitor_by_id(const Desk& d, std::u16string_view id) {
    const std::string wanted = utf8_from_utf16(id);
    for (const DeskMonitor* m : listed_monitors(d))
        if (monitor_id(*m) == wanted) return m;
    return nullptr;
}

// The object's own check: it exists and this is its apartment's thread.
std::optional<std::int32_t> check_object(DesktopWallpaper object) {
    auto it = world().objects.wallpapers.find(object);
    if (it == world().objects.wallpapers.end()) return e_pointer;
    if (it->second != std::this_thread::get_id()) return rpc_e_wrong_thread;
    return std::nullopt;
}

// An injected fault of a call: its delay passes outside the world's lock (the shell answers from its own
// process); gives the HRESULT it injects, none when the call goes on.
std::optional<std::int32_t> injected(std::optional<DeskFault> fault) {
    // A fault with code 0 only delays the call.
    if (!fault) return std::nullopt;
    if (fault->delayMs > 0) sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (fault->code == 0) return std::nullopt;
    return fault->code;
}

// These names are what faults and rect overrides may be keyed by: the monitor_names of the monitor
// plus its id. An unknown id gives just itself, so a fault can still aim at it.
std::vector<std::string> names_of(const Desk& d, std::u16string_view id) {
    const DeskMonitor* m = monitor_by_id(d, id);
    if (!m) return {utf8_from_utf16(id)};
    auto names = monitor_names(d, *m);
    names.push_back(monitor_id(*m));
    return names;
}

}  // namespace

void sim::add_wallpaper_control_routes() {
    register_control_route("GET", "/desk/wallpaper", [](const ControlRequest&) {
        auto lock = lock_world();
        Desk& d = desk();
        json::Array monitors;
        for (const DeskMonitor* m : listed_monitors(d)) {
            const std::u16string id = utf16_from_utf8(monitor_id(*m));
            json::Value rect;
            // The pointer points into d.monitors, so the difference is the monitor's index there.
            // A monitor with no lead is not on the desktop and gets a null rect.
            if (auto lead = lead_of(d, static_cast<std::size_t>(m - d.monitors.data()))) {
                RectL r = monitor_rect(d.monitors[*lead]);
                // The first of the monitor's names that has an override replaces its rect, as in
                // get_monitor_rect.
                for (const std::string& name : names_of(d, id))
                    if (auto it = d.wallpaperService.rects.find(name); it != d.wallpaperService.rects.end()) {
                        r = it->second;
                        break;
                    }
                rect = json::Object{{"x", r.left}, {"y", r.top}, {"width", r.right - r.left}, {"height", r.bottom - r.top}};
            }
            monitors.push_back(json::Object{{"id", monitor_id(*m)}, {"rect", std::move(rect)}, {"wallpaper", m->wallpaper}});
        }
        json::Array calls;
        for (const DeskWallpaperCall& c : d.wallpaperService.calls)
            calls.push_back(json::Object{{"op", c.op},
                                         {"monitor", c.monitor ? json::Value(*c.monitor) : json::Value()},
                                         {"path", c.path},
                                         {"position", static_cast<std::uint64_t>(c.position)},
                                         {"result", c.result}});
        json::Object body{{"position", static_cast<std::uint64_t>(d.wallpaperService.position)},
                          {"monitors", std::move(monitors)},
                          {"calls", std::move(calls)}};
        return ControlResponse{200, json::to_compact(json::Value(std::move(body)))};
    });
}

std::size_t sim::com_objects_in_use() {
    auto lock = lock_world();
    return world().objects.wallpapers.size();
}

// The state is per thread, so another thread's apartment does not count.
bool sim::com_apartment_entered() {
    return apartment.depth > 0;
}

std::int32_t co_initialize_ex(std::uint32_t flags) {
    {
        auto lock = lock_world();
        // The injected fault is checked before any apartment state and leaves the depth unchanged.
        if (auto code = take_fault(desk(), "coInitializeEx", "", {})) return *code;
    }
    // For example, an apartment-threaded init gives S_OK with depth 1, and a second one gives
    // S_FALSE with depth 2. A free-threaded one instead gives RPC_E_CHANGED_MODE and keeps depth
    // 2.
    if (apartment.depth > 0) {
        if ((apartment.flags & kThreadingModel) != (flags & kThreadingModel)) return rpc_e_changed_mode;
        ++apartment.depth;
        return s_false;
    }
    apartment = {1, flags};
    return s_ok;
}

void co_uninitialize() {
    // Extra calls at depth 0 are ignored. Leaving the apartment does not release its objects.
    if (apartment.depth > 0) --apartment.depth;
}

std::int32_t create_desktop_wallpaper(DesktopWallpaper& out) {
    out = 0;
    if (apartment.depth == 0) return co_e_notinitialized;
    std::optional<DeskFault> fault;
    {
        auto lock = lock_world();
        fault = take_desk_fault(desk(), "createDesktopWallpaper", "", {});
    }
    if (auto code = injected(fault)) return *code;
    auto lock = lock_world();
    // Ids come from a counter and belong to the calling thread, so only that thread passes
    // check_object.
    out = world().objects.nextWallpaper++;
    world().objects.wallpapers.emplace(out, std::this_thread::get_id());
    return s_ok;
}

void release_desktop_wallpaper(DesktopWallpaper wallpaper) {
    auto lock = lock_world();
    // Release works from any thread, and an unknown id does nothing.
    world().objects.wallpapers.erase(wallpaper);
}

std::int32_t get_monitor_device_path_count(DesktopWallpaper wallpaper, std::uint32_t& count) {
    std::optional<DeskFault> fault;
    {
        auto lock = lock_world();
        if (auto bad = check_object(wallpaper)) return *bad;
        fault = take_desk_fault(desk(), "getMonitorDevicePathCount", "", {});
    }
    if (auto code = injected(fault)) return *code;
    auto lock = lock_world();
    count = static_cast<std::uint32_t>(listed_monitors(desk()).size());
    return s_ok;
}

std::int32_t get_monitor_device_path_at(DesktopWallpaper wallpaper, std::uint32_t index, std::u16string& id) {
    std::optional<DeskFault> fault;
    {
        auto lock = lock_world();
        if (auto bad = check_object(wallpaper)) return *bad;
        Desk& d = desk();
        auto listed = listed_monitors(d);
        // The index is checked here to find the names a fault may target. It is checked again
        // below because monitors can disconnect during the unlocked delay.
        if (index >= listed.size()) return e_invalidarg;
        auto names = monitor_names(d, *listed[index]);
        names.push_back(monitor_id(*listed[index]));
        fault = take_desk_fault(d, "getMonitorDevicePathAt", "", names);
    }
    if (auto code = injected(fault)) return *code;
    auto lock = lock_world();
    auto listed = listed_monitors(desk());
    if (index >= listed.size()) return e_invalidarg;
    id = utf16_from_utf8(monitor_id(*listed[index]));
    return s_ok;
}

std::int32_t get_monitor_rect(DesktopWallpaper wallpaper, std::u16string_view monitor_id, RectL& rect) {
    std::optional<DeskFault> fault;
    {
        auto lock = lock_world();
        if (auto bad = check_object(wallpaper)) return *bad;
        Desk& d = desk();
        fault = take_desk_fault(d, "getMonitorRect", "", names_of(d, monitor_id));
    }
    if (auto code = injected(fault)) return *code;
    auto lock = lock_world();
    Desk& d = desk();
    const DeskMonitor* m = monitor_by_id(d, monitor_id);
    if (!m) return e_invalidarg;
    // Cleared first, so the S_FALSE case below hands out an empty rectangle.
    rect = RectL{};
    auto lead = lead_of(d, static_cast<std::size_t>(m - d.monitors.data()));
    // A connected monitor with no lead is not part of the desktop, and gives S_FALSE.
    if (!lead) return s_false;
    rect = monitor_rect(d.monitors[*lead]);
    for (const std::string& name : names_of(d, monitor_id))
        if (auto it = d.wallpaperService.rects.find(name); it != d.wallpaperService.rects.end()) {
            rect = it->second;
            break;
        }
    return s_ok;
}

std::int32_t get_wallpaper(DesktopWallpaper wallpaper, std::u16string_view monitor_id, std::u16string& path) {
    std::optional<DeskFault> fault;
    {
        auto lock = lock_world();
        if (auto bad = check_object(wallpaper)) return *bad;
        Desk& d = desk();
        fault = take_desk_fault(d, "getWallpaper", "", names_of(d, monitor_id));
    }
    if (auto code = injected(fault)) return *code;
    auto lock = lock_world();
    const DeskMonitor* m = monitor_by_id(desk(), monitor_id);
    if (!m) return e_invalidarg;
    path = utf16_from_utf8(m->wallpaper);
    return s_ok;
}

std::int32_t get_position(DesktopWallpaper wallpaper, std::uint32_t& position) {
    std::optional<DeskFault> fault;
    {
        auto lock = lock_world();
        if (auto bad = check_object(wallpaper)) return *bad;
        fault = take_desk_fault(desk(), "getPosition", "", {});
    }
    if (auto code = injected(fault)) return *code;
    auto lock = lock_world();
    position = desk().wallpaperService.position;
    return s_ok;
}

std::int32_t set_position(DesktopWallpaper wallpaper, std::uint32_t position) {
    std::optional<DeskFault> fault;
    {
        auto lock = lock_world();
        if (auto bad = check_object(wallpaper)) return *bad;
        fault = take_desk_fault(desk(), "setPosition", "", {});
    }
    // The fault's code becomes the call's result, and the call is logged below.
    std::int32_t result = injected(fault).value_or(s_ok);
    auto lock = lock_world();
    DeskWallpaperService& service = desk().wallpaperService;
    // A position above dwpos_span is refused, and the refusal is logged as well.
    if (result == s_ok && position > dwpos_span) result = e_invalidarg;
    if (result == s_ok) service.position = position;
    // Every call that passes the object check is logged with its result, including failed ones.
    service.calls.push_back(DeskWallpaperCall{"setPosition", std::nullopt, "", position, result});
    return result;
}

std::int32_t set_wallpaper(DesktopWallpaper wallpaper, std::optional<std::u16string_view> monitor_id,
                           std::u16string_view path) {
    std::optional<DeskFault> fault;
    {
        auto lock = lock_world();
        if (auto bad = check_object(wallpaper)) return *bad;
        Desk& d = desk();
        fault = take_desk_fault(d, "setWallpaper", "", monitor_id ? names_of(d, *monitor_id) : std::vector<std::string>{});
    }
    std::int32_t result = injected(fault).value_or(s_ok);
    const std::string file = utf8_from_utf16(path);
    // The shell opens the image itself; a missing one is refused before any monitor changes.
    if (result == s_ok) {
        // The file is checked outside the world's lock, and only when no fault has already failed
        // the call.
        auto meta = file_metadata(file);
        if (!meta || meta->kind != FileKind::file) result = hresult_file_not_found;
    }
    auto lock = lock_world();
    Desk& d = desk();
    std::optional<std::string> id;
    if (monitor_id) id = utf8_from_utf16(*monitor_id);
    if (result == s_ok) {
        // With a monitor id, only that connected monitor changes, and an unknown id gives
        // E_INVALIDARG. Without one, every connected monitor gets the file.
        if (monitor_id) {
            const DeskMonitor* m = monitor_by_id(d, *monitor_id);
            if (!m)
                result = e_invalidarg;
            else
                d.monitors[static_cast<std::size_t>(m - d.monitors.data())].wallpaper = file;
        } else {
            for (DeskMonitor& m : d.monitors)
                if (m.connected) m.wallpaper = file;
        }
    }
    d.wallpaperService.calls.push_back(DeskWallpaperCall{"setWallpaper", std::move(id), file, 0, result});
    return result;
}

}  // namespace corvane::platform
