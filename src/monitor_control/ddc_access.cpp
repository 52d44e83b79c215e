/*
 * Holds each GDI display name's physical monitor handles and brightness range in a cache, and runs
 * DDC/CI exchanges one at a time through the io lock. physical_monitors_for finds the HMONITOR by
 * device name. It reuses the cached entry while that HMONITOR is unchanged and the range is known
 * or under 60 s old; otherwise it opens new handles, reads the range and replaces the entry.
 * Handles are destroyed only after the cache lock is released. At exit the io lock is waited for
 * once, for at most 2 s, so that a hung transfer cannot hold the shutdown.
 */
#include "monitor_control/ddc_access.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "store/logging.h"
#include "text/unicode.h"

namespace corvane::monitor_control {

namespace {

using platform::PhysicalMonitorHandle;

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// A display without a readable brightness range is looked at again after this long.
constexpr auto kRangeless = std::chrono::seconds(60);
constexpr std::uint32_t kMaxPhysical = 16;
constexpr std::uint32_t kMaxCapsLength = 16384;
// Far longer than any transfer takes (a capabilities request takes a few hundred milliseconds).
constexpr auto kExitDdcWait = std::chrono::seconds(2);

// The test !(v > 0) also catches NaN and negatives, giving 0. Values at or above 4294967295
// saturate, and the rest are truncated.
std::uint32_t to_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(kU32Max)) return kU32Max;
    return static_cast<std::uint32_t>(v);
}

// The HMONITOR whose GDI device name is `gdi_name`, byte for byte.
std::optional<platform::Hmonitor> attached_monitor(std::string_view gdi_name) {
    // A monitor whose info cannot be read is skipped. The first exact device-name match wins.
    for (platform::Hmonitor h : platform::enum_display_monitors()) {
        auto info = display::monitor_info(h);
        if (info && info->device == gdi_name) return h;
    }
    return std::nullopt;
}

std::vector<PhysicalMonitorHandle> open_handles(platform::Hmonitor monitor) {
    std::uint32_t count = 0;
    if (!platform::get_number_of_physical_monitors_from_hmonitor(monitor, count)) return {};
    // An implausible count yields an empty list, not an error. The entry is then cached without
    // handles and with rangeKnown false, so it is retried after 60 s.
    if (count < 1 || count > kMaxPhysical) return {};
    std::vector<platform::PhysicalMonitor> array(count);
    if (!platform::get_physical_monitors_from_hmonitor(monitor, array)) return {};
    std::vector<PhysicalMonitorHandle> handles;
    for (const platform::PhysicalMonitor& pm : array)
        if (pm.hPhysicalMonitor != 0) handles.push_back(pm.hPhysicalMonitor);
    return handles;
}

}  // namespace

void DdcIoLock::lock() {
    mutex_.lock();
    // held_ is set only after the mutex is taken, so the wait predicate in try_lock_until sees the
    // lock as free only when it really is.
    held_.store(true);
}

bool DdcIoLock::try_lock() {
    if (!mutex_.try_lock()) return false;
    held_.store(true);
    return true;
}

void DdcIoLock::unlock() {
    // Cleared before the unlock so that a woken waiter retries try_lock rather than sleeping on
    // again.
    held_.store(false);
    mutex_.unlock();
    // A waiter that counted itself before reading `held_` either sees it false or is woken here.
    if (waiting_.load() > 0) platform::notify_waiters();
}

bool DdcIoLock::try_lock_until(platform::MonoTime deadline) {
    waiting_.fetch_add(1);
    bool taken = try_lock();
    // Released meanwhile, another caller may have taken it first: wait again for what is left.
    while (!taken && platform::wait_until(deadline, {}, [this] { return !held_.load(); }))
        taken = try_lock();
    waiting_.fetch_sub(1);
    return taken;
}

std::unique_lock<DdcIoLock> lock_ddc_io(DdcAccess& ddc) {
    return std::unique_lock(ddc.io);
}

std::uint32_t stored_max_brightness(std::uint32_t min, std::uint32_t max) {
    // Examples: min 0 and max 0 give 1; min 50 and max 40 give 51. A min of u32 max stays there
    // instead of wrapping to 0.
    const std::uint32_t floor = min == kU32Max ? kU32Max : min + 1;
    return std::max(max, floor);
}

std::uint32_t brightness_percent_from_raw(std::uint32_t current, std::uint32_t min, std::uint32_t max) {
    // Without a range, the raw value counts as a percent, capped at 100. With a range, min 0, max
    // 200 and current 150 give round(150/200*100) = 75.
    if (max <= min) return std::min<std::uint32_t>(current, 100);
    const double c = std::clamp(current, min, max);
    return to_u32(std::round((c - min) / (static_cast<double>(max) - min) * 100.0));
}

