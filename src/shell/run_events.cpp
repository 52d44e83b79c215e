#include "shell/run_events.h"

#include <mutex>

#include "automation/global_shortcuts.h"
#include "shell/app.h"
#include "store/logging.h"
#include "updates/report.h"

namespace corvane::shell {

void set_focus_session_ender(App& app, std::function<void(const char* reason)> ender) {
    std::lock_guard lock(app.exit.remover_mutex);
    app.exit.focus_session_ender = std::move(ender);
}

void on_run_event(App& app, RunEvent event) {
    if (event != RunEvent::exit) return;
    CV_INFO("corvane_lib", "exiting");
    // The loop serves no more calls: from here a thread's call for the main thread runs on its own thread.
    // The focus end may wait for a start whose plan makes such a call.
    if (app.automation && app.automation->shortcuts) automation::stop_serving_main_thread(*app.automation->shortcuts);
    std::function<void(const char*)> ender;
    {
        std::lock_guard lock(app.exit.remover_mutex);
        ender = app.exit.focus_session_ender;
    }
    if (ender) ender("cancelled");
    run_exit_sequence(app.exit);
    logging::flush_log();
}

PanicHook exit_cleanup_panic_hook(App& app, PanicHook previous) {
    return [&app, previous = std::move(previous)](const PanicInfo& info) {
        remove_app_bars_once(app.exit);
        if (previous) previous(info);
    };
}

PanicHook report_panic_hook(App& app, PanicHook previous) {
    return [&app, previous = std::move(previous)](const PanicInfo& info) {
        updates::report_panic(app.updates->reports, info.payload, info.location, info.thread);
        if (previous) previous(info);
    };
}

}  // namespace corvane::shell
