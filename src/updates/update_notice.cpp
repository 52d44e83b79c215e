/*
 * Builds, places and answers the automatic update's countdown notice window. show_update_notice
 * packs language, theme, a shortened version and the countdown into a JSON payload,
 * percent-encodes it into the page's fragment, opens a frameless transparent window through the
 * unit's window operations, sizes it to notice_frame's rectangle and shows it. The page answers by
 * navigating to its own page with a query: filter_update_notice_navigation catches that, stores
 * the answer in unit.runtime under its mutex while the phase is `notice`, and refuses the
 * navigation. close_update_notice destroys the window, deferred through the host's `after` when
 * there is one.
 */
#include "updates/update_notice.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "json/writer.h"
#include "monitor_control/overlays.h"
#include "platform/clock.h"
#include "text/unicode.h"

namespace corvane::updates {

namespace {

// Caps the version text in the payload, whatever length the manifest gave.
constexpr std::size_t kVersionChars = 40;
// Wait between the two identical set_frame calls in show_update_notice.
constexpr auto kPlacementWait = std::chrono::milliseconds(30);
constexpr std::int64_t kCloseDelayMs = 20;

}  // namespace

std::string notice_payload_json(std::string_view language, std::string_view theme, std::string_view version) {
    return json::to_compact(json::Object{{"v", json::Value(1)},
                                         {"lang", json::Value(language)},
                                         {"theme", json::Value(theme)},
                                         {"version", json::Value(take_scalars(version, kVersionChars))},
                                         {"seconds", json::Value(kNoticeSecs)}});
}

std::optional<NoticeFrame> notice_frame(const std::vector<display::MonitorInfo>& monitors) {
    if (monitors.empty()) return std::nullopt;
    const display::MonitorInfo* m = &monitors.front();
    for (const auto& candidate : monitors)
        if (candidate.primary) {
            m = &candidate;
            break;
        }
    // A scale of zero or below counts as 1. Example: scale 1.5 gives 600 x 345 with a margin of
    // 24; on a work area at 0,0 of 1920 x 1040 the frame lands at x = 1920 - 600 - 24 = 1296, y =
    // 1040 - 345 - 24 = 671.
    const double s = m->scale > 0 ? m->scale : 1.0;
    const auto w = static_cast<std::int32_t>(std::trunc(400 * s));
    const auto h = static_cast<std::int32_t>(std::trunc(230 * s));
    const auto margin = static_cast<std::int32_t>(std::trunc(16 * s));
    // Only width and height are clamped to 1, so a scale of 0.001 (trunc(0.4) = 0) still gives a 1
    // x 1 window, while x and y use the unclamped sizes.
    return NoticeFrame{m->workX + m->workWidth - w - margin, m->workY + m->workHeight - h - margin, std::max(1, w),
                       std::max(1, h)};
}

Status show_update_notice(UpdatesUnit& unit, std::string_view version) {
    // Without a language_theme provider the page gets "auto" and "system".
    auto [language, theme] = unit.language_theme ? unit.language_theme() : std::pair<std::string, std::string>{"auto", "system"};
    const std::string payload = notice_payload_json(language, theme, version);
    automation::SmallWindowSpec spec;
    spec.label = std::string(kNoticeLabel);
    spec.page = std::string(kNoticePage);
    spec.fragment = monitor_control::percent_encode(payload);
    spec.title = "Tessaly";
    // The options of the program's other small windows: a transparent window without frame whose page
    // paints its own card.
    spec.transparent = true;
    spec.decorations = false;
    spec.onTop = true;
    spec.taskbarEntry = false;
    automation::SmallWindowEvents events;
    // The host hands over only the query, so the full "/updnotice.html?query" is rebuilt for the
    // same path check as any other URL. The lambda holds `unit` by reference, so the unit must
    // outlive the window.
    events.on_navigation = [&unit](const std::string& query) {
        return filter_update_notice_navigation(unit, fmt::format("/{}?{}", kNoticePage, query));
    };
    const automation::SmallWindowOps& w = unit.windows;
    // The spec is built first, but nothing is opened without an `open` operation.
    if (!w.open) return fail("Cannot open the update notice: No window host is running");
    if (auto opened = w.open(spec, std::move(events)); !opened)
        return fail(fmt::format("Cannot open the update notice: {}", opened.error()));
    // Placement needs both a monitor list and set_frame. The frame is applied, then applied again
    // after kPlacementWait; both results are ignored.
    if (auto frame = notice_frame(unit.monitors ? unit.monitors() : std::vector<display::MonitorInfo>{}); frame && w.set_frame) {
        (void)w.set_frame(kNoticeLabel, frame->x, frame->y, frame->width, frame->height);
        platform::sleep_for(kPlacementWait);
        (void)w.set_frame(kNoticeLabel, frame->x, frame->y, frame->width, frame->height);
    }
    // show and set_on_top are optional and their errors are dropped: once the window opened, the
    // status is success.
    if (w.show) (void)w.show(kNoticeLabel);
    if (w.set_on_top) (void)w.set_on_top(kNoticeLabel);
    return {};
}

void close_update_notice(UpdatesUnit& unit) {
    const automation::SmallWindowOps& w = unit.windows;
    if (!w.destroy) return;
    // destroy and exists are captured by value, so the closure does not depend on `unit` when it
    // runs later. Without an `exists` operation, destroy is called unconditionally.
    auto close = [destroy = w.destroy, exists = w.exists] {
        if (!exists || exists(kNoticeLabel)) (void)destroy(kNoticeLabel);
    };
    // The worker never waits for the window system.
    if (w.after) w.after(kCloseDelayMs, std::move(close));
    else close();
}

bool filter_update_notice_navigation(UpdatesUnit& unit, std::string_view url) {
    // A URL without a query is ordinary navigation and allowed. Fragments are cut from both path
    // and query: "/updnotice.html?QUERY#top" gives the query "QUERY".
    const auto question = url.find('?');
    if (question == std::string_view::npos) return true;
    std::string_view path = url.substr(0, question);
    if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    if (!path.ends_with("/updnotice.html")) return true;
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    const NoticeAnswer answer = parse_notice_answer(query);
    if (answer == NoticeAnswer::none) return true;
    // The answer is stored only while the phase is `notice`, but the navigation is refused in
    // every phase, so a late answer changes nothing and the page stays.
    std::lock_guard lock(unit.runtime.mutex);
    if (unit.runtime.phase == AutoPhase::notice) unit.runtime.answer = answer;
    return false;
}

}  // namespace corvane::updates