std::uint32_t brightness_raw_from_percent(std::uint32_t percent, std::uint32_t min, std::uint32_t max) {
    if (max <= min) return percent;
    // Example: percent 40 with min 10 and max 110 gives 10 + round(100*0.4) = 50. Without a range,
    // the percent is returned unchanged.
    return to_u32(min + std::round((static_cast<double>(max) - min) * (percent / 100.0)));
}

std::optional<PhysicalMonitorEntry> physical_monitors_for(DdcAccess& ddc, std::string_view gdi_name) {
    auto monitor = attached_monitor(gdi_name);
    if (!monitor) return std::nullopt;
    const std::string name(gdi_name);
    const platform::MonoTime now = platform::mono_now();

    std::optional<PhysicalMonitorEntry> old;
    {
        std::lock_guard lock(ddc.cache_lock);
        if (auto it = ddc.cache.find(name); it != ddc.cache.end()) old = it->second;
    }
    // A changed HMONITOR forces a rebuild. A monitor that gave no range is asked again once its
    // entry is older than 60 s.
    if (old && old->hmonitor == *monitor && (old->rangeKnown || now - old->createdAt <= kRangeless)) return old;
    // The stale entry's handles are destroyed before new ones are opened.
    if (old) forget_physical_monitors(ddc, gdi_name);

    PhysicalMonitorEntry entry;
    entry.hmonitor = *monitor;
    entry.handles = open_handles(*monitor);
    entry.createdAt = now;
    if (!entry.handles.empty()) {
        if (auto range = read_brightness_range(entry.handles.front())) {
            entry.rangeKnown = true;
            entry.minBrightness = range->min;
            entry.maxBrightness = stored_max_brightness(range->min, range->max);
            // The percent uses the raised maximum, so a flat range does not divide by zero.
            entry.brightness = brightness_percent_from_raw(range->current, entry.minBrightness, entry.maxBrightness);
        }
    }
    std::optional<PhysicalMonitorEntry> replaced;
    {
        std::lock_guard lock(ddc.cache_lock);
        // Another caller may have inserted between the two lock scopes. Its entry is overwritten,
        // and its handles are destroyed after the lock is released unless they equal the new ones.
        auto [it, inserted] = ddc.cache.try_emplace(name, entry);
        if (!inserted) {
            replaced = std::move(it->second);
            it->second = entry;
        }
    }
    if (replaced && replaced->handles != entry.handles) release_physical_monitors(replaced->handles);
    return entry;
}

void forget_physical_monitors(DdcAccess& ddc, std::string_view gdi_name) {
    std::optional<PhysicalMonitorEntry> removed;
    {
        std::lock_guard lock(ddc.cache_lock);
        if (auto it = ddc.cache.find(std::string(gdi_name)); it != ddc.cache.end()) {
            removed = std::move(it->second);
            ddc.cache.erase(it);
        }
    }
    if (removed) release_physical_monitors(removed->handles);
}

void release_physical_monitors(const std::vector<PhysicalMonitorHandle>& handles) {
    if (handles.empty()) return;
    // The handles go back into platform structs, which is the form the destroy call takes; its
    // failure is ignored.
    std::vector<platform::PhysicalMonitor> array(handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i)
        array[i].hPhysicalMonitor = handles[i];
    (void)platform::destroy_physical_monitors(array);
}

namespace {

// With the DDC/CI lock held: no transfer runs or starts while the handles go.
void release_cached_monitors(DdcAccess& ddc, const std::unique_lock<DdcIoLock>&) {
    std::map<std::string, PhysicalMonitorEntry> all;
    {
        std::lock_guard lock(ddc.cache_lock);
        // The swap empties the cache under the cache lock. The handles are then destroyed outside
        // it while the io lock is still held.
        all.swap(ddc.cache);
    }
    for (const auto& [name, entry] : all)
        release_physical_monitors(entry.handles);
}

}  // namespace

void release_all_physical_monitors(DdcAccess& ddc) {
    release_cached_monitors(ddc, lock_ddc_io(ddc));
}

bool release_all_physical_monitors_at_exit(DdcAccess& ddc) {
    // A transfer that never comes back (a monitor or driver that hangs) must not hold the exit; the
    // process's end closes the handles then. The exit's bound counts one wait for it: a later call,
    // when the sequence runs again, only tries the lock.
    const bool first = !ddc.exit_waited.exchange(true);
    const platform::MonoTime now = platform::mono_now();
    // For later calls the deadline is already now, so try_lock_until tries once and returns.
    if (!ddc.io.try_lock_until(first ? now + kExitDdcWait : now)) {
        // The warning is logged only once, however often the exit gives up.
        if (!ddc.exit_gave_up.exchange(true))
            CV_WARN("corvane_lib::ddc18",
                    "ddc: a DDC/CI transfer still runs at exit; its monitor handles are left open");
        return false;
    }
    // The guard adopts the lock that try_lock_until took, so it is released when the function
    // returns.
    std::unique_lock io(ddc.io, std::adopt_lock);
    release_cached_monitors(ddc, io);
    return true;
}

