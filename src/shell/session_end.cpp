#include "shell/session_end.h"

#include "shell/app.h"
#include "shell/event_loop.h"
#include "shell/exit.h"
#include "store/logging.h"

namespace corvane::shell {
namespace {

std::string_view ending_words(platform::Lparam flags) {
    if (flags & platform::endsession_closeapp) return "a program asks it to close for an installation";
    if (flags & platform::endsession_logoff) return "the user logs off";
    return "Windows shuts down or restarts";
}

}  // namespace

std::optional<platform::Lresult> answer_session_end(App& app, platform::Hwnd window, std::uint32_t message,
                                                    platform::Wparam wparam, platform::Lparam lparam) {
    if (message == platform::wm_queryendsession) return 1;
    if (message != platform::wm_endsession) return std::nullopt;
    if (wparam == 0) return 0;
    // The exit may take a while (taskbars, servers): Windows shows the reason meanwhile instead of
    // ending the process as one that does not answer.
    const bool reason = platform::shutdown_block_reason_create(window, kSessionEndReason);
    if (!reason)
        CV_DEBUG("corvane_lib", "session: cannot register the reason the end waits for: error {}",
                 platform::get_last_error());
    if (!app.exit.session_ending.exchange(true)) {
        CV_INFO("corvane_lib", "session: {}, quitting", ending_words(lparam));
        request_quit(app);
    }
    // The main thread quits; a quit already under way is waited for the same way.
    wait_for_loop_end(app.loop);
    if (reason) (void)platform::shutdown_block_reason_destroy(window);
    return 0;
}

}  // namespace corvane::shell
