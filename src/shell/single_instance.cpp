/*
 * Keeps a single running instance through the platform's instance pipe. A start encodes its
 * arguments and working folder as JSON and offers them through claim_instance, becoming the first
 * instance or handing the start over. Once hear_later_starts runs, take_later_start decodes each
 * message and runs it as a job through on_second_instance. That function records the arguments in
 * app.second_starts and then passes them to the command line. close_hand_overs stops the
 * listening, while the claim itself stays until release_single_instance.
 */
#include "shell/single_instance.h"

#include <fmt/format.h>

#include <mutex>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/instance_pipe.h"
#include "shell/app_context.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/exit.h"
#include "shell/jobs.h"
#include "store/logging.h"
#include "text/unicode.h"

namespace corvane::shell {

// argv {"prog","--x"} with cwd "/home" gives an object with args ["prog","--x"] and cwd "/home".
std::string encode_hand_over(const std::vector<std::string>& argv, const std::string& cwd) {
    json::Array args;
    for (const auto& a : argv)
        args.emplace_back(a);
    json::Object o;
    o.emplace_back("args", std::move(args));
    o.emplace_back("cwd", cwd);
    return json::to_compact(json::Value(std::move(o)));
}

Result<std::pair<std::vector<std::string>, std::string>> decode_hand_over(std::string_view message) {
    // Repeated keys are refused, so a message cannot carry two differing argument lists.
    auto v = json::parse_unique_keys(message);
    if (!v) return fail("The hand-over message is not JSON: " + v.error());
    const json::Value* args = v->find("args");
    const json::Value* cwd = v->find("cwd");
    if (!v->is_object() || !args || !args->is_array() || !cwd || !cwd->is_string())
        return fail("The hand-over message has no argument list.");
    std::vector<std::string> out;
    for (const auto& a : args->as_array()) {
        // One argument that is not text fails the whole message; nothing partial is returned.
        if (!a.is_string()) return fail("The hand-over message has an argument that is not text.");
        out.push_back(a.as_string());
    }
    return std::pair{std::move(out), cwd->as_string()};
}

namespace {

// A later start is taken only before the exit begins, and then whole: its work is handed to a job of its
// own before the exit can begin, so a start that meets a quitting program is told so and becomes the
// running instance itself once this one has gone.
platform::HandOver take_later_start(App& app, std::string message) {
    auto decoded = decode_hand_over(message);
    if (!decoded) {
        CV_WARN("corvane_lib", "second start: {}", decoded.error());
        // An unreadable message is still answered as taken, so its sender is not told that this
        // instance is quitting.
        return platform::HandOver::taken;
    }
    // Starts out as the ending failure: when unless_exiting does not run its body because the exit
    // has begun, the start is turned away as quitting.
    Status started = fail(std::string(kProgramEnding));
    (void)unless_exiting(app.exit, [&] {
        started = start_job(app.jobs, "second-start",
                            [&app, argv = std::move(decoded->first), cwd = std::move(decoded->second)](std::stop_token) {
                                on_second_instance(app, argv, cwd);
                            });
    });
    if (started) return platform::HandOver::taken;
    CV_INFO("corvane_lib", "second start turned away: {}", started.error());
    return platform::HandOver::quitting;
}

}  // namespace

Result<StartRole> claim_single_instance(const std::vector<std::string>& argv, const std::string& cwd) {
    // The seconds serve only the failure texts below.
    const auto patience = std::chrono::duration_cast<std::chrono::seconds>(platform::kInstancePatience).count();
    auto claim = platform::claim_instance(kAppIdentifier, encode_hand_over(argv, cwd));
    if (!claim) return fail("cannot reach the running instance: " + claim.error().text());
    switch (*claim) {
        case platform::Claim::primary:
            return StartRole::first;
        case platform::Claim::handed_over:
            return StartRole::handed_over;
        case platform::Claim::still_quitting:
            return fail(fmt::format("the running instance is quitting and did not end within {} s", patience));
        // no_answer leaves the switch and ends in the shared timeout failure after it.
        case platform::Claim::no_answer:
            break;
    }
    return fail(fmt::format("the running instance did not answer within {} s", patience));
}

void hear_later_starts(App& app) {
    if (auto heard = platform::listen_for_later_starts([&app](std::string message) { return take_later_start(app, std::move(message)); });
        !heard)
        CV_ERROR("corvane_lib", "cannot hear later starts: {}", heard.error().text());
}

void close_hand_overs() {
    platform::stop_instance_pipe();
}

void release_single_instance() {
    platform::release_instance();
}

void on_second_instance(App& app, std::vector<std::string> argv, std::string /*cwd*/) {
    // The program path is dropped, so seen holds the arguments alone.
    if (!argv.empty()) argv.erase(argv.begin());
    {
        std::lock_guard lock(app.second_starts.mutex);
        app.second_starts.seen.push_back(argv);
    }
    // The start is recorded before this check, so a lone --mcp-launch still shows in
    // second_starts.
    if (is_mcp_launch_args(argv)) return;
    // A later start's command runs at once; without one (or when it was refused) the user sees the window.
    if (!handle_command_line(app, argv, std::chrono::nanoseconds(0))) show_main_window(app.windows);
}

std::vector<std::vector<std::string>> second_starts(App& app) {
    // A copy is taken under the lock, so callers read it without holding the lock.
    std::lock_guard lock(app.second_starts.mutex);
    return app.second_starts.seen;
}

}  // namespace corvane::shell
