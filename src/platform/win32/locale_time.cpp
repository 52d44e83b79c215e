// The user's local time and its texts: GetLocalTime, GetTimeFormatEx and GetDateFormatEx with the user
// default locale.
#include "platform/locale_time.h"

#include "platform/win32/win.h"

namespace corvane::platform {
namespace {

// Copies the eight fields one by one into a zeroed SYSTEMTIME so that the Win32 calls below get
// their own structure rather than a cast of the caller's.
SYSTEMTIME to_system(const SystemTime& t) {
    SYSTEMTIME s{};
    s.wYear = t.wYear;
    s.wMonth = t.wMonth;
    s.wDayOfWeek = t.wDayOfWeek;
    s.wDay = t.wDay;
    s.wHour = t.wHour;
    s.wMinute = t.wMinute;
    s.wSecond = t.wSecond;
    s.wMilliseconds = t.wMilliseconds;
    return s;
}

}  // namespace

// GetLocalTime has no failure result, so the returned value is filled on every call.
SystemTime get_local_time() {
    SYSTEMTIME s{};
    ::GetLocalTime(&s);
    return SystemTime{s.wYear, s.wMonth, s.wDayOfWeek, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds};
}

// A null time passes null to the API, which then formats the current local time. The return is the
// API's: the count of UTF-16 units written including the NUL, zero on failure, or the size needed
// when the buffer is empty.
int get_time_format(std::uint32_t flags, const SystemTime* time, std::span<char16_t> buffer) {
    SYSTEMTIME s{};
    if (time) s = to_system(*time);
    return ::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, flags, time ? &s : nullptr, nullptr,
                             reinterpret_cast<wchar_t*>(buffer.data()), static_cast<int>(buffer.size()));
}

// The same as get_time_format, for the date; the trailing null is the calendar argument, which is
// not used here.
int get_date_format(std::uint32_t flags, const SystemTime* time, std::span<char16_t> buffer) {
    SYSTEMTIME s{};
    if (time) s = to_system(*time);
    return ::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, flags, time ? &s : nullptr, nullptr,
                             reinterpret_cast<wchar_t*>(buffer.data()), static_cast<int>(buffer.size()), nullptr);
}

}  // namespace corvane::platform
