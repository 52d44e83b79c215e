/*
 * Builds the zone overlays' operations on top of the small-window operations. Open, exists, frame,
 * show and on-top are reused as they are, while visibility and the page fragment are read from or
 * written straight into the window table. The table pointer is taken from the shared slot under
 * its mutex and used after the lock is released. Without a table, writes fail with a message and
 * visibility reads false.
 */
#include "shell/zone_overlays.h"

#include <utility>

#include "automation/actions.h"
#include "shell/app.h"

namespace corvane::shell {

namespace {

Status change(SmallWindowSlot& slot, std::string_view label, const std::function<void(WindowRecord&)>& f) {
    WindowTable* table = nullptr;
    {
        std::lock_guard lock(slot.mutex);
        table = slot.table;
    }
    if (!table) return fail("No window host is running");
    if (!update_window(*table, label, f)) return fail("The window is not open");
    return {};
}

}  // namespace

window_tools::ZoneOverlayOps zone_overlay_ops(std::shared_ptr<SmallWindowSlot> slot) {
    const automation::SmallWindowOps small = small_window_ops(slot);
    window_tools::ZoneOverlayOps ops;
    // Opening an overlay passes a default-constructed second argument to the small-window open.
    ops.open = [open = small.open](const automation::SmallWindowSpec& spec) { return open(spec, {}); };
    ops.exists = small.exists;
    ops.visible = [slot](std::string_view label) {
        WindowTable* table = nullptr;
        {
            std::lock_guard lock(slot->mutex);
            table = slot->table;
        }
        if (!table) return false;
        auto w = find_window(*table, label);
        return w && w->visible;
    };
    ops.set_fragment = [slot](std::string_view label, std::string fragment) {
        return change(*slot, label, [&](WindowRecord& r) { r.fragment = std::move(fragment); });
    };
    ops.set_frame = small.set_frame;
    ops.show = small.show;
    ops.hide = [slot](std::string_view label) {
        // Hiding only clears the record's visible flag and leaves the record in the table.
        return change(*slot, label, [](WindowRecord& r) { r.visible = false; });
    };
    ops.set_on_top = small.set_on_top;
    return ops;
}

window_tools::EdgeSnapContext edge_snap_context(App& app) {
    window_tools::EdgeSnapContext c;
    c.state = app.state;
    c.overlays = zone_overlay_ops(app.small_windows);
    // Each report goes to the automation side's reporter of `app`, captured by its pointer.
    c.report = [a = app.automation](std::string_view action, const Status& result) {
        automation::report_action_result(*a, action, result);
    };
    return c;
}

}  // namespace corvane::shell