std::optional<VcpReading> read_vcp(PhysicalMonitorHandle handle, std::uint8_t code) {
    VcpReading r;
    if (!platform::get_vcp_feature_and_vcp_feature_reply(handle, code, nullptr, r.current, r.maximum))
        return std::nullopt;
    return r;
}

std::optional<BrightnessRange> read_brightness_range(PhysicalMonitorHandle handle) {
    BrightnessRange r;
    if (!platform::get_monitor_brightness(handle, r.min, r.current, r.max)) return std::nullopt;
    return r;
}

std::optional<std::string> read_capabilities_string(PhysicalMonitorHandle handle) {
    std::uint32_t length = 0;
    if (!platform::get_capabilities_string_length(handle, length)) return std::nullopt;
    if (length < 1 || length > kMaxCapsLength) return std::nullopt;
    // One spare zeroed byte guarantees a terminator. The text is then cut at the first NUL.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    if (!platform::capabilities_request_and_capabilities_reply(handle, buffer)) return std::nullopt;
    std::string_view bytes(buffer.data(), buffer.size());
    bytes = bytes.substr(0, bytes.find('\0'));
    return encode_utf8(decode_utf8(bytes));
}

void update_cached_range(DdcAccess& ddc, std::string_view gdi_name, std::optional<BrightnessRange> range,
                         std::uint32_t percent) {
    std::lock_guard lock(ddc.cache_lock);
    auto it = ddc.cache.find(std::string(gdi_name));
    // An entry that was forgotten or never built is not recreated here.
    if (it == ddc.cache.end()) return;
    if (range) {
        it->second.minBrightness = range->min;
        it->second.maxBrightness = range->max;
    }
    it->second.brightness = percent;
}

std::optional<std::uint8_t> ddc_probe(DdcAccess& ddc, std::string_view gdi_name) {
    // The io lock is held across the look-up and the reads. physical_monitors_for takes the cache
    // lock inside, which keeps the lock order.
    auto io = lock_ddc_io(ddc);
    auto entry = physical_monitors_for(ddc, gdi_name);
    if (!entry || entry->handles.empty()) return std::nullopt;
    for (PhysicalMonitorHandle h : entry->handles)
        if (auto v = read_vcp(h, 0x60)) return static_cast<std::uint8_t>(v->current & 0xFF);
    // When no handle answers, the entry is dropped so that the next probe reopens the handles.
    forget_physical_monitors(ddc, gdi_name);
    return std::nullopt;
}

Status check_monitor_arg(std::string_view text) {
    // The length counts bytes, and surrounding white space counts too.
    if (text.empty() || text.size() > 200 || has_control_chars(text)) return fail("Invalid monitor");
    return {};
}

Result<display::MonitorInfo> find_monitor(std::string_view text, const display::MonitorNumbering& numbering,
                                          DdcAccess& ddc) {
    // Unlike check_monitor_arg, this trims first. An exact stableId match is checked before
    // find_monitor_by_arg.
    std::string_view arg = trim_white_space(text);
    if (arg.empty() || arg.size() > 200) return fail("Invalid monitor");
    const display::DdcCacheView view = ddc_cache_view(ddc);
    // The view lets enumeration read cached brightness without taking the io lock.
    std::vector<display::MonitorInfo> monitors = display::enumerate_monitors(numbering, &view);
    for (display::MonitorInfo& m : monitors)
        if (m.stableId == arg) return std::move(m);
    if (auto m = display::find_monitor_by_arg(arg, monitors)) return std::move(*m);
    return fail("Monitor not found");
}

display::DdcCacheView ddc_cache_view(DdcAccess& ddc) {
    display::DdcCacheView view;
    view.lock = &ddc.cache_lock;
    // The lambda holds ddc by reference, so the view must not outlive it.
    view.entry = [&ddc](std::string_view gdi_name) -> std::optional<display::CachedDdc> {
        // Called with the cache lock held by the peek.
        auto it = ddc.cache.find(std::string(gdi_name));
        if (it == ddc.cache.end()) return std::nullopt;
        return display::CachedDdc{it->second.rangeKnown, it->second.brightness};
    };
    return view;
}

}  // namespace corvane::monitor_control
