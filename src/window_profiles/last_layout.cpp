/*
 * Keeps a "last layout" profile in a file: a thread restores it after startup, then captures the
 * current windows at a fixed interval and writes them when they differ. Reading rejects oversized
 * or invalid files and clears every way the profile could launch programs or apply itself.
 * Captures are compared with the profile last written or read, so an unchanged layout is not
 * rewritten. The restore setting is read again before each restore and each capture.
 */
#include "window_profiles/last_layout.h"

#include <fmt/format.h>

#include "json/codec.h"
#include "json/reader.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "settings/record.h"
#include "store/logging.h"
#include "store/sanitize.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/redaction.h"
#include "window_profiles/auto_restore.h"
#include "window_profiles/profile_capture.h"
#include "window_profiles/window_list.h"

namespace corvane::window_profiles {
namespace {

constexpr std::string_view kLastLayoutLog = "corvane_lib::last_layout";

}  // namespace

bool last_layout_enabled(store::AppState& state) {
    return store::settings_snapshot(state).restoreLastLayoutOnStartup;
}

std::optional<settings::WindowProfile> read_last_layout(std::string_view path) {
    auto meta = platform::file_metadata(path);
    // A regular file no larger than the cap is needed; cap + 1 bytes are then read, so a file that
    // grew after its size was checked is still rejected.
    if (!meta || meta->kind != platform::FileKind::file || meta->size > kLastLayoutReadCap) return std::nullopt;
    auto bytes = platform::read_file_prefix(path, kLastLayoutReadCap + 1);
    if (!bytes || bytes->size() > kLastLayoutReadCap) return std::nullopt;
    json::Reader r(*bytes);
    auto profile = json::Codec<settings::WindowProfile>::read(r);
    // The decode and the reader's finish must both succeed, else no profile is returned.
    if (!profile || !r.finish()) return std::nullopt;
    store::normalize_window_profile(*profile);
    // A profile left with no entries after normalising counts as none, both for restoring and for
    // the capture memory.
    if (profile->entries.empty()) return std::nullopt;
    // A file is no approval: whatever it says, the last layout never starts a program.
    for (settings::ProfileEntry& e : profile->entries)
        e.launchIfMissing = false;
    profile->hotkey.clear();
    profile->autoApplyOnTopology = false;
    profile->launchMissing = false;
    return std::move(*profile);
}

RestoreCounts restore_last_layout_once(AutoRestoreContext& ctx, const settings::WindowProfile& profile) {
    const RestoreCounts counts = restore_profile(ctx.restore, profile, PlanInputs{});
    // The history hook is optional; the restore counts are returned either way.
    if (ctx.autoRestore.hooks.history_add) ctx.autoRestore.hooks.history_add(kLastLayoutName, "startup", counts);
    return counts;
}

void capture_last_layout(AutoRestoreContext& ctx, std::string_view path, LastLayoutMemory& memory) {
    const std::vector<display::MonitorInfo> monitors = ctx.enumerate();
    const std::vector<WindowInfo> windows = list_app_windows();
    settings::WindowProfile capture =
        build_profile_from_windows(std::string(kLastLayoutName), windows, monitors, true, false);
    // Repaired before it is compared and written: every number in the file is finite, so it always reads back.
    store::normalize_window_profile(capture);
    // An empty capture is never written, so the file keeps the last layout that had windows.
    if (capture.entries.empty()) return;
    if (memory.last && profile_entries_equal(capture.entries, memory.last->entries) &&
        monitor_lists_equal(capture.monitors, memory.last->monitors))
        return;
    const std::string text = settings::to_compact_json(capture);
    // On a failed write the memory stays as it was, so the next interval tries the same capture
    // again.
    if (auto written = store::write_file_atomic(path, text); !written) {
        CV_WARN(kLastLayoutLog, "cannot save the last layout: {}", redact_error_text(written.error()));
        return;
    }
    memory.last = std::move(capture);
}

void restore_last_layout_thread(AutoRestoreContext& ctx, std::string path, std::stop_token stop) {
    if (last_layout_enabled(ctx.state)) {
        if (auto profile = read_last_layout(path)) {
            // The sleep returns false when a stop is requested, and the thread then ends before
            // restoring or capturing.
            if (!platform::sleep_for(kFirstPassDelay, stop)) return;
            const RestoreCounts first = restore_last_layout_once(ctx, *profile);
            CV_INFO(kLastLayoutLog, "last layout restored at startup: moved {}, missing {}", first.moved, first.missing);
            std::uint32_t moved = first.moved, missing = first.missing;
            // A second pass runs only when the first left windows missing.
            if (first.missing > 0) {
                if (!platform::sleep_for(kSecondPassDelay, stop)) return;
                const RestoreCounts second = restore_last_layout_once(ctx, *profile);
                CV_INFO(kLastLayoutLog, "last layout, second pass: moved {}, missing {}", second.moved, second.missing);
                // Moved counts add up while missing comes from the second pass alone: 3 moved and
                // 2 missing, then 1 moved and 1 missing, reports 4 moved and 1 missing.
                moved = first.moved + second.moved;
                missing = second.missing;
            }
            if (ctx.autoRestore.hooks.emit)
                ctx.autoRestore.hooks.emit("last-layout-restored",
                                           fmt::format("{{\"moved\":{},\"missing\":{}}}", moved, missing));
        }
    }
    // The memory starts from the file, so a first capture equal to it is not rewritten; this runs
    // even when the setting was off or nothing was read.
    LastLayoutMemory memory{read_last_layout(path)};
    while (platform::sleep_for(kCaptureInterval, stop)) {
        // The setting is checked at each interval, so turning it on or off takes effect without
        // restarting the thread.
        if (!last_layout_enabled(ctx.state)) continue;
        capture_last_layout(ctx, path, memory);
    }
}

}  // namespace corvane::window_profiles
