// The user's local time and its texts in the user's locale (GetLocalTime, GetTimeFormatEx and
// GetDateFormatEx with the user default locale and the locale's own formats).
#pragma once

#include <cstdint>
#include <span>

namespace corvane::platform {

inline constexpr std::uint32_t time_noseconds = 0x00000002;
inline constexpr std::uint32_t date_shortdate = 0x00000001;

// SYSTEMTIME.
struct SystemTime {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};

SystemTime get_local_time();
// GetTimeFormatEx / GetDateFormatEx for the user default locale; `time` null means now. Give the number
// of UTF-16 units written with the ending NUL, 0 on failure (also when the buffer is too small).
int get_time_format(std::uint32_t flags, const SystemTime* time, std::span<char16_t> buffer);
int get_date_format(std::uint32_t flags, const SystemTime* time, std::span<char16_t> buffer);

}  // namespace corvane::platform
