// The cap on the open connections of a loopback server, shared by the program's HTTP servers. Below the
// cap there is room for a new connection; at the cap the oldest connection that waits for a request
// header (never used, or idle between requests) is closed to make room; with none such, the new one is
// refused. A client that opens many connections and sends nothing can so never lock out a busy one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace corvane::platform {

// What the cap knows of one connection; a member of the server's session.
struct HeaderWait {
    bool waiting_for_header = false;  // new, or idle between requests
    bool dropped = false;             // closed for room; gone once its pending handler has run

    // Closes a connection that waits for a header: `close()` closes its socket.
    template <class Close>
    void drop(Close close) {
        waiting_for_header = false;
        dropped = true;
        close();
    }
};

// Makes room for one more connection among `sessions` (oldest first; each with a `HeaderWait wait` and
// a `drop()` that closes it through HeaderWait::drop). Forgets sessions that are gone. Gives false when
// every open connection is busy.
template <class Session>
bool make_room(std::vector<std::weak_ptr<Session>>& sessions, std::size_t cap) {
    std::erase_if(sessions, [](const auto& w) { return w.expired(); });
    const auto open = std::count_if(sessions.begin(), sessions.end(), [](const auto& w) {
        auto live = w.lock();
        return live && !live->wait.dropped;
    });
    if (static_cast<std::size_t>(open) < cap) return true;
    for (auto& w : sessions) {
        auto live = w.lock();
        if (live && live->wait.waiting_for_header) {
            live->drop();
            return true;
        }
    }
    return false;
}

}  // namespace corvane::platform
