// The restore engine: puts the windows of one window profile back where it says, on the monitors
// connected now, settles drifting windows, puts back always-on-top and the stacking order, waits for the
// windows of launched programs and keeps an undo record of what it moved. Also the window primitives that
// restores and undo share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"
#include "settings/geometry.h"
#include "settings/window_profile.h"
#include "window_profiles/restore_plan.h"

namespace corvane::window_profiles {

struct RestoreCounts {
    std::uint32_t moved = 0;
    std::uint32_t launched = 0;
    std::uint32_t skipped = 0;
    std::uint32_t missing = 0;
    bool operator==(const RestoreCounts&) const = default;
};
// {"moved":..,"launched":..,"skipped":..,"missing":..}
std::string restore_counts_json(const RestoreCounts& counts);

struct UndoCapture {
    settings::Rect rect;  // as enumerated
    platform::Hwnd hwnd = 0;
    settings::Rect normalRect;
    std::uint32_t showCmd = 0;
    std::uint32_t flags = 0;
    bool minimized = false;
    bool maximized = false;
    bool topmost = false;
    bool operator==(const UndoCapture&) const = default;
};

struct UndoRecord {
    std::vector<UndoCapture> captures;
    std::vector<platform::Hwnd> stackOrder;
    std::vector<std::pair<platform::Hwnd, bool>> topmostStates;
    bool operator==(const UndoRecord&) const = default;
};

// Starts the program of an entry for a restore; the error text says why it could not be started.
using EntryLauncher = std::function<Status(const std::string& profile_name, const settings::ProfileEntry& entry)>;

// What restores share across threads: held by the application object.
struct RestoreState {
    // Serialises restores and undos; held for a whole restore, the launch wait included.
    std::mutex restore_lock;
    // Non-zero while a restore is moving windows.
    std::atomic<std::uint32_t> active_restores{0};
    // Monotonic milliseconds (since the clock's epoch, plus 1) before which window trackers ignore moves.
    std::atomic<std::int64_t> quiet_until{0};
    std::mutex undo_mutex;
    std::optional<UndoRecord> undo;
    // Starts missing programs; none: every launch fails.
    EntryLauncher launcher;
};

// Monotonic milliseconds as the quiet-until clock counts them.
std::int64_t quiet_clock_now();
// Raises the clock to now + ms when that is later; never lowers it.
void raise_quiet_until(RestoreState& state, std::int64_t ms);

// Restores the profile (a clone) and gives what happened; never fails as a whole.
RestoreCounts restore_profile(RestoreState& state, const settings::WindowProfile& profile, PlanInputs inputs);

[[nodiscard]] Status place_window_for_entry(platform::Hwnd hwnd, const settings::ProfileEntry& entry,
                                            const PlanItem& item, bool minimized_now, bool maximized_now);
// SetWindowPlacement with the normal rectangle given in screen coordinates.
[[nodiscard]] Status set_window_placement(platform::Hwnd hwnd, std::uint32_t show_cmd, std::uint32_t flags,
                                          const settings::Rect& normal);
struct PlacementRead {
    settings::Rect normal;
    std::uint32_t showCmd = 0;
    std::uint32_t flags = 0;
};
std::optional<PlacementRead> read_window_placement(platform::Hwnd hwnd);
std::optional<UndoCapture> capture_undo_state(const WindowInfo& window);
[[nodiscard]] Status set_window_topmost(platform::Hwnd hwnd, bool on);
// Puts the windows in list order at the top of their group (topmost or not).
void stack_windows(const std::vector<platform::Hwnd>& windows, bool topmost_group);

struct ReapplyItem {
    settings::Rect rect;
    platform::Hwnd hwnd = 0;
    std::size_t entry = 0;
};
// Moves back windows that drifted more than 4 px from their target; gives how many it moved.
std::uint32_t reapply_rects(const std::vector<ReapplyItem>& items);

}  // namespace corvane::window_profiles

namespace corvane::window_profiles {

enum class TopmostState { on, off, gone };
TopmostState window_topmost_state(platform::Hwnd hwnd);
// Puts the captured windows back as they were before the restore; gives how many were put back.
std::uint32_t put_windows_back(RestoreState& state, UndoRecord record);
// Reverses the last restore that moved a window; "Nothing to undo" when there is none.
[[nodiscard]] Result<std::uint32_t> undo_last_window_restore(RestoreState& state);

}  // namespace corvane::window_profiles
