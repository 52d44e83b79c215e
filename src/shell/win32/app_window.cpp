/*
 * Opens the main window's page, first as an app window of the program named by kEdgeProgram
 * through a shell execute with --app=, then through the default handler for the address. A failure
 * of both gives one reason that holds both errors.
 */
#include "shell/win32/app_window.h"

#include "platform/elevation.h"
#include "platform/shell_open.h"
#include "shell/standin.h"
#include "shell/app_context.h"
#include "store/logging.h"

namespace corvane::shell {

Status open_app_window(const std::string& address) {
    platform::ShellExecuteRequest edge;
    // The no-UI flag keeps the shell from showing its own error dialog, so a missing program only
    // returns an error and the fallback runs.
    edge.mask = platform::see_mask_noasync | platform::see_mask_flag_no_ui;
    edge.verb = "open";
    edge.file = std::string(kEdgeProgram);
    // The address is the stand-in's own loopback address: no quote or space can be in it.
    edge.parameters = "--app=" + address;
    edge.show = platform::sw_shownormal;
    auto by_edge = platform::shell_execute_ex(edge);
    if (by_edge) return {};
    // The second attempt runs only after the first has failed.
    if (auto opened = platform::shell_open(address); !opened)
        return fail("Cannot open the main window: Edge could not be started (" + by_edge.error().text() +
                    ") and neither could the default browser (" + opened.error().text() + ").");
    return {};
}

void present_main_window(Standin& standin) {
    auto address = launch_address(standin, kMainLabel);
    // Without a launch address nothing is opened and nothing is logged here.
    if (!address) return;
    if (auto opened = open_app_window(*address); !opened) CV_WARN("corvane_lib", "{}", opened.error());
}

}  // namespace corvane::shell
