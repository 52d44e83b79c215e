#include "mcp/pipe_server.h"

#include <fmt/format.h>

#include "mcp/pipe_messages.h"
#include "mcp/request_gate.h"
#include "store/logging.h"

namespace corvane::mcp {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMcp17ServerLog = "corvane_lib::mcp17_pipe::imp";
constexpr std::int32_t kAccessDeniedHresult = static_cast<std::int32_t>(0x80070005u);
constexpr std::uint32_t kMaxConnections = 4;

void set_status(McpUnit& unit, bool running, std::optional<std::string> error) {
    std::lock_guard lock(unit.status_mutex);
    unit.status.running = running;
    unit.status.error = std::move(error);
}

void mcp_accept_loop(const std::shared_ptr<McpUnit>& unit, PipeIdentity identity, platform::Pipe first,
                     platform::Event stop) {
    platform::Pipe instance = std::move(first);
    while (true) {
        // The attempt's own event is what Windows' overlapped connect completes on.
        if (!platform::create_event()) return;
        const platform::PipeIoResult connected = platform::connect_named_pipe(instance, stop);
        if (connected.status == platform::PipeIo::stopped) return;
        if (platform::event_is_set(stop)) return;
        // The next instance is made while this one is still open, so that the name never vanishes between
        // two clients (a client would take that for "nobody listening"); with four in use it comes later.
        std::int32_t hr = 0;
        auto next = create_mcp_pipe(identity, false, &hr);
        if (connected.status == platform::PipeIo::done) {
            const std::uint32_t before = unit->connections.fetch_add(1);
            if (before < kMaxConnections) {
                auto pipe = std::make_shared<platform::Pipe>(std::move(instance));
                // Counted, so that the program's end waits for the call it handles.
                const Status started =
                    store::start_detached(detached_starter(*unit), unit->threads, "mcp-conn",
                                          [unit, pipe] { handle_mcp_connection(unit, std::move(*pipe)); });
                if (!started) {
                    unit->connections.fetch_sub(1);
                    pipe->close();
                }
            } else {
                unit->connections.fetch_sub(1);
                const std::string busy =
                    write_pipe_answer(tool_error_reply("busy", "Too many MCP connections; try again in a moment"));
                (void)write_pipe_message(instance, busy, 500ms);
            }
        }
        instance.close();
        while (!next) {
            // Four instances in use: try again until one is free or the server stops.
            if (platform::wait_event(stop, 250)) return;
            next = create_mcp_pipe(identity, false, &hr);
        }
        instance = std::move(*next);
    }
}

}  // namespace

Result<platform::Pipe> create_mcp_pipe(const PipeIdentity& identity, bool first_instance, std::int32_t* hresult) {
    auto pipe = platform::create_named_pipe(identity.name, identity.sddl, first_instance);
    if (pipe) return std::move(*pipe);
    if (hresult) *hresult = static_cast<std::int32_t>(0x80070000u | (pipe.error().code & 0xFFFFu));
    return fail(pipe.error().text());
}

void start_mcp_server(const std::shared_ptr<McpUnit>& unit) {
    if (!unit->hooks.settings().enabled) {
        stop_mcp_server(unit);
        return;
    }
    std::lock_guard slot(unit->slot_mutex);
    if (unit->server_thread.joinable() && unit->server_finished && !unit->server_finished->load()) return;

    auto identity = mcp_pipe_name();
    if (!identity) {
        CV_WARN(kMcp17ServerLog, "mcp: cannot read this user's identity; MCP stays off");
        set_status(*unit, false, "startFailed");
        return;
    }
    std::int32_t hr = 0;
    auto first = create_mcp_pipe(*identity, true, &hr);
    if (!first) {
        const bool in_use = hr == kAccessDeniedHresult;
        CV_WARN(kMcp17ServerLog, "mcp: cannot open the pipe ({})", in_use ? "name in use" : "error");
        set_status(*unit, false, in_use ? "pipeInUse" : "startFailed");
        return;
    }
    auto stop = platform::create_event();
    if (!stop) {
        set_status(*unit, false, "startFailed");
        return;
    }
    // A finished thread of an earlier run goes first.
    if (unit->server_thread.joinable()) unit->server_thread.join();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto pipe = std::make_shared<platform::Pipe>(std::move(*first));
    auto started = unit->hooks.spawn("mcp-pipe", [unit, identity = *identity, pipe, stop = *stop, finished] {
        mcp_accept_loop(unit, identity, std::move(*pipe), stop);
        // Ending without being told to is a failure the card shows.
        if (!platform::event_is_set(stop)) set_status(*unit, false, "startFailed");
        finished->store(true);
    });
    if (!started) {
        CV_ERROR(kMcp17ServerLog, "mcp: cannot start the pipe thread: {}", started.error());
        set_status(*unit, false, "startFailed");
        return;
    }
    unit->server_thread = std::move(*started);
    unit->server_finished = finished;
    unit->stop_event = *stop;
    set_status(*unit, true, std::nullopt);
    CV_INFO(kMcp17ServerLog, "mcp: listening");
}

void stop_mcp_server(const std::shared_ptr<McpUnit>& unit) {
    std::thread thread;
    platform::Event stop;
    {
        std::lock_guard slot(unit->slot_mutex);
        thread = std::move(unit->server_thread);
        stop = unit->stop_event;
        unit->stop_event = {};
        unit->server_finished.reset();
    }
    if (thread.joinable()) {
        platform::set_event(stop);
        thread.join();
        CV_INFO(kMcp17ServerLog, "mcp: stopped");
    }
    set_status(*unit, false, std::nullopt);
}

void handle_mcp_connection(const std::shared_ptr<McpUnit>& unit, platform::Pipe pipe) {
    const auto own = platform::process_session_id(0);
    const auto client = platform::pipe_client_session_id(pipe);
    if (!client || !own || *client != *own) {
        CV_WARN(kMcp17ServerLog, "mcp: refused a client from another Windows session");
    } else if (auto request = read_pipe_message(pipe, 5s, kPipeMessageLimit); !request) {
        CV_DEBUG(kMcp17ServerLog, "mcp: request not read: {}", request.error());
        (void)write_pipe_message(pipe, write_pipe_answer(tool_error_reply("invalid", "The request was not received")), 5s);
    } else if (auto* bytes = std::get_if<std::string>(&*request)) {
        const std::string reply = handle_mcp_request(unit, *bytes);
        if (auto sent = write_pipe_message(pipe, reply, 5s); sent) {
            // Gives the client up to 2 s to read the answer and close its end.
            (void)read_pipe_message(pipe, 2s, kPipeMessageLimit);
        } else {
            CV_DEBUG(kMcp17ServerLog, "mcp: answer not sent: {}", sent.error());
        }
    }
    // The instance is closed before the connection stops counting, so that a count of zero means no
    // connection touches a pipe any more.
    pipe.close();
    unit->connections.fetch_sub(1);
}

}  // namespace corvane::mcp
