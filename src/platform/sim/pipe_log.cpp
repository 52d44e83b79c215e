#include "platform/sim/pipe_log.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "json/writer.h"
#include "platform/sim/control.h"

namespace corvane::platform::sim {
namespace {

// Enough for any test; the oldest go first.
constexpr std::size_t kKept = 2000;

// The mutex guards entries; each entry pairs a direction word with the message bytes exactly as
// sent or received.
struct Log {
    std::mutex mutex;
    std::deque<std::pair<std::string, std::string>> entries;
};

// The bytes as JSON text can carry them: a byte that is not part of valid UTF-8 becomes U+FFFD.
std::string as_text(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte sets the sequence length: below 0x80 gives 1, 110xxxxx gives 2, 1110xxxx
        // gives 3, 11110xxx gives 4, and anything else gives 0. For example "\xC3\xA9" is copied
        // whole, while "\xC3A" becomes U+FFFD followed by "A", because only the bad lead byte is
        // skipped.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= bytes.size();
        for (std::size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// The heap object is never deleted, so it outlives static destructors and stays usable from
// threads still running at exit.
Log& log() {
    static Log* l = new Log;
    return *l;
}

}  // namespace

void record_pipe_message(std::string_view dir, std::string_view bytes) {
    std::lock_guard lock(log().mutex);
    log().entries.emplace_back(std::string(dir), std::string(bytes));
    // After each call at most kKept entries remain.
    if (log().entries.size() > kKept) log().entries.pop_front();
}

json::Value pipe_log_json() {
    std::lock_guard lock(log().mutex);
    json::Array out;
    for (const auto& [dir, bytes] : log().entries)
        out.push_back(json::Object{{"dir", dir}, {"bytes", as_text(bytes)}});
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
        // The answer "[]" is the body GET /pipes gives right after a clear.
        return ControlResponse{200, "[]"};
    });
}

}  // namespace corvane::platform::sim
