#include "shell/facilities.h"

#include <string>

#include "platform/file_dialog.h"
#include "shell/opener.h"

namespace corvane::shell {

namespace {

std::string text_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = args.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

bool bool_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = args.find(key);
    return v && v->is_bool() && v->as_bool();
}

json::Value path_answer(const std::optional<std::string>& path) {
    return path ? json::Value(*path) : json::Value();
}

}  // namespace

std::optional<Result<json::Value>> run_facility_request(std::string_view label, std::string_view name,
                                                        const json::Value& args) {
    if (name == "plugin:dialog|open") {
        platform::DialogRequest request;
        request.kind = bool_arg(args, "directory") ? platform::DialogKind::open_folder : platform::DialogKind::open_file;
        request.title = text_arg(args, "title");
        request.default_path = text_arg(args, "defaultPath");
        return Result<json::Value>(path_answer(platform::show_file_dialog(request)));
    }
    if (name == "plugin:dialog|save") {
        platform::DialogRequest request;
        request.kind = platform::DialogKind::save_file;
        request.title = text_arg(args, "title");
        request.default_path = text_arg(args, "defaultPath");
        return Result<json::Value>(path_answer(platform::show_file_dialog(request)));
    }
    if (name == "plugin:opener|open_url") {
        const json::Value* url = args.find("url");
        if (!url || !url->is_string()) return Result<json::Value>(fail("The address to open is missing."));
        if (auto opened = open_address_for_page(label, url->as_string()); !opened)
            return Result<json::Value>(fail(opened.error()));
        return Result<json::Value>(json::Value());
    }
    return std::nullopt;
}

}  // namespace corvane::shell
