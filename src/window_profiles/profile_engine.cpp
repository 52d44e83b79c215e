/*
 * Carries out a window profile restore and its undo. A restore takes the restore lock and quiets
 * window trackers. It plans against the monitors and windows listed once at its start, places the
 * matched windows and re-checks those that drift. It then sets always-on-top and stacking,
 * launches the programs the plan marks for launch and polls up to 20 seconds for their new
 * windows. Each window it moves gets an undo capture first. Undo takes the same lock, swaps the
 * stored record out and replays placements, topmost states and the earlier stacking order.
 */
#include "window_profiles/profile_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <set>

#include <fmt/core.h>

#include "display/monitors.h"
#include "platform/clock.h"
#include "platform/windows.h"
#include "store/logging.h"
#include "text/redaction.h"
#include "window_profiles/window_matching.h"
#include "window_profiles/windows_ops.h"

namespace corvane::window_profiles {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kProfileEngineLog = "corvane_lib::profile_engine";
// Quiet time for a restore without launches; the launch variant below is longer than the 20 s
// launch wait.
constexpr std::int64_t kQuietMs = 4000;
constexpr std::int64_t kQuietLaunchMs = 24000;
// Applied once more at the very end of a restore, counted from that moment, so trackers also
// ignore the last moves made while settling.
constexpr std::int64_t kQuietAfterMs = 3000;
constexpr auto kLaunchWait = 20s;
// A window within this many pixels of its target in x, y, width and height counts as settled.
constexpr std::int32_t kSettledPx = 4;

// Drops ASCII control bytes and keeps at most 64 UTF-8 characters. Only bytes that are not
// continuation bytes (10xxxxxx) count, so the 65th character start stops the loop and no character
// is cut in half. For example, 70 ASCII letters give the first 64.
std::string log_exe(std::string_view exe) {
    std::string out;
    std::size_t chars = 0;
    for (unsigned char c : exe) {
        if (c < 0x20 || c == 0x7F) continue;
        if ((c & 0xC0) != 0x80 && ++chars > 64) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

void warn(std::string_view message) {
    if (logging::log_enabled(logging::Level::warn)) logging::log_record(logging::Level::warn, kProfileEngineLog, message);
}

// Linear search of the snapshot; null when the handle is not in it.
const WindowInfo* find_window_info(const std::vector<WindowInfo>& windows, platform::Hwnd hwnd) {
    for (const WindowInfo& w : windows)
        if (w.hwnd == hwnd) return &w;
    return nullptr;
}

// Counts a restore as active for as long as it holds the restore lock.
struct ActiveRestore {
    RestoreState& state;
    std::unique_lock<std::mutex> lock;
    // The count is raised before waiting for the lock, so active_restores also counts a restore
    // still queued behind another one.
    explicit ActiveRestore(RestoreState& s) : state(s) {
        state.active_restores.fetch_add(1);
        lock = std::unique_lock(state.restore_lock);
    }
    // Unlocks before lowering the count, so the count is non-zero for as long as this restore
    // holds the lock.
    ~ActiveRestore() {
        lock.unlock();
        state.active_restores.fetch_sub(1);
    }
};

// The wait for one launched entry: takes the best new window of its program, places it, and gives
// whether the entry still waits.
bool match_entry_to_window(const settings::ProfileEntry& entry, const PlanItem& item,
                           const std::vector<WindowInfo>& windows, std::set<platform::Hwnd>& known,
                           std::vector<ReapplyItem>& reapply) {
    // The regex is compiled on every call; when compiling fails the pattern stays empty and
    // match_title gets a null pattern. An empty titlePattern falls back to the entry's title.
    std::optional<TitlePattern> pattern;
    if (entry.titleMatch == "regex") {
        auto compiled = compile_title_pattern(entry.titlePattern.empty() ? entry.title : entry.titlePattern.str());
        if (compiled) pattern = std::move(*compiled);
    }
    const MatchEntry e = match_entry_of(entry);
    const WindowInfo* best = nullptr;
    double best_score = 0;
    for (const WindowInfo& w : windows) {
        // known holds the handles listed when the restore began plus each one already taken here,
        // and the check is given it along with the window's program.
        if (!window_usable_for_entry(known, e, w.hwnd, w.exe)) continue;
        // Class names only filter when both the entry and the window have one.
        if (!entry.className.empty() && !w.className.empty() && entry.className != w.className) continue;
        const TitleMatch m = match_title(e, w.title, pattern ? &*pattern : nullptr);
        if (!m.matched) continue;
        // With >=, a later window with an equal score replaces an earlier one, so ties go to the
        // last one listed.
        if (!best || m.score >= best_score) best = &w, best_score = m.score;
    }
    if (!best) return true;
    // Recorded as taken and the entry stops waiting even when placing fails.
    known.insert(best->hwnd);
    if (place_window_for_entry(best->hwnd, entry, item, best->minimized, best->maximized)) {
        if (entry.topmost) (void)set_window_topmost(best->hwnd, true);
        // Only targets in the normal state get drift re-checks, because minimized or maximized
        // windows have no frame rectangle to hold.
        if (!entry.minimized && !entry.maximized && item.toRect)
            reapply.push_back({*item.toRect, best->hwnd, item.entry});
    }
    return false;
}

}  // namespace

// Doubled braces are literal in fmt; counts 2,0,1,0 give
// {"moved":2,"launched":0,"skipped":1,"missing":0}.
std::string restore_counts_json(const RestoreCounts& c) {
    return fmt::format(R"({{"moved":{},"launched":{},"skipped":{},"missing":{}}})", c.moved, c.launched, c.skipped,
                       c.missing);
}

std::int64_t quiet_clock_now() {
    const auto since = platform::mono_now().time_since_epoch();
    // Adding 1 makes every reading at least 1, so the initial quiet_until of 0 is always already
    // past.
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() + 1;
}

void raise_quiet_until(RestoreState& state, std::int64_t ms) {
    const std::int64_t now = quiet_clock_now();
    // Saturates instead of overflowing: when now + ms would pass the int64 maximum, the maximum is
    // used.
    const std::int64_t want = now > std::numeric_limits<std::int64_t>::max() - ms
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : now + ms;
    // compare_exchange_weak reloads current when it fails, so the loop ends once this value is
    // stored or another thread has stored one at least as late; the deadline is never lowered.
    std::int64_t current = state.quiet_until.load();
    while (current < want && !state.quiet_until.compare_exchange_weak(current, want)) {
    }
}

Status set_window_placement(platform::Hwnd hwnd, std::uint32_t show_cmd, std::uint32_t flags,
                            const settings::Rect& r) {
    if (hwnd == 0 || !platform::is_window(hwnd)) return std::unexpected(std::string(kWindowGone));
    if (auto s = check_not_hung(hwnd); !s) return s;
    auto p = read_placement(hwnd);
    if (!p) return std::unexpected(std::string("Cannot read window placement"));
    const platform::PointL o = workspace_offset(hwnd);
    p->showCmd = show_cmd;
    p->flags = flags;
    // The normal rectangle is shifted from screen into workspace coordinates and turned into left,
    // top, right, bottom. For example, r {100,50,800,600} with offset {0,40} gives
    // {100,10,900,610}.
    p->rcNormalPosition = {r.x - o.x, r.y - o.y, r.x + r.w - o.x, r.y + r.h - o.y};
    const platform::WinCall call = platform::set_window_placement(hwnd, *p);
    if (!call) return std::unexpected(window_os_error("Cannot place window", hresult_from_last_error(call.error)));
    return {};
}

std::optional<PlacementRead> read_window_placement(platform::Hwnd hwnd) {
    if (hwnd == 0 || !platform::is_window(hwnd)) return std::nullopt;
    auto p = read_placement(hwnd);
    if (!p) return std::nullopt;
    auto n = placement_normal_rect(hwnd);
    if (!n) return std::nullopt;
    // Turns the placement's right and bottom edges back into width and height.
    return PlacementRead{{n->left, n->top, n->right - n->left, n->bottom - n->top}, p->showCmd, p->flags};
}

std::optional<UndoCapture> capture_undo_state(const WindowInfo& w) {
    auto p = read_window_placement(w.hwnd);
    if (!p) return std::nullopt;
    // rect is the frame as enumerated; normalRect and the flags come from the placement, which
    // undo needs for minimized or maximized windows.
    return UndoCapture{{w.x, w.y, w.width, w.height}, w.hwnd, p->normal, p->showCmd, p->flags,
                       w.minimized, w.maximized, w.topmost};
}

Status set_window_topmost(platform::Hwnd hwnd, bool on) {
    if (auto s = check_not_hung(hwnd); !s) return s;
    // The no-move, no-size and no-activate flags leave only the topmost band changing.
    const platform::WinCall call =
        platform::set_window_pos(hwnd, on ? platform::hwnd_topmost : platform::hwnd_notopmost, 0, 0, 0, 0,
                                 platform::swp_nomove | platform::swp_nosize | platform::swp_noactivate);
    if (!call)
        return std::unexpected(window_os_error("Cannot change topmost state", hresult_from_last_error(call.error)));
    return {};
}

void stack_windows(const std::vector<platform::Hwnd>& windows, bool topmost_group) {
    // Each window is inserted just below the previous one, starting at the top of its group. A
    // failed or skipped window does not advance the anchor, so the next one goes below the last
    // window that was placed.
    platform::Hwnd after = topmost_group ? platform::hwnd_topmost : platform::hwnd_top;
    for (platform::Hwnd h : windows) {
        if (h == 0 || !platform::is_window(h) || platform::is_hung_app_window(h)) continue;
        const platform::WinCall call =
            platform::set_window_pos(h, after, 0, 0, 0, 0,
                                     platform::swp_noownerzorder | platform::swp_noactivate | platform::swp_nomove |
                                         platform::swp_nosize);
        if (call) after = h;
    }
}

std::uint32_t reapply_rects(const std::vector<ReapplyItem>& items) {
    std::uint32_t moved = 0;
    for (const ReapplyItem& it : items) {
        auto f = window_frame_rect(it.hwnd);
        if (!f) continue;
        // A window is off when any of x, y, width or height differs by more than 4 px; target x
        // 100 against frame x 105 is off. Callers loop until the count is 0.
        const bool off = std::abs(f->x - it.rect.x) > kSettledPx || std::abs(f->y - it.rect.y) > kSettledPx ||
                         std::abs(f->w - it.rect.w) > kSettledPx || std::abs(f->h - it.rect.h) > kSettledPx;
        if (off && move_window_to_rect(it.hwnd, it.rect)) ++moved;
    }
    return moved;
}

Status place_window_for_entry(platform::Hwnd hwnd, const settings::ProfileEntry& e, const PlanItem& item,
                              bool minimized_now, bool maximized_now) {
    // Without a target monitor rectangle nothing is moved; the restore counts the entry as
    // skipped.
    if (!item.toRect) return std::unexpected(std::string("No target monitor"));
    // The normal rectangle falls back to the target rectangle.
    const settings::Rect n = item.normalRect.value_or(*item.toRect);
    if (e.minimized)
        return set_window_placement(hwnd, platform::sw_showminnoactive, e.placementFlags & platform::wpf_restoretomaximized,
                                    n);
    if (e.maximized) {
        // Shown normal at n first, so the maximize that follows starts from the target rectangle.
        if (auto s = set_window_placement(hwnd, platform::sw_shownoactivate, 0, n); !s) return s;
        return set_window_placement(hwnd, platform::sw_showmaximized, 0, n);
    }
    // A window that is minimized or maximized now is first made normal at n; only then can the
    // exact move apply.
    if (minimized_now || maximized_now)
        if (auto s = set_window_placement(hwnd, platform::sw_shownoactivate, 0, n); !s) return s;
    return move_window_to_rect(hwnd, *item.toRect);
}

RestoreCounts restore_profile(RestoreState& state, const settings::WindowProfile& profile, PlanInputs inputs) {
    ActiveRestore active(state);
    // Raised only after the restore lock is held, so the quiet time counts from when this restore
    // really starts.
    raise_quiet_until(state, inputs.launch ? kQuietLaunchMs : kQuietMs);

    const std::vector<display::MonitorInfo> monitors = display::enumerate_monitors({});
    const std::vector<WindowInfo> windows = list_app_windows();
    // Overwrites whatever the caller passed in this field.
    inputs.otherDesktopExes = exes_on_other_desktops();
    const RestorePlan plan = plan_restore(profile, windows, monitors, inputs);

    RestoreCounts counts;
    for (const PlanItem& item : plan.items) {
        if (item.action == "skip") ++counts.skipped;
        if (item.action == "missing") ++counts.missing;
    }
    UndoRecord undo;
    // Undo keeps the stacking of non-minimized windows in listed order and the topmost state of
    // every listed window, moved or not.
    for (const WindowInfo& w : windows) {
        if (!w.minimized) undo.stackOrder.push_back(w.hwnd);
        undo.topmostStates.emplace_back(w.hwnd, w.topmost);
    }

    // Guards plan items whose entry index is outside the profile.
    const auto valid = [&](const PlanItem& item) { return item.entry < profile.entries.size(); };
    std::vector<ReapplyItem> reapply;
    for (const PlanItem& item : plan.items) {
        if (item.action != "move" || !valid(item) || !item.matchedHwnd) continue;
        const WindowInfo* w = find_window_info(windows, *item.matchedHwnd);
        if (!w) continue;
        const settings::ProfileEntry& e = profile.entries[item.entry];
        // The capture comes before placing; a window whose capture fails is still placed but
        // cannot be undone.
        if (auto capture = capture_undo_state(*w)) undo.captures.push_back(*capture);
        if (auto placed = place_window_for_entry(w->hwnd, e, item, w->minimized, w->maximized)) {
            ++counts.moved;
            if (!e.minimized && !e.maximized && item.toRect) reapply.push_back({*item.toRect, w->hwnd, item.entry});
        } else {
            // A placement failure counts as skipped; the program name is cut to 64 characters and
            // the error text redacted.
            warn(fmt::format("window profile: cannot place {}: {}", log_exe(e.exe), redact_error_text(placed.error())));
            ++counts.skipped;
        }
    }

    // Windows settle after a move (programs that resize themselves for a new DPI, restore animations):
    // look again shortly after, then a few more times until nothing drifted.
    if (!reapply.empty()) {
        // First check after 150 ms, then up to three more 450 ms passes that stop once none moved:
        // at most 1.5 s.
        platform::sleep_for(150ms);
        (void)reapply_rects(reapply);
        for (int pass = 0; pass < 3; ++pass) {
            platform::sleep_for(450ms);
            if (reapply_rects(reapply) == 0) break;
        }
    }

    struct Stacked {
        platform::Hwnd hwnd;
        std::uint32_t zOrder;
        bool topmost;
    };
    std::vector<Stacked> stacking;
    for (const PlanItem& item : plan.items) {
        // Windows the plan leaves in place also get their topmost state and a place in the
        // stacking. The comparison uses topmost as listed before the restore.
        if ((item.action != "move" && item.reason != "inPlace") || !valid(item) || !item.matchedHwnd) continue;
        const settings::ProfileEntry& e = profile.entries[item.entry];
        if (const WindowInfo* w = find_window_info(windows, *item.matchedHwnd); w && w->topmost != e.topmost)
            (void)set_window_topmost(w->hwnd, e.topmost);
        if (!e.minimized) stacking.push_back({*item.matchedHwnd, e.zOrder, e.topmost});
    }
    // stable_sort keeps plan order for equal zOrder. Because stack_windows puts the first window
    // on top, zOrder 2,0,1 ends with the zOrder 0 window highest. Topmost windows are stacked in
    // their own band, before the others.
    if (profile.restoreZOrder && stacking.size() >= 2) {
        std::stable_sort(stacking.begin(), stacking.end(),
                         [](const Stacked& a, const Stacked& b) { return a.zOrder < b.zOrder; });
        std::vector<platform::Hwnd> top, rest;
        for (const Stacked& s : stacking) (s.topmost ? top : rest).push_back(s.hwnd);
        stack_windows(top, true);
        stack_windows(rest, false);
    }

    std::vector<const PlanItem*> pending;
    for (const PlanItem& item : plan.items) {
        if (item.action != "launch" || !valid(item)) continue;
        const settings::ProfileEntry& e = profile.entries[item.entry];
        // With no launcher set, every launch fails with this text and is counted as missing.
        Status started = state.launcher ? state.launcher(profile.name, e)
                                        : Status(std::unexpected(std::string("Launching programs is not available")));
        if (started) {
            ++counts.launched;
            pending.push_back(&item);
        } else {
            warn(fmt::format("window profile \"{}\": {}", profile.name, redact_error_text(started.error())));
            // The user sees a program that could not be started among the missing ones.
            ++counts.missing;
        }
    }
    if (!pending.empty()) {
        std::set<platform::Hwnd> known;
        // Seeded from the restore-start list, so only windows that appear after the launches can
        // be taken.
        for (const WindowInfo& w : windows) known.insert(w.hwnd);
        std::vector<ReapplyItem> launched_reapply;
        // Polls every 400 ms until every launched entry has a window or 20 s pass; entries still
        // waiting then get nothing more.
        const platform::MonoTime deadline = platform::mono_now() + kLaunchWait;
        while (!pending.empty() && platform::mono_now() < deadline) {
            platform::sleep_for(400ms);
            const std::vector<WindowInfo> fresh = list_app_windows();
            std::vector<const PlanItem*> still;
            for (const PlanItem* item : pending)
                if (match_entry_to_window(profile.entries[item->entry], *item, fresh, known, launched_reapply))
                    still.push_back(item);
            pending = std::move(still);
        }
        // Launched windows get up to three drift checks 600 ms apart, stopping once none moved.
        for (int pass = 0; pass < 3 && !launched_reapply.empty(); ++pass) {
            platform::sleep_for(600ms);
            if (reapply_rects(launched_reapply) == 0) break;
        }
    }

    // A restore that captured nothing leaves the previous undo record in place.
    if (!undo.captures.empty()) {
        std::lock_guard lock(state.undo_mutex);
        state.undo = std::move(undo);
    }
    raise_quiet_until(state, kQuietAfterMs);
    return counts;
}

TopmostState window_topmost_state(platform::Hwnd hwnd) {
    if (hwnd == 0 || !platform::is_window(hwnd)) return TopmostState::gone;
    // Topmost is read from the extended window style bit.
    const auto ex = static_cast<std::uint64_t>(platform::get_window_long_ptr(hwnd, platform::gwl_exstyle));
    return (ex & platform::ws_ex_topmost) ? TopmostState::on : TopmostState::off;
}

std::uint32_t put_windows_back(RestoreState& state, UndoRecord record) {
    // Quiets trackers before moving anything back.
    raise_quiet_until(state, kQuietMs);
    std::uint32_t count = 0;
    std::vector<ReapplyItem> reapply;
    for (const UndoCapture& c : record.captures) {
        if (c.hwnd == 0 || !platform::is_window(c.hwnd)) continue;
        Status last;
        // The same sequence as place_window_for_entry: minimized keeps only the
        // restore-to-maximized flag, maximized goes normal first, normal is placed then moved to
        // its exact frame.
        if (c.minimized) {
            last = set_window_placement(c.hwnd, platform::sw_showminnoactive, c.flags & platform::wpf_restoretomaximized,
                                        c.normalRect);
        } else if (c.maximized) {
            last = set_window_placement(c.hwnd, platform::sw_shownoactivate, 0, c.normalRect);
            if (last) last = set_window_placement(c.hwnd, platform::sw_showmaximized, 0, c.normalRect);
        } else {
            last = set_window_placement(c.hwnd, platform::sw_shownoactivate, 0, c.normalRect);
            if (last) last = move_window_to_rect(c.hwnd, c.rect);
        }
        if (last) {
            ++count;
            // Only windows put back in the normal state are re-checked, once after 150 ms. The
            // entry index means nothing here, so it is 0.
            if (!c.minimized && !c.maximized) reapply.push_back({c.rect, c.hwnd, 0});
        }
        (void)set_window_topmost(c.hwnd, c.topmost);
    }
    if (!reapply.empty()) {
        platform::sleep_for(150ms);
        (void)reapply_rects(reapply);
    }

    const auto captured = [&](platform::Hwnd h) -> const UndoCapture* {
        for (const UndoCapture& c : record.captures)
            if (c.hwnd == h) return &c;
        return nullptr;
    };
    std::vector<std::pair<platform::Hwnd, bool>> changed;
    for (const auto& [hwnd, topmost] : record.topmostStates) {
        // Captured windows had their topmost state set in the loop above.
        if (captured(hwnd)) continue;
        const TopmostState now = window_topmost_state(hwnd);
        // Skips windows that are gone or already in the recorded state.
        if (now == TopmostState::gone || (now == TopmostState::on) == topmost) continue;
        changed.emplace_back(hwnd, topmost);
    }
    for (const auto& [hwnd, topmost] : changed) {
        if (auto s = set_window_topmost(hwnd, topmost); !s && logging::log_enabled(logging::Level::debug))
            logging::log_record(logging::Level::debug, kProfileEngineLog,
                                fmt::format("undo: cannot put back always-on-top: {}", redact_error_text(s.error())));
    }
    // The stacking order from before the restore is replayed in its own topmost band. The band
    // comes from the capture or, for uncaptured windows, from the recorded topmost state.
    if (!record.captures.empty() || !changed.empty()) {
        std::vector<platform::Hwnd> top, rest;
        for (platform::Hwnd h : record.stackOrder) {
            bool is_top = false;
            if (const UndoCapture* c = captured(h)) {
                is_top = c->topmost;
            } else {
                for (const auto& [hwnd, topmost] : record.topmostStates)
                    if (hwnd == h) {
                        is_top = topmost;
                        break;
                    }
            }
            (is_top ? top : rest).push_back(h);
        }
        stack_windows(top, true);
        stack_windows(rest, false);
    }
    return count;
}

Result<std::uint32_t> undo_last_window_restore(RestoreState& state) {
    // Waits for any running restore, launch wait included, before undoing.
    std::lock_guard restore(state.restore_lock);
    std::optional<UndoRecord> record;
    {
        std::lock_guard lock(state.undo_mutex);
        // Swapping leaves state.undo empty, so a second undo gives "Nothing to undo".
        record.swap(state.undo);
    }
    if (!record) return std::unexpected(std::string("Nothing to undo"));
    return put_windows_back(state, std::move(*record));
}

}  // namespace corvane::window_profiles
