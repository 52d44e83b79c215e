#include "shell/windows.h"

#include <mutex>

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
    if (!h.exists(kMainLabel) && (!h.reopen || !h.reopen(kMainLabel))) return;
    if (h.unminimize) (void)h.unminimize(kMainLabel);
    if (h.show) (void)h.show(kMainLabel);
    if (h.focus) (void)h.focus(kMainLabel);
}

void emit_event(const WindowHostSlot& slot, std::string_view name, std::string payload_json) {
    WindowHost h = window_host(slot);
    if (h.emit) h.emit(name, std::move(payload_json));
}

void report_action_result(const WindowHostSlot& slot, std::string_view action, bool ok, std::string_view error) {
    if (!ok) CV_WARN("corvane_lib::actions", "action {} failed: {}", action, redact_error_text(error));
    json::Object o;
    o.emplace_back("action", std::string(action));
    o.emplace_back("ok", ok);
    o.emplace_back("error", ok ? json::Value(nullptr) : json::Value(std::string(error)));
    emit_event(slot, "action-run", json::to_compact(json::Value(std::move(o))));
}

}  // namespace corvane::shell
