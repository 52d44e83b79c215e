/*
 * Turns one request's bytes into one answer's bytes. handle_mcp_request runs the checks in order
 * and answers any failure with a coded error reply. A call that passes goes to run_tool_on_worker,
 * and the outcome goes into the call log. The tool runs on a detached, counted thread, and a
 * shared Channel carries its result back, so the gate can stop waiting after the unit's time-out
 * while the thread goes on. Tools that are not read-only are kept to one at a time by the busy
 * flag, and every log write happens under status_mutex.
 */
#include "mcp/request_gate.h"

#include <fmt/format.h>

#include <algorithm>

#include "mcp/pipe_messages.h"
#include "platform/clock.h"
#include "platform/thread_description.h"
#include "store/logging.h"
#include "text/unicode.h"

namespace corvane::mcp {
namespace {

constexpr std::string_view kMcp17GateLog = "corvane_lib::mcp17";

std::string answer(const PipeReply& reply) { return write_pipe_answer(reply); }

// One result handed from the tool's thread to the waiting gate.
struct Channel {
    // Guards result. The tool thread stores the result under this lock before it sets ready, so a
    // gate that sees ready as true always finds a value; ready itself is read without the lock by
    // the wait predicate.
    std::mutex mutex;
    std::optional<ToolResult> result;
    std::atomic<bool> ready{false};
};

}  // namespace

// Keeps the newest entry first and logs a name that find_tool does not know as "unknown". Entries
// past kCallLogSize are dropped from the old end. Callers in this file hold status_mutex around
// it.
void push_call_log_entry(std::deque<CallLogEntry>& log, std::string_view tool, bool ok, std::string time) {
    log.push_front(CallLogEntry{std::move(time), find_tool(tool) ? std::string(tool) : "unknown", ok});
    while (log.size() > kCallLogSize)
        log.pop_back();
}

// Hooks with no program behind them: settings from a default McpSwitch, a tool run that always
// fails, a fixed time text and redaction that returns its input. spawn starts a named thread that
// the caller must join or detach.
McpHooks standalone_mcp_hooks() {
    McpHooks h;
    h.settings = [] { return McpSwitch{}; };
    h.execute_tool = [](const ToolCall&) -> ToolResult { return fail("No tool runs here."); };
    h.now_text = [] { return std::string("1970-01-01T00:00:00Z"); };
    h.redact = [](std::string_view text) { return std::string(text); };
    h.spawn = [](std::string name, std::function<void()> body) -> Result<std::thread> {
        return std::thread([name = std::move(name), body = std::move(body)] {
            platform::set_thread_description(name);
            body();
        });
    };
    return h;
}

// The returned starter keeps a reference to unit, so it must not be called after unit is gone. A
// spawn failure becomes a failed Status, and a started thread is detached at once.
store::SpawnDetached detached_starter(const McpUnit& unit) {
    return [&unit](std::string name, std::function<void()> body) -> Status {
        auto started = unit.hooks.spawn(std::move(name), std::move(body));
        if (!started) return fail(started.error());
        started->detach();
        return {};
    };
}

ToolResult run_tool_on_worker(const std::shared_ptr<McpUnit>& unit, const ToolCall& call, std::function<void()> on_end) {
    auto channel = std::make_shared<Channel>();
    // The body holds its own copies of unit, channel, call and on_end, so it stays valid after the
    // gate has returned on a time-out.
    auto body = [unit, channel, call, on_end] {
        ToolResult result = fail("The tool ended without a result.");
        try {
            result = unit->hooks.execute_tool(call);
        } catch (const std::exception& e) {
            result = fail(fmt::format("Internal error: {}", e.what()));
        }
        // on_end runs before the result is published, so for a writing tool the busy flag is
        // already clear when the gate sees ready.
        if (on_end) on_end();
        {
            std::lock_guard lock(channel->mutex);
            channel->result = std::move(result);
        }
        channel->ready.store(true);
        platform::notify_waiters();
    };
    // Counted, as it may go on after the wait below: what it holds is released before it counts as ended.
    const Status started =
        store::start_detached(detached_starter(*unit), unit->threads, "mcp-tool", std::move(body));
    // The body will never run, so on_end is called here; without this call the busy flag would
    // stay set.
    if (!started) {
        if (on_end) on_end();
        return fail(fmt::format("Cannot start the tool: {}", started.error()));
    }
    Channel* c = channel.get();
    // On a time-out the tool keeps running and its result is dropped. The seconds are truncated,
    // so a 1500 ms time-out reads as 1 s.
    if (!platform::wait_for(unit->tool_timeout, {}, [c] { return c->ready.load(); }))
        return fail(fmt::format("{} is still running after {} s; check the result in Tessaly", tool_call_name(call),
                                std::chrono::duration_cast<std::chrono::seconds>(unit->tool_timeout).count()));
    // ready was true, and result was stored before it, so the dereference holds.
    std::lock_guard lock(channel->mutex);
    return std::move(*channel->result);
}

std::string handle_mcp_request(const std::shared_ptr<McpUnit>& unit, std::string_view request) {
    // Settings are read once, before any check, so the whole request sees one settings state.
    const McpSwitch settings = unit->hooks.settings();
    // Rejections up to the switch check are not written to the call log.
    if (request.size() > kPipeMessageLimit) return answer(tool_error_reply("tooLarge", "The request is too large"));
    auto req = read_pipe_request(request);
    if (!req) return answer(tool_error_reply("invalid", "Tessaly could not read the request"));
    if (req->v != 1)
        return answer(tool_error_reply(
            "invalid", "This Tessaly.exe --mcp does not match the running Tessaly; restart the AI app"));
    if (!settings.enabled)
        return answer(tool_error_reply("disabled",
                                       "Tessaly's MCP connection is turned off. Ask the user to turn it on in Tessaly > "
                                       "Settings > MCP (AI app connection)."));

    const auto log_entry = [&](std::string_view tool, bool ok) {
        push_call_log_entry(unit->status.log, tool, ok, unit->hooks.now_text());
    };
    ToolCheck check = validate_tool_call(req->tool, &req->arguments);
    if (std::holds_alternative<UnknownTool>(check)) {
        std::lock_guard lock(unit->status_mutex);
        log_entry("unknown", false);
        return answer(tool_error_reply("unknownTool", "Unknown tool"));
    }
    if (auto* invalid = std::get_if<InvalidArguments>(&check)) {
        std::lock_guard lock(unit->status_mutex);
        log_entry(req->tool, false);
        return answer(tool_error_reply("invalid", "Invalid arguments: " + invalid->message));
    }
    const ToolCall& call = std::get<ToolCall>(check);
    const std::string tool(tool_call_name(call));
    // The tool name must match an entry of the allowed list exactly, so an empty list refuses
    // every tool.
    if (std::find(settings.allowedTools.begin(), settings.allowedTools.end(), tool) == settings.allowedTools.end()) {
        std::lock_guard lock(unit->status_mutex);
        log_entry(tool, false);
        return answer(tool_error_reply(
            "notAllowed", fmt::format("The user has not allowed {}. They can allow it in Tessaly > Settings > MCP (AI "
                                      "app connection).",
                                      tool)));
    }

    ToolResult result = fail("");
    // Read-only tools run side by side without the flag. Other tools need the busy flag, which is
    // checked and set under one lock, so two writing calls cannot both get past it.
    if (find_tool(tool)->readOnly) {
        result = run_tool_on_worker(unit, call);
    } else {
        {
            std::lock_guard lock(unit->status_mutex);
            if (unit->status.busy) {
                log_entry(tool, false);
                return answer(
                    tool_error_reply("busy", "Tessaly is still running the previous action; try again in a moment"));
            }
            unit->status.busy = true;
        }
        // The flag stays until the tool's thread is done, also after the gate stopped waiting for it.
        result = run_tool_on_worker(unit, call, [unit] {
            std::lock_guard lock(unit->status_mutex);
            unit->status.busy = false;
        });
    }
    {
        std::lock_guard lock(unit->status_mutex);
        log_entry(tool, result.has_value());
    }
    CV_INFO(kMcp17GateLog, "mcp: {} ({})", tool, result ? "ok" : "failed");

    if (!result) {
        // Before it leaves, the error text is redacted, stripped of control characters and cut to
        // 500 by take_scalars.
        const std::string safe = remove_control_chars(unit->hooks.redact(result.error()));
        return answer(tool_error_reply("failed", take_scalars(safe, 500)));
    }
    json::Value structured = std::move(result->structured);
    // A value that is not an object gets wrapped, e.g. 5 becomes {"result": 5}. Its keys are then
    // sorted, so equal results give equal bytes.
    if (!structured.is_object()) structured = json::Object{{"result", std::move(structured)}};
    sort_object_keys(structured);
    return answer(PipeReply{std::move(result->text), std::nullopt, std::move(structured), true});
}

}  // namespace corvane::mcp
