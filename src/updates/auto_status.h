// The automatic update's in-memory state (reset by every start) and the status object the pages read.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "automation/cheatsheet.h"
#include "display/monitor_info.h"
#include "json/value.h"
#include "platform/clock.h"
#include "updates/download.h"
#include "updates/report.h"

namespace corvane::updates {

enum class AutoPhase { idle, downloading, ready, notice, installing };
enum class AutoGate { none, skipped, cancelled, tooManyFailures, today, postponed };
enum class DeferWord { none, active, fullscreen, game, presentation, quiet, busy, unknown };
enum class NoticeAnswer { none, cancel, later };

inline constexpr int kIdleMinutes = 10;
inline constexpr int kNoticeSecs = 30;

std::string_view phase_word(AutoPhase phase);
std::string_view gate_word(AutoGate gate);
std::string_view defer_word(DeferWord defer);

struct AutoRuntime {
    std::mutex mutex;
    std::string version;
    std::optional<platform::MonoTime> noticeShownAt;
    NoticeAnswer answer = NoticeAnswer::none;
    AutoPhase phase = AutoPhase::idle;
    AutoGate gate = AutoGate::none;
    DeferWord defer = DeferWord::none;
};

// The updates subsystem's unit: what its commands and workers share.
struct UpdatesUnit {
    std::string running_version;
    std::function<bool()> auto_check;    // updates.autoCheck
    std::function<bool()> auto_install;  // updates.autoInstall
    std::function<bool()> portable;      // install_kind
    std::function<void(std::string_view name, std::string payload_json)> emit;
    AutoRuntime runtime;

    // Whoever swaps this from false to true owns the install (a manual one, or the automatic worker's
    // download or install) until it swaps it back; a started installer never gives it back.
    std::atomic<bool> install_in_progress{false};
    // The verified download the automatic update keeps for a quiet moment.
    DownloadSlot pending_download;
    std::function<void()> backup;    // an automatic settings backup with the reason "save"
    std::function<void()> exit_app;  // the exit sequence on a thread of its own; the process ends with 0
    std::function<bool()> app_busy;  // a restore, a display change or the quiet-until clock is under way
    // The notice window: the small windows, the monitors to place it on, the pages' language and theme.
    automation::SmallWindowOps windows;
    std::function<std::vector<display::MonitorInfo>()> monitors;
    std::function<std::pair<std::string, std::string>()> language_theme;
    // Crash notes and the last report built; the note path, version and log folder are set by the setup
    // step before any window or worker.
    ReportState reports;
};

// The status: settings first, then the update state, then the runtime, one lock at a time.
json::Value build_auto_status(UpdatesUnit& unit);
// Sends "update-auto" with the status; a failed send is ignored.
void emit_auto_status(UpdatesUnit& unit);
// Sets the phase and version, clears the answer and the notice time, and the defer word unless ready;
// then sends the status.
void set_auto_phase(UpdatesUnit& unit, AutoPhase phase, std::string_view version);

// "cancel" and "later"; anything else is no answer.
NoticeAnswer parse_notice_answer(std::string_view text);

}  // namespace corvane::updates
