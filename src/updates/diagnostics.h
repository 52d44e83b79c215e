// The diagnostics: what the program sees of the monitors (display configuration, monitor list and raw
// display paths with their connectors and a live DDC/CI input read), hotkeys, automatic restores, saved
// items and the automatic update, as a document (`diag_get`) and as a short anonymised text (`diag_text`).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/hotkey_check.h"
#include "updates/auto_status.h"
#include "command_row.h"
#include "json/value.h"
#include "window_profiles/window_profiles_state.h"

namespace corvane::store {
struct AppState;
}
namespace corvane::monitor_control {
struct MonitorControlState;
}

namespace corvane::updates {

struct DiagAppFacts {
    std::string version;
    std::string build;
    std::string os;
    std::string webview;
    bool portable = false;
};

struct DiagMonitor {
    std::uint32_t index = 0;
    std::string name;
    std::string stableId;
    std::string gdi;
    std::string gpu;
    std::string connection = "unknown";
    std::optional<std::int32_t> connectionCode;
    bool active = false;
    bool primary = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double refresh = 0.0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t orientation = 0;
    std::uint32_t scalePct = 0;
    std::uint32_t scaleRecommended = 0;
    bool hdrSupported = false;
    bool hdrEnabled = false;
    bool ddc = false;
    std::optional<std::uint32_t> brightness;
    bool inputDdc = false;
    std::optional<std::uint32_t> input;
    bool operator==(const DiagMonitor&) const = default;
};

using RestoreEvent = window_profiles::RestoreHistoryEntry;

struct AutoRestoreFacts {
    bool onMonitorChange = false;
    bool appMemory = false;
    bool startupRestore = false;
    std::uint32_t boundProfiles = 0;
    std::uint32_t boundHere = 0;
    std::optional<RestoreEvent> lastAuto;
    std::optional<RestoreEvent> lastAny;
};

struct DiagCounts {
    std::uint32_t windowProfiles = 0;
    std::uint32_t displayProfiles = 0;
    std::uint32_t rules = 0;
    std::uint32_t hotkeys = 0;
};

struct Diagnostics {
    std::string generatedAt;
    DiagAppFacts app;
    std::string fingerprint;
    std::vector<DiagMonitor> monitors;
    std::vector<automation::HotkeyStatus> hotkeys;
    AutoRestoreFacts autoRestore;
    DiagCounts counts;
    json::Value autoUpdate;  // the automatic-update status object
};

// One display target of the raw configuration (all paths).
struct DisplayTarget {
    std::string gdiName;
    std::string devicePath;
    std::int32_t technology = 0;
    bool operator==(const DisplayTarget&) const = default;
};

// What the diagnostics read, lent by the application.
struct DiagSources {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<monitor_control::MonitorControlState> monitor_control;
    std::shared_ptr<automation::AutomationState> automation;
    std::shared_ptr<window_profiles::WindowProfilesState> window_profiles;
    std::string version;
    std::string build;
    // The install kind and the automatic update's status.
    std::shared_ptr<UpdatesUnit> updates;
};

// The connector word of an output-technology value; "unknown" outside the table.
std::string_view connector_kind(std::int32_t technology);
// The version of the installed WebView2 runtime; "unknown" when it cannot be read.
std::string webview_version_text();

// The available targets of all display paths, merged by device path; empty when the configuration cannot
// be read (another failure, or the fourth answer that the buffers are too small).
std::vector<DisplayTarget> read_display_targets();

// Never fails: what cannot be read is empty, zero, null or "unknown".
Diagnostics collect_diagnostics(const DiagSources& sources);
json::Value diagnostics_json(const Diagnostics& d);

// How the text names a hotkey's owner.
std::string hotkey_owner_label(std::string_view kind, std::string_view name);
// One restore event on one line.
std::string restore_event_line(const RestoreEvent& event);
// The document as lines of plain English, each anonymised, at most 3800 characters in all.
std::string diagnostics_text(const Diagnostics& d);

CommandRows diag_command_rows(DiagSources sources);

}  // namespace corvane::updates
