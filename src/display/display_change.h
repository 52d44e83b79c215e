// The confirm-or-revert protocol of display changes: the configuration before a change is captured and
// journalled, the change applied, and unless the user confirms within the confirmation time the captured
// configuration comes back. Changes from every source share one lock and one pending change, so one
// confirmation covers every unconfirmed change. Also the start-up recovery of a journal left by a run
// that ended during a change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/display_state.h"
#include "result.h"
#include "settings/display_profile.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::display {

inline constexpr std::string_view kJournalFileName = "pending_display_revert.json";
inline constexpr std::uint64_t kJournalMaxBytes = 262144;
inline constexpr std::uint64_t kJournalMaxAgeSecs = 86400;

// Sets the journal's path once; later calls are ignored.
void set_journal_path(DisplayState& display, std::string path);

// The current configuration as a profile (the full configuration, else the enumerated monitors).
settings::DisplayProfile capture_display_config(const MonitorNumbering& numbering, std::string name);

// The journal text: {"createdUnix", "createdAt", "config"}, pretty, no final newline.
std::string revert_journal_text(const settings::DisplayProfile& snapshot, std::uint64_t created_unix,
                                const std::string& created_at);
[[nodiscard]] Status write_revert_journal(DisplayState& display, const settings::DisplayProfile& snapshot);
void delete_revert_journal(DisplayState& display);

// Brings the configuration to a profile (through the configuration editor when it reads, else per
// device). Only with change_lock held.
[[nodiscard]] Result<bool> apply_profile_config(const settings::DisplayProfile& profile,
                                                const MonitorNumbering& numbering);
// Looks a saved profile up by name (ASCII case ignored) and applies it.
[[nodiscard]] Status apply_named_display_profile(store::AppState& state, std::string_view name);

using ApplyStep = std::function<Status()>;

// Takes the lock, journals the configuration, runs the step and on success leaves a pending change with
// a confirmation timer ("mode-revert") and asks the pages ("mode-confirm-request"); gives the
// confirmation time in seconds. A second change before confirmation keeps the first revert point. When
// the timer cannot start, the change is reverted at once and the call fails.
[[nodiscard]] Result<std::uint32_t> apply_with_confirmation(const std::shared_ptr<DisplayState>& display,
                                                            const std::shared_ptr<store::AppState>& state,
                                                            const ApplyStep& step);
// A saved display profile by name under confirm-or-revert: what the phone, the scenes and MCP apply.
[[nodiscard]] Result<std::uint32_t> apply_display_profile_confirmed(const std::shared_ptr<DisplayState>& display,
                                                                    const std::shared_ptr<store::AppState>& state,
                                                                    std::string_view name);
// True when it reverted, false when there was nothing to do (or, without waiting, the lock was busy).
[[nodiscard]] Result<bool> revert_display_change(DisplayState& display, store::AppState& state,
                                                 std::optional<std::uint64_t> generation, bool wait);
// The body of a confirmation timer: waits, then reverts its generation if still pending.
void confirmation_timer(const std::shared_ptr<DisplayState>& display, const std::shared_ptr<store::AppState>& state,
                        std::uint32_t seconds, std::uint64_t generation);
[[nodiscard]] Status confirm_display_change(DisplayState& display, store::AppState& state, bool keep);
bool display_change_pending(DisplayState& display);
// Applies a saved profile under the lock without asking (command line, scenes, rules, tray).
[[nodiscard]] Status apply_display_profile_unconfirmed(DisplayState& display, store::AppState& state,
                                                       std::string_view name);
// The first exit step: reverts a pending change unless another change holds the lock.
void revert_unconfirmed_at_exit(DisplayState& display, store::AppState& state);

void emit_mode_confirm_request(DisplayState& display, std::uint32_t seconds);
void emit_mode_reverted(DisplayState& display, const std::optional<std::string>& error);
void emit_display_restored(DisplayState& display, const std::optional<std::string>& error);

// Start-up: applies the journal of a run that ended during a change, when it is sound and recent, and
// deletes it. Sets `restored` when the configuration changed.
void recover_revert_journal(DisplayState& display, store::AppState& state, std::atomic<bool>& restored);

}  // namespace corvane::display
