// The automatic update's notice window: a small window at the bottom right of the primary monitor that
// counts down before an automatic install and answers "cancel" or "later" by navigating to its own page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "result.h"
#include "updates/auto_status.h"

namespace corvane::updates {

inline constexpr std::string_view kNoticeLabel = "overlay-updnotice";
inline constexpr std::string_view kNoticePage = "updnotice.html";

// {"v":1,"lang":..,"theme":..,"version": first 40 characters,"seconds":30}
std::string notice_payload_json(std::string_view language, std::string_view theme, std::string_view version);

struct NoticeFrame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const NoticeFrame&) const = default;
};
// 400 x 230 with a margin of 16, each times the scale, at the bottom right of the primary monitor's work
// area (the first monitor when none is primary); none without monitors.
std::optional<NoticeFrame> notice_frame(const std::vector<display::MonitorInfo>& monitors);

// Opens, places and shows the notice; "Cannot open the update notice: {error}" when the window cannot be
// made.
[[nodiscard]] Status show_update_notice(UpdatesUnit& unit, std::string_view version);
// Closes the notice, if open, 20 ms later off the caller's thread; errors are ignored.
void close_update_notice(UpdatesUnit& unit);
// The notice window's navigation handler: an answer to its own page is taken while the notice shows and
// refused (the page stays); every other navigation is allowed.
bool filter_update_notice_navigation(UpdatesUnit& unit, std::string_view url);

}  // namespace corvane::updates
