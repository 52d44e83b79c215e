#include "platform/sim/pipe_log.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "json/writer.h"
#include "platform/sim/control.h"
#include "text/unicode.h"

namespace corvane::platform::sim {
namespace {

// Enough for any test; the oldest go first.
constexpr std::size_t kKept = 2000;

struct Log {
    std::mutex mutex;
    std::deque<std::pair<std::string, std::string>> entries;
};

Log& log() {
    static Log* l = new Log;
    return *l;
}

}  // namespace

void record_pipe_message(std::string_view dir, std::string_view bytes) {
    std::lock_guard lock(log().mutex);
    log().entries.emplace_back(std::string(dir), std::string(bytes));
    if (log().entries.size() > kKept) log().entries.pop_front();
}

json::Value pipe_log_json() {
    std::lock_guard lock(log().mutex);
    json::Array out;
    for (const auto& [dir, bytes] : log().entries)
        out.push_back(json::Object{{"dir", dir}, {"bytes", valid_utf8(bytes) ? bytes : encode_utf8(decode_utf8(bytes))}});
    return out;
}

void clear_pipe_log() {
    std::lock_guard lock(log().mutex);
    log().entries.clear();
}

void register_pipe_control_routes() {
    register_control_route("GET", "/pipes", [](const ControlRequest&) {
        return ControlResponse{200, json::to_compact(pipe_log_json())};
    });
    register_control_route("DELETE", "/pipes", [](const ControlRequest&) {
        clear_pipe_log();
        return ControlResponse{200, "[]"};
    });
}

}  // namespace corvane::platform::sim
