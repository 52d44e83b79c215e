/*
 * Serves page requests for the file dialogs and for opening an address. invoke_facility checks the
 * name, looks up the calling window's native handle on the current thread, and moves the call into
 * the blocking pool. There, run_facility_request builds a dialog request from the JSON arguments
 * or opens the address. A failure, a std::exception, or a turn refused while the program ends
 * becomes a failed reply, so each pool turn answers the call once.
 */
#include "shell/facilities.h"

#include <exception>
#include <string>

#include "platform/file_dialog.h"
#include "shell/app.h"
#include "shell/blocking_pool.h"
#include "shell/opener.h"
#include "shell/windows.h"

namespace corvane::shell {

namespace {

// A missing or non-string argument gives an empty string.
std::string text_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = args.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

// Only a JSON true counts; a missing argument, the string "true" or a number gives false.
bool bool_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = args.find(key);
    return v && v->is_bool() && v->as_bool();
}

// Must name the same requests run_facility_request serves. A name listed here but not served there
// reaches the pool and is answered with not_found_text.
bool is_facility_request(std::string_view name) {
    return name == "plugin:dialog|open" || name == "plugin:dialog|save" || name == "plugin:opener|open_url";
}

// The chosen path, null when the person cancelled; a dialog that cannot be shown is an error.
Result<json::Value> dialog_answer(const platform::DialogRequest& request) {
    // The outer Result failing means no dialog was shown; an empty inner optional means the person
    // cancelled, answered as JSON null.
    auto chosen = platform::show_file_dialog(request);
    if (!chosen) return fail("The file dialog could not be opened: " + chosen.error().message);
    return *chosen ? json::Value(**chosen) : json::Value();
}

}  // namespace

std::optional<Result<json::Value>> run_facility_request(std::string_view label, std::string_view name,
                                                        const json::Value& args, platform::Hwnd owner) {
    if (name == "plugin:dialog|open") {
        platform::DialogRequest request;
        request.kind = bool_arg(args, "directory") ? platform::DialogKind::open_folder : platform::DialogKind::open_file;
        request.title = text_arg(args, "title");
        request.default_path = text_arg(args, "defaultPath");
        request.owner = owner;
        return dialog_answer(request);
    }
    if (name == "plugin:dialog|save") {
        platform::DialogRequest request;
        request.kind = platform::DialogKind::save_file;
        request.title = text_arg(args, "title");
        request.default_path = text_arg(args, "defaultPath");
        request.owner = owner;
        return dialog_answer(request);
    }
    if (name == "plugin:opener|open_url") {
        const json::Value* url = args.find("url");
        // A url of the wrong type gets the same "missing" text.
        if (!url || !url->is_string()) return Result<json::Value>(fail("The address to open is missing."));
        if (auto opened = open_address_for_page(label, url->as_string()); !opened)
            return Result<json::Value>(fail(opened.error()));
        return Result<json::Value>(json::Value());
    }
    return std::nullopt;
}

bool invoke_facility(App& app, PageCall& call) {
    if (!is_facility_request(call.command)) return false;
    // Without an owner a dialog can fall behind the window that asked for it and leave it usable.
    const platform::Hwnd owner = native_window(app.windows, call.label);
    // Returns true at once; the reply comes later from a pool thread, and the caller's call is
    // left moved-from.
    run_blocking(app.pool, [call = std::move(call), owner](PoolTurn turn) mutable {
        // A refused turn shows nothing and answers with kProgramEnding.
        if (turn == PoolTurn::refused) return call.reply(fail(std::string(kProgramEnding)));
        std::optional<Result<json::Value>> answer;
        try {
            answer = run_facility_request(call.label, call.command, call.args, owner);
        } catch (const std::exception& e) {
            answer = Result<json::Value>(fail(std::string("The request failed: ") + e.what()));
        }
        // An error answer passes on its own text; no answer at all becomes not_found_text for the
        // command.
        if (!answer || !*answer) return call.reply(fail(answer ? answer->error() : not_found_text(call.command)));
        call.reply(corvane::Answer(std::move(**answer)));
    });
    return true;
}

}  // namespace corvane::shell
