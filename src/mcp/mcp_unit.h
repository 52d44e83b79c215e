// The MCP unit's state in the running program: the pipe server's slot, its status with the call log and
// the busy flag, the count of connections being handled, and what the program plugs in (settings
// snapshot, the tools themselves, the clock text, the redaction and the thread starter).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/value.h"
#include "mcp/tool_table.h"
#include "platform/pipes.h"
#include "result.h"
#include "store/detached.h"

namespace corvane::mcp {

struct CallLogEntry {
    std::string time;  // YYYY-MM-DDTHH:MM:SSZ
    std::string tool;  // a tool of the table, else "unknown"
    bool ok = false;
    bool operator==(const CallLogEntry&) const = default;
};

inline constexpr std::size_t kCallLogSize = 50;

struct McpServerStatus {
    bool running = false;
    std::optional<std::string> error;  // "pipeInUse" or "startFailed"
    std::deque<CallLogEntry> log;      // newest first
    bool busy = false;                 // an action tool runs
};

// Adds an entry at the front (a name that is no tool becomes "unknown") and keeps the newest 50.
void push_call_log_entry(std::deque<CallLogEntry>& log, std::string_view tool, bool ok, std::string time);

// The two settings the server and the gate read, from one snapshot.
struct McpSwitch {
    bool enabled = false;
    std::vector<std::string> allowedTools;
};

struct ToolSuccess {
    std::string text;
    json::Value structured;
};
using ToolResult = Result<ToolSuccess>;

using ThreadSpawner = std::function<Result<std::thread>(std::string name, std::function<void()> body)>;

struct McpHooks {
    std::function<McpSwitch()> settings;
    std::function<ToolResult(const ToolCall&)> execute_tool;  // runs on the tool's own thread
    std::function<std::string()> now_text;
    std::function<std::string(std::string_view)> redact;  // file-system paths out of error texts
    ThreadSpawner spawn;
};

// Hooks that work without the rest of the program: MCP off, plain threads, no redaction.
McpHooks standalone_mcp_hooks();

struct McpUnit {
    McpHooks hooks = standalone_mcp_hooks();
    std::chrono::nanoseconds tool_timeout = std::chrono::seconds(45);

    // The server slot; taken before the status lock.
    std::mutex slot_mutex;
    std::thread server_thread;
    std::shared_ptr<std::atomic<bool>> server_finished;
    platform::Event stop_event;

    std::mutex status_mutex;
    McpServerStatus status;

    std::atomic<std::uint32_t> connections{0};

    // The connection and tool threads, which the server's stop does not wait for: a tool reaches into the
    // whole program, so the program's end stops this group and waits for them.
    store::DetachedThreads threads;
};

// How the unit starts a counted thread: through its starter, detached.
store::SpawnDetached detached_starter(const McpUnit& unit);

}  // namespace corvane::mcp
