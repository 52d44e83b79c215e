// The user's local time on the simulated desk: the wall clock shifted by the world's time-zone offset, with the texts of a
// 24-hour locale ("14:05", "02/03/2026"). The desk's faults "getTimeFormat" and "getDateFormat" make
// the calls fail with their code.
#include "platform/locale_time.h"

#include <fmt/format.h>

#include <chrono>

#include "platform/clock.h"
#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"
#include "platform/ui.h"
#include "platform/utf16.h"

namespace corvane::platform {

namespace {

// Set as the last error when the caller's buffer cannot hold the text plus its terminator.
constexpr std::uint32_t error_insufficient_buffer = 122;

// Copies the UTF-16 form of text with a terminating zero and returns the units written, the zero
// included. For example "14:05" returns 6 from a buffer of 6, and fails with 0 from a buffer of 5.
int write_text(const std::string& text, std::span<char16_t> buffer) {
    std::u16string units = utf16_from_utf8(text);
    if (buffer.size() < units.size() + 1) {
        set_last_error(error_insufficient_buffer);
        return 0;
    }
    std::copy(units.begin(), units.end(), buffer.begin());
    buffer[units.size()] = u'\0';
    return static_cast<int>(units.size() + 1);
}

// True when the desk has a fault queued for op. That fault is taken under the world lock and its
// code becomes the last error.
bool failed(std::string_view op) {
    auto lock = sim::lock_world();
    if (auto code = sim::take_fault(sim::desk(), op, "", {})) {
        set_last_error(static_cast<std::uint32_t>(*code));
        return true;
    }
    return false;
}

}  // namespace

SystemTime get_local_time() {
    using namespace std::chrono;
    minutes offset{0};
    {
        auto lock = sim::lock_world();
        offset = minutes(sim::world().system.utcOffsetMinutes);
        sim::note_system_read("getLocalTime", true);
    }
    // The offset is read under the lock, but the clock is read after the lock is released. An
    // offset of 60 turns 23:30 UTC into 00:30 of the next day.
    const WallTime now = wall_now() + offset;
    const auto day = floor<days>(now);
    const year_month_day ymd(day);
    const hh_mm_ss<nanoseconds> tod(now - day);
    SystemTime t;
    t.wYear = static_cast<std::uint16_t>(static_cast<int>(ymd.year()));
    t.wMonth = static_cast<std::uint16_t>(static_cast<unsigned>(ymd.month()));
    t.wDay = static_cast<std::uint16_t>(static_cast<unsigned>(ymd.day()));
    // c_encoding counts Sunday as 0.
    t.wDayOfWeek = static_cast<std::uint16_t>(weekday(day).c_encoding());
    t.wHour = static_cast<std::uint16_t>(tod.hours().count());
    t.wMinute = static_cast<std::uint16_t>(tod.minutes().count());
    t.wSecond = static_cast<std::uint16_t>(tod.seconds().count());
    t.wMilliseconds = static_cast<std::uint16_t>(duration_cast<milliseconds>(tod.subseconds()).count());
    return t;
}

int get_time_format(std::uint32_t flags, const SystemTime* time, std::span<char16_t> buffer) {
    if (failed("getTimeFormat")) return 0;
    const SystemTime t = time ? *time : get_local_time();
    // A caller-supplied time with out-of-range fields fails with 87 before anything is written to
    // the buffer.
    if (t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59) {
        set_last_error(87);
        return 0;
    }
    // time_noseconds drops the seconds, so 14:05:09 becomes "14:05".
    std::string text = (flags & time_noseconds) ? fmt::format("{:02}:{:02}", t.wHour, t.wMinute)
                                                : fmt::format("{:02}:{:02}:{:02}", t.wHour, t.wMinute, t.wSecond);
    return write_text(text, buffer);
}

// Flags are ignored and the date is written day first: 2 March 2026 gives "02/03/2026". The day is
// checked only against 1..31, whatever the month.
int get_date_format(std::uint32_t, const SystemTime* time, std::span<char16_t> buffer) {
    if (failed("getDateFormat")) return 0;
    const SystemTime t = time ? *time : get_local_time();
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31) {
        set_last_error(87);
        return 0;
    }
    return write_text(fmt::format("{:02}/{:02}/{:04}", t.wDay, t.wMonth, t.wYear), buffer);
}

}  // namespace corvane::platform
