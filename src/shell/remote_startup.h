// The phone remote's place in the program: its hooks into the pages, the monitors and the threads, the
// start-up load of remote15.json and the first start of the server, and its exit step.
#pragma once

namespace corvane::shell {

struct App;

// Reads remote15.json; among the stores, before the settings.
void load_remote_at_startup(App& app);
// Connects the remote unit, sets the exit step and starts the server when enabled.
void start_remote_at_startup(App& app);

}  // namespace corvane::shell
