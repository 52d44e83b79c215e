/*
 * Keeps one App handle per process behind app() and set_app, and wires the settings state's hooks
 * to the autostart and tray code.
 */
#include "shell/app_state.h"

#include "shell/autostart.h"
#include "shell/tray.h"

namespace corvane::shell {
namespace {

App& slot() {
    // Never deleted, so the handle outlives static destruction.
    static App* a = new App;
    return *a;
}

}  // namespace

App& app() {
    return slot();
}

void set_app(App fresh) {
    slot() = std::move(fresh);
}

void attach_shell_hooks(store::AppState& state) {
    state.hooks.apply_launch_at_startup = [](store::AppState&, bool on) { apply_launch_at_startup(on); };
    state.hooks.refresh_tray_menu = [](store::AppState&) { refresh_tray_menu(); };
}

}  // namespace corvane::shell
