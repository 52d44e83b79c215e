/*
 * Registers the shell's own page commands after the main window's rows: the app-info answer, the
 * command-line info, the tray labels and opening the log folder. Each row's reader runs when a
 * call's arguments are read and gives back a body that the dispatcher runs later. The get_app_info
 * row is marked quick, so its body answers on the calling thread.
 */
#include "shell/commands.h"

#include <fmt/format.h>

#include <array>
#include <memory>

#include "json/writer.h"
#include "platform/fs.h"
#include "shell/app.h"
#include "shell/app_info.h"
#include "shell/main_window.h"
#include "shell/opener.h"
#include "shell/tray.h"
#include "json/codec.h"

namespace corvane::shell {
namespace {

// Creates the folder before opening it, so a log folder that does not exist yet still opens; a log
// folder that is not set fails at once.
Status open_log_folder(const std::optional<std::string>& folder) {
    if (!folder) return fail("The log folder is not available");
    if (auto made = platform::create_folder_all(*folder); !made)
        return fail(fmt::format("Cannot create the log folder: {}", made.error().text()));
    if (auto opened = open_path(*folder); !opened)
        return fail(fmt::format("Cannot open the log folder: {}", opened.error()));
    return {};
}

}  // namespace

CommandRows shell_command_rows(App& app) {
    App* a = &app;
    // The answer is written once here, for either value of the flag: a call only picks one, so it can be
    // answered on the page server's thread.
    const AppFacts facts = read_app_facts(app.updates->portable());
    // Both JSON texts are built here once; a call only indexes them by display_restored (1 when
    // set), and the shared pointer keeps them alive for every copy of the reader.
    auto texts = std::make_shared<const std::array<std::string, 2>>(std::array<std::string, 2>{
        json::to_compact(app_info_value(facts, false)), json::to_compact(app_info_value(facts, true))});
    CommandRow info =
        make_row("get_app_info", "corvane_lib::commands", a, [texts](App* a, const CommandArgs&) {
            return Result<CommandBody>([a, texts]() -> Result<Answer> {
                return JsonText{(*texts)[a->display_restored.load() ? 1 : 0]};
            });
        });
    // No crash note and no warn line for this row, and its body runs on the caller's thread: it
    // only picks one of the prepared texts.
    info.crash_note = false;
    info.failure_line = false;
    info.quick = true;
    CommandRows rows = main_window_command_rows(app);
    CommandRows own{
        std::move(info),
        make_row("cli_info", "corvane_lib::commands14", a,
                 [](App*, const CommandArgs&) {
                     return Result<CommandBody>([]() -> Result<Answer> { return cli_info_value(); });
                 }),
        make_row("set_tray_labels", "corvane_lib::commands", a,
                 [](App* a, const CommandArgs& args) -> Result<CommandBody> {
                     auto labels = args.required("labels");
                     if (!labels) return fail(labels.error());
                     // A labels value that is missing or not a map is refused in the reader,
                     // before any body runs, and is not logged.
                     if (!(*labels)->is_object())
                         return fail(args.invalid("labels", json::type_error(**labels, "a map")));
                     return CommandBody([a, value = **labels]() -> Result<Answer> {
                         if (auto set = set_tray_labels(*a, value); !set) return fail(set.error());
                         return json::Value();
                     });
                 }),
        make_row("open_log_folder", "corvane_lib::commands", a,
                 [](App* a, const CommandArgs&) {
                     // The log folder is copied when the arguments are read, not when the body
                     // runs.
                     return Result<CommandBody>([folder = a->log_folder]() -> Result<Answer> {
                         if (auto opened = open_log_folder(folder); !opened) return fail(opened.error());
                         return json::Value();
                     });
                 }),
    };
    // The shell's own rows follow the main window's rows in the returned list.
    for (auto& r : own) rows.push_back(std::move(r));
    return rows;
}

}  // namespace corvane::shell
