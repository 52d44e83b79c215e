/*
 * Builds the taskbars' three page commands, each a row that binds a command name and the log
 * channel to the shared Taskbars object and a handler. Each handler checks and parses its
 * arguments when the command is built, and fails at once on a missing or malformed value. On
 * success it returns a body that holds the parsed value and the shared pointer, so the change
 * happens only when that body is called.
 */
#include "desktop/taskbar_commands.h"

#include <map>
#include <string>

#include "desktop/taskbars.h"
#include "json/codec.h"

namespace corvane::desktop {

namespace {

constexpr std::string_view kCommands15Log = "corvane_lib::commands15";

using TaskbarCommandContext = std::shared_ptr<Taskbars>;

// The configuration is read when the body runs, not when the command is built, so the answer
// reflects any change made in between.
Result<CommandBody> get_config(const TaskbarCommandContext& taskbars, const CommandArgs&) {
    return CommandBody([taskbars]() -> Result<Answer> { return JsonText{taskbar_config_answer(*taskbars)}; });
}

Result<CommandBody> set_config(const TaskbarCommandContext& taskbars, const CommandArgs& args) {
    auto value = args.required("config");
    if (!value) return fail(value.error());
    auto config = taskbar_config_from_value(**value);
    // A value that is present but does not parse fails as an invalid "config" argument; a missing
    // one fails with the argument's own error.
    if (!config) return fail(args.invalid("config", config.error()));
    return CommandBody([taskbars, config = std::move(*config)]() -> Result<Answer> {
        // A rejected setting fails the body; otherwise the answer is the configuration read back
        // after the change.
        if (auto s = taskbar_set_config(*taskbars, config); !s) return fail(s.error());
        return JsonText{taskbar_config_answer(*taskbars)};
    });
}

Result<CommandBody> set_labels(const TaskbarCommandContext& taskbars, const CommandArgs& args) {
    auto value = args.required("labels");
    if (!value) return fail(value.error());
    // The labels must form a JSON object whose values are all strings; anything else fails as an
    // invalid "labels" argument.
    auto labels = json::from_value_as<std::map<std::string, std::string>>(**value);
    if (!labels) return fail(args.invalid("labels", labels.error()));
    return CommandBody([taskbars, labels = std::move(*labels)]() -> Result<Answer> {
        taskbar_set_labels(*taskbars, labels);
        // Setting labels has no failure path here, and its answer is an empty JSON value.
        return Answer{json::Value()};
    });
}

}  // namespace

CommandRows taskbar_command_rows(std::shared_ptr<Taskbars> taskbars) {
    return {
        make_row("taskbar_get_config", kCommands15Log, taskbars, get_config),
        make_row("taskbar_set_config", kCommands15Log, taskbars, set_config),
        make_row("taskbar_set_labels", kCommands15Log, taskbars, set_labels),
    };
}

}  // namespace corvane::desktop
