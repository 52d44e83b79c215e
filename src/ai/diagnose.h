// The local display checks: mixed scaling, a refresh rate below what the resolution allows, monitors
// without DDC/CI, shared edges that do not line up, monitors that touch no other. Pure: they take the
// monitor list and the mode lists and never fail; missing data only removes findings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ai/context.h"
#include "display/display_modes.h"
#include "display/monitor_info.h"

namespace corvane::ai {

enum class EdgeSide { vertical, horizontal };

// B touches A's right edge (vertical) or A's bottom edge (horizontal) over more than 0 pixels.
struct AdjacentPair {
    std::size_t a = 0;  // positions in the monitor list
    std::size_t b = 0;
    EdgeSide side = EdgeSide::vertical;
    bool operator==(const AdjacentPair&) const = default;
};

// Every ordered pair, A over the list and B over the list, the vertical test before the horizontal one.
std::vector<AdjacentPair> find_adjacent_monitor_pairs(const std::vector<display::MonitorInfo>& monitors);

// The modes of one monitor, keyed by its GDI name.
using MonitorModes = std::vector<std::pair<std::string, std::vector<display::DisplayMode>>>;

// The findings in their fixed order.
std::vector<DiagnoseIssue> diagnose_display_setup(const std::vector<display::MonitorInfo>& monitors,
                                                  const MonitorModes& modes, bool sticky_edge_fix);

}  // namespace corvane::ai
