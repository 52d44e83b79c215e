#include "shell/windows.h"

#include <mutex>

#include "json/value.h"
#include "json/writer.h"
#include "shell/app_context.h"

namespace corvane::shell {
namespace {

std::mutex host_mutex;
WindowHost host;

}  // namespace

void attach_window_host(WindowHost fresh) {
    std::lock_guard lock(host_mutex);
    host = std::move(fresh);
}

WindowHost window_host() {
    std::lock_guard lock(host_mutex);
    return host;
}

void show_main_window() {
    WindowHost h = window_host();
    if (!h.exists) return;
    if (!h.exists(kMainLabel) && (!h.reopen || !h.reopen(kMainLabel))) return;
    if (h.unminimize) (void)h.unminimize(kMainLabel);
    if (h.show) (void)h.show(kMainLabel);
    if (h.focus) (void)h.focus(kMainLabel);
}

void emit_event(std::string_view name, std::string payload_json) {
    WindowHost h = window_host();
    if (h.emit) h.emit(name, std::move(payload_json));
}

void report_action_result(std::string_view action, bool ok, std::string_view error) {
    json::Object o;
    o.emplace_back("action", std::string(action));
    o.emplace_back("ok", ok);
    o.emplace_back("error", ok ? json::Value(nullptr) : json::Value(std::string(error)));
    emit_event("action-run", json::to_compact(json::Value(std::move(o))));
}

}  // namespace corvane::shell
