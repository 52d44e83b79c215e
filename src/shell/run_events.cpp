#include "shell/run_events.h"

#include <mutex>

#include "shell/crash_notes.h"
#include "shell/exit.h"
#include "store/logging.h"
#include "text/redaction.h"

namespace corvane::shell {
namespace {

std::mutex ender_mutex;
std::function<void(const char*)> focus_session_ender;

}  // namespace

void set_focus_session_ender(std::function<void(const char* reason)> ender) {
    std::lock_guard lock(ender_mutex);
    focus_session_ender = std::move(ender);
}

void on_run_event(RunEvent event) {
    if (event != RunEvent::exit) return;
    CV_INFO("corvane_lib", "exiting");
    std::function<void(const char*)> ender;
    {
        std::lock_guard lock(ender_mutex);
        ender = focus_session_ender;
    }
    if (ender) ender("cancelled");
    run_exit_sequence();
    logging::flush_log();
}

PanicHook exit_cleanup_panic_hook(PanicHook previous) {
    return [previous = std::move(previous)](const PanicInfo& info) {
        remove_app_bars_once();
        if (previous) previous(info);
    };
}

PanicHook report_panic_hook(PanicHook previous) {
    return [previous = std::move(previous)](const PanicInfo& info) {
        const std::string location = info.location.empty() ? "<unknown>" : info.location;
        CV_ERROR("corvane_lib::report", "panic in thread {} at {}: {}", info.thread, location,
                 redact_error_text(info.payload));
        logging::flush_log();
        record_crash_note("panic", info.payload + " (thread " + info.thread + ")", info.location);
        if (previous) previous(info);
    };
}

}  // namespace corvane::shell
