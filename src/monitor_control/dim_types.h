// The records of a dimming reset: the one-step undo record with its slot, and the lock that keeps a
// reset and an undo from interleaving.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace corvane::monitor_control {

enum class DimUndoReason { reset, afterCrash };

// What a reset took away: dim levels by stableId, black-outs by stableId, and focus fade turned off.
struct DimResetContent {
    std::map<std::string, double> levels;
    std::set<std::string> blackouts;
    bool focusFade = false;
    bool operator==(const DimResetContent&) const = default;
};

struct DimUndo {
    DimResetContent content;
    DimUndoReason reason = DimUndoReason::reset;
    bool operator==(const DimUndo&) const = default;
};

struct DimResetState {
    // Taken before the settings lock or the undo slot's lock, never while holding either.
    std::mutex reset_lock;
    std::mutex undo_mutex;
    std::optional<DimUndo> undo;  // under undo_mutex
};

}  // namespace corvane::monitor_control
