// Power status, WLAN and the time-zone offset of the simulated desk.
#include "platform/sim/system_status.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/power_status.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"
#include "platform/ui.h"
#include "platform/user_presence.h"
#include "platform/webview.h"
#include "platform/utf16.h"
#include "platform/wlan.h"

namespace corvane::platform {
namespace sim {
namespace {

using json::Value;

// Evaluates expr once. On failure it returns fail(error) from the enclosing function; otherwise it
// declares var with the moved value. Each use here sits in its own branch block, so the repeated
// names n, b and i do not clash.
#define READ_OR_FAIL(var, expr)                            \
    auto var##_r = (expr);                                 \
    if (!var##_r) return fail(std::move(var##_r.error())); \
    auto var = std::move(*var##_r)

std::string where(std::string_view key) {
    return fmt::format("World part `system`: `{}`", key);
}

// Only JSON integers are accepted, and the bounds are inclusive: for state, 0 to 7, the value 8
// fails with "… must be 0 to 7.".
Result<std::int64_t> number(const Value& v, std::string_view key, std::int64_t min, std::int64_t max) {
    if (v.kind() != json::Kind::integer) return fail(where(key) + " must be a whole number.");
    const std::int64_t n = v.as_i64();
    if (n < min || n > max) return fail(fmt::format("{} must be {} to {}.", where(key), min, max));
    return n;
}

// Each pair goes through strtol in base 16, and the end check requires both characters to be used:
// "4a" gives 0x4A, while "4g" stops after one character and fails. Empty text gives no bytes.
Result<std::vector<std::uint8_t>> bytes_of_hex(std::string_view text) {
    if (text.size() % 2 != 0) return fail(where("ssidHex") + " must be pairs of hexadecimal digits.");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        const long b = std::strtol(pair, &end, 16);
        if (end != pair + 2) return fail(where("ssidHex") + " must be pairs of hexadecimal digits.");
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

// Keys are read in object order; ssid and ssidHex both write i.ssid, so the later one wins. The
// 32-byte limit is checked only after all keys are read.
Result<SimWlanInterface> read_interface(const Value& v) {
    if (!v.is_object()) return fail(where("wlan") + " must be a list of objects.");
    SimWlanInterface i;
    for (const auto& [key, value] : v.as_object()) {
        if (key == "description") {
            if (!value.is_string()) return fail(where(key) + " must be a text.");
            i.description = value.as_string();
        } else if (key == "state") {
            READ_OR_FAIL(n, number(value, key, 0, 7));
            i.state = static_cast<std::uint32_t>(n);
        } else if (key == "ssid") {
            if (!value.is_string()) return fail(where(key) + " must be a text.");
            i.ssid.assign(value.as_string().begin(), value.as_string().end());
        } else if (key == "ssidHex") {
            if (!value.is_string()) return fail(where(key) + " must be a text.");
            READ_OR_FAIL(b, bytes_of_hex(value.as_string()));
            i.ssid = std::move(b);
        } else if (key == "ssidLength") {
            // Kept apart from the ssid bytes so that the length reported by wlan_query_interface
            // can differ from what is stored.
            READ_OR_FAIL(n, number(value, key, 0, 0xFFFFFFFF));
            i.ssidLength = static_cast<std::uint32_t>(n);
        } else if (key == "dataSize") {
            READ_OR_FAIL(n, number(value, key, 0, 0xFFFFFFFF));
            i.dataSize = static_cast<std::uint32_t>(n);
        } else {
            return fail(where(key) + " is not known.");
        }
    }
    if (i.ssid.size() > dot11_ssid_max_length) return fail(where("ssid") + " holds at most 32 bytes.");
    return i;
}

// Each caller in this file holds lock_world while it uses the result.
SystemStatus& status() {
    return world().system;
}

// An empty target asks the desk's fault table with an empty target list. A returned code becomes a
// Windows error number.
std::optional<std::uint32_t> fault(std::string_view op, const std::string& target = {}) {
    std::vector<std::string> targets;
    if (!target.empty()) targets.push_back(target);
    if (auto code = take_fault(desk(), op, "", targets)) return static_cast<std::uint32_t>(*code);
    return std::nullopt;
}

// Memory handed out by the simulated WLAN API: a header that counts it, then the caller's bytes.
struct alignas(std::max_align_t) Block {
    // The alignment makes the header's size a multiple of max_align_t's alignment, so the caller's
    // bytes after it stay aligned for any type.
    std::uint64_t magic;
};
// Written into each header that allocate hands out and cleared by wlan_free_memory, which ignores
// a pointer whose header lacks it.
constexpr std::uint64_t kMagic = 0x574C414E4D454D31ull;

// calloc zeroes the block, so fields the caller never fills stay zero. A request for zero bytes
// still gets one byte. Each call raises the count that wlan_free_memory lowers.
void* allocate(std::size_t size) {
    auto* raw = static_cast<unsigned char*>(std::calloc(1, sizeof(Block) + std::max<std::size_t>(size, 1)));
    reinterpret_cast<Block*>(raw)->magic = kMagic;
    ++status().unfreedWlanMemory;
    return raw + sizeof(Block);
}

// Handles are this base plus the count of open handles, so a third open gives base+3. The checks
// below refuse any handle at or below it.
constexpr WlanHandle kHandleBase = 0x5700;

}  // namespace

// Starts from a default SystemStatus, so keys missing from part fall back to defaults; only the
// read log and the two WLAN counters carry over. s is replaced only at the end, so any error
// leaves it untouched.
Status read_system_part(SystemStatus& s, const Value& part) {
    if (!part.is_object()) return fail("World part `system` must be an object.");
    SystemStatus next;
    next.reads = s.reads;
    next.openWlanHandles = s.openWlanHandles;
    next.unfreedWlanMemory = s.unfreedWlanMemory;
    for (const auto& [key, value] : part.as_object()) {
        if (key == "acLine") {
            READ_OR_FAIL(n, number(value, key, 0, 255));
            next.acLine = static_cast<std::uint8_t>(n);
        } else if (key == "batteryPercent") {
            READ_OR_FAIL(n, number(value, key, 0, 255));
            next.batteryPercent = static_cast<std::uint8_t>(n);
        } else if (key == "utcOffsetMinutes") {
            READ_OR_FAIL(n, number(value, key, -24 * 60, 24 * 60));
            next.utcOffsetMinutes = static_cast<std::int32_t>(n);
        } else if (key == "lastInputMs") {
            READ_OR_FAIL(n, number(value, key, 0, std::numeric_limits<std::int64_t>::max()));
            next.lastInputMs = static_cast<std::uint64_t>(n);
        } else if (key == "notificationState") {
            READ_OR_FAIL(n, number(value, key, 0, 255));
            next.notificationState = static_cast<std::int32_t>(n);
        } else if (key == "webview2") {
            if (!value.is_string()) return fail(where(key) + " must be a string.");
            next.webview2 = value.as_string();
        } else if (key == "wlan") {
            if (!value.is_array()) return fail(where(key) + " must be a list.");
            for (const Value& v : value.as_array()) {
                READ_OR_FAIL(i, read_interface(v));
                next.wlan.push_back(std::move(i));
            }
        } else {
            return fail(where(key) + " is not known.");
        }
    }
    // The power broadcast is queued only when acLine changes (for example 1 to 0), and before s
    // takes the new values.
    if (next.acLine != s.acLine)
        queue_display_message(BroadcastMessage{wm_powerbroadcast, pbt_apmpowerstatuschange, 0});
    s = std::move(next);
    return {};
}

// The SSID is always written as lowercase ssidHex, so reading it back gives the same bytes even
// when they are not text. ssidLength and dataSize appear only when set.
Value system_part_json(const SystemStatus& s) {
    json::Array wlan;
    for (const SimWlanInterface& i : s.wlan) {
        json::Object o{{"description", Value(i.description)}, {"state", Value(std::int64_t{i.state})}};
        std::string hex;
        for (std::uint8_t b : i.ssid)
            hex += fmt::format("{:02x}", b);
        o.emplace_back("ssidHex", Value(hex));
        if (i.ssidLength) o.emplace_back("ssidLength", Value(std::int64_t{*i.ssidLength}));
        if (i.dataSize) o.emplace_back("dataSize", Value(std::int64_t{*i.dataSize}));
        wlan.push_back(Value(std::move(o)));
    }
    return Value(json::Object{{"acLine", Value(std::int64_t{s.acLine})},
                              {"batteryPercent", Value(std::int64_t{s.batteryPercent})},
                              {"utcOffsetMinutes", Value(std::int64_t{s.utcOffsetMinutes})},
                              {"lastInputMs", Value(s.lastInputMs)},
                              {"notificationState", Value(std::int64_t{s.notificationState})},
                              {"webview2", Value(s.webview2)},
                              {"wlan", Value(std::move(wlan))}});
}

void note_system_read(std::string op, bool ok) {
    // A long run (the taskbar clock reads the local time) keeps only the newest reads.
    std::vector<SystemRead>& reads = status().reads;
    // The caller holds the world lock. At 4096 entries the oldest 2048 go, leaving 2049 after the
    // push, so the log never exceeds 4096.
    if (reads.size() >= 4096) reads.erase(reads.begin(), reads.begin() + 2048);
    reads.push_back({std::move(op), ok});
}

std::vector<SystemRead> system_reads() {
    auto lock = lock_world();
    return status().reads;
}

void clear_system_reads() {
    auto lock = lock_world();
    status().reads.clear();
}

std::int64_t open_wlan_handles() {
    auto lock = lock_world();
    return status().openWlanHandles;
}

std::int64_t unfreed_wlan_memory() {
    auto lock = lock_world();
    return status().unfreedWlanMemory;
}

}  // namespace sim

// An injected fault is checked first: it is logged as a failed read and set as the last error, and
// out stays untouched. On success out is reset before filling, so the remaining fields are zero.
bool get_system_power_status(SystemPowerStatus& out) {
    auto lock = sim::lock_world();
    if (auto code = sim::fault("getSystemPowerStatus")) {
        sim::note_system_read("getSystemPowerStatus", false);
        set_last_error(*code);
        return false;
    }
    const sim::SystemStatus& s = sim::status();
    out = SystemPowerStatus{};
    out.ACLineStatus = s.acLine;
    out.BatteryLifePercent = s.batteryPercent;
    out.BatteryFlag = s.batteryPercent == 255 ? 128 : 0;  // 128: no system battery
    sim::note_system_read("getSystemPowerStatus", true);
    return true;
}

// Only client versions 1 and 2 pass, and a missing handle pointer also fails; these checks come
// before any injected fault. negotiated echoes the requested version.
std::uint32_t wlan_open_handle(std::uint32_t client_version, std::uint32_t* negotiated, WlanHandle* handle) {
    auto lock = sim::lock_world();
    if (!handle || client_version == 0 || client_version > 2) {
        sim::note_system_read("wlanOpenHandle", false);
        return 87;  // ERROR_INVALID_PARAMETER
    }
    if (auto code = sim::fault("wlanOpenHandle")) {
        sim::note_system_read("wlanOpenHandle", false);
        return *code;
    }
    sim::SystemStatus& s = sim::status();
    ++s.openWlanHandles;
    *handle = sim::kHandleBase + static_cast<WlanHandle>(s.openWlanHandles);
    if (negotiated) *negotiated = client_version;
    sim::note_system_read("wlanOpenHandle", true);
    return error_success;
}

// No fault hook here, and a refused close is not logged.
std::uint32_t wlan_close_handle(WlanHandle handle) {
    auto lock = sim::lock_world();
    sim::SystemStatus& s = sim::status();
    if (handle <= sim::kHandleBase || s.openWlanHandles <= 0) return 6;  // ERROR_INVALID_HANDLE
    --s.openWlanHandles;
    sim::note_system_read("wlanCloseHandle", true);
    return error_success;
}

// The list type already holds one entry, so n interfaces need n-1 more: three need the list plus
// two entries, and none still allocates the bare list. The caller releases it through
// wlan_free_memory.
std::uint32_t wlan_enum_interfaces(WlanHandle handle, WlanInterfaceInfoList** list) {
    auto lock = sim::lock_world();
    sim::SystemStatus& s = sim::status();
    if (!list || handle <= sim::kHandleBase || s.openWlanHandles <= 0) return 6;
    if (auto code = sim::fault("wlanEnumInterfaces")) {
        sim::note_system_read("wlanEnumInterfaces", false);
        return *code;
    }
    const std::size_t n = s.wlan.size();
    const std::size_t size = sizeof(WlanInterfaceInfoList) + (n > 0 ? n - 1 : 0) * sizeof(WlanInterfaceInfo);
    auto* out = static_cast<WlanInterfaceInfoList*>(sim::allocate(size));
    out->dwNumberOfItems = static_cast<std::uint32_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
        auto* info = const_cast<WlanInterfaceInfo*>(wlan_interface_at(out, static_cast<std::uint32_t>(k)));
        // Data1 = index+1 is what wlan_query_interface maps back to s.wlan[Data1-1]; it rejects 0.
        info->InterfaceGuid.Data1 = static_cast<std::uint32_t>(k + 1);
        const std::u16string d = utf16_from_utf8(s.wlan[k].description);
        // At most 255 units are copied; the rest of the zeroed block stays zero.
        std::copy_n(d.begin(), std::min<std::size_t>(d.size(), 255), info->strInterfaceDescription);
        info->isState = s.wlan[k].state;
    }
    *list = out;
    sim::note_system_read("wlanEnumInterfaces", true);
    return error_success;
}

// Checks run in order: handle, parameters, the injected fault (with the interface description as
// target), opcode, then state. Only the current-connection opcode is answered.
std::uint32_t wlan_query_interface(WlanHandle handle, const Guid& guid, std::uint32_t opcode, std::uint32_t* data_size,
                                   void** data, std::uint32_t* value_type) {
    auto lock = sim::lock_world();
    sim::SystemStatus& s = sim::status();
    if (handle <= sim::kHandleBase || s.openWlanHandles <= 0) return 6;
    if (!data_size || !data || guid.Data1 == 0 || guid.Data1 > s.wlan.size()) return 87;
    const sim::SimWlanInterface& i = s.wlan[guid.Data1 - 1];
    if (auto code = sim::fault("wlanQueryInterface", i.description)) {
        sim::note_system_read("wlanQueryInterface", false);
        return *code;
    }
    if (opcode != wlan_intf_opcode_current_connection) return 50;  // ERROR_NOT_SUPPORTED
    if (i.state != wlan_interface_state_connected) {
        sim::note_system_read("wlanQueryInterface", false);
        return 5023;  // ERROR_INVALID_STATE: no current connection
    }
    WlanConnectionAttributes attrs;
    attrs.isState = i.state;
    Dot11Ssid& ssid = attrs.wlanAssociationAttributes.dot11Ssid;
    // An ssidLength override changes only the reported length, not the bytes copied.
    ssid.uSSIDLength = i.ssidLength.value_or(static_cast<std::uint32_t>(i.ssid.size()));
    std::copy(i.ssid.begin(), i.ssid.end(), ssid.ucSSID);
    // A dataSize override changes the reported size. Zero yields no block and success. Otherwise
    // the block is at least a whole WlanConnectionAttributes so the copy fits, while *data_size
    // reports the override (8 gives a full-size block and 8).
    const std::uint32_t size = i.dataSize.value_or(sizeof(WlanConnectionAttributes));
    if (size == 0) {
        *data = nullptr;
        *data_size = 0;
        sim::note_system_read("wlanQueryInterface", true);
        return error_success;
    }
    void* out = sim::allocate(std::max<std::size_t>(size, sizeof(WlanConnectionAttributes)));
    std::memcpy(out, &attrs, sizeof attrs);
    *data = out;
    *data_size = size;
    if (value_type) *value_type = 0;
    sim::note_system_read("wlanQueryInterface", true);
    return error_success;
}

// Steps back over the header and counts the block as freed only when its magic matches. Null is
// ignored.
void wlan_free_memory(void* memory) {
    if (!memory) return;
    auto* raw = static_cast<unsigned char*>(memory) - sizeof(sim::Block);
    auto lock = sim::lock_world();
    if (reinterpret_cast<sim::Block*>(raw)->magic != sim::kMagic) return;
    reinterpret_cast<sim::Block*>(raw)->magic = 0;
    --sim::status().unfreedWlanMemory;
    std::free(raw);
}

bool get_last_input_info(std::uint32_t& tick) {
    auto lock = sim::lock_world();
    if (auto code = sim::fault("getLastInputInfo")) {
        sim::note_system_read("getLastInputInfo", false);
        set_last_error(*code);
        return false;
    }
    // Truncated to 32 bits like a tick count: 4294967296+5 gives 5.
    tick = static_cast<std::uint32_t>(sim::status().lastInputMs);
    sim::note_system_read("getLastInputInfo", true);
    return true;
}

// Returns 0 on success and an injected fault code as its status.
std::int32_t sh_query_user_notification_state(std::int32_t& state) {
    auto lock = sim::lock_world();
    if (auto code = sim::fault("shQueryUserNotificationState")) {
        sim::note_system_read("shQueryUserNotificationState", false);
        return static_cast<std::int32_t>(*code);
    }
    state = sim::status().notificationState;
    sim::note_system_read("shQueryUserNotificationState", true);
    return 0;
}

std::int32_t get_available_core_webview2_browser_version_string(std::string& version) {
    constexpr std::int32_t hresult_file_not_found = static_cast<std::int32_t>(0x80070002u);
    auto lock = sim::lock_world();
    if (auto code = sim::fault("getAvailableCoreWebView2BrowserVersionString")) {
        sim::note_system_read("getAvailableCoreWebView2BrowserVersionString", false);
        return static_cast<std::int32_t>(*code);
    }
    const std::string& installed = sim::status().webview2;
    // An empty webview2 text means none is installed: the read is logged as failed, file-not-found
    // is returned and version is left untouched.
    sim::note_system_read("getAvailableCoreWebView2BrowserVersionString", !installed.empty());
    if (installed.empty()) return hresult_file_not_found;
    version = installed;
    return 0;
}

}  // namespace corvane::platform
