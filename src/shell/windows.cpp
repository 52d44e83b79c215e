/*
 * Keeps the window host's operations in a mutex-guarded slot and turns shell requests into calls
 * on a copy of them. Each helper copies the host under the lock and calls it after the lock is
 * released, so attaching a new host cannot change the operations in the middle of a call. An
 * operation that is not set makes its helper skip that step or return 0.
 */
#include "shell/windows.h"

#include <mutex>

#include "automation/actions.h"
#include "json/value.h"
#include "json/writer.h"
#include "shell/app_context.h"
#include "store/logging.h"
#include "text/redaction.h"

namespace corvane::shell {

void attach_window_host(WindowHostSlot& slot, WindowHost fresh) {
    std::lock_guard lock(slot.mutex);
    slot.host = std::move(fresh);
}

WindowHost window_host(const WindowHostSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.host;
}

void show_main_window(const WindowHostSlot& slot) {
    WindowHost h = window_host(slot);
    if (!h.exists) return;
    // A closed main window is reopened first. When there is no reopen operation, or reopening
    // fails, the un-minimise, show and focus steps are all skipped.
    if (!h.exists(kMainLabel) && (!h.reopen || !h.reopen(kMainLabel))) return;
    if (h.unminimize) (void)h.unminimize(kMainLabel);
    if (h.show) (void)h.show(kMainLabel);
    if (h.focus) (void)h.focus(kMainLabel);
}

platform::Hwnd native_window(const WindowHostSlot& slot, std::string_view label) {
    WindowHost h = window_host(slot);
    return h.native_window ? h.native_window(label) : 0;
}

void emit_event(const WindowHostSlot& slot, std::string_view name, std::string payload_json) {
    WindowHost h = window_host(slot);
    if (h.emit) h.emit(name, std::move(payload_json));
}

void report_action_result(const WindowHostSlot& slot, std::string_view action, bool ok, std::string_view error) {
    automation::report_action_result(
        [&slot](std::string_view name, std::string payload) -> Status {
            emit_event(slot, name, std::move(payload));
            return {};
        },
        action, ok ? Status() : Status(fail(std::string(error))));
}

}  // namespace corvane::shell
