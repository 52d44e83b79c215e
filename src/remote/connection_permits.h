// The connection permits of one remote server instance: 16, of which one address holds at most 8. A
// connection holds its permit from its accept until the last byte of its answer is with the system, and
// no longer: its peer, which may come again the moment it has read the whole answer (a browser does, with
// its six connections per host), finds the permit free and is never counted twice.
//
// At the cap a new connection takes the room of one held by the address that holds the most, when that is
// more than the newcomer's own: the oldest of that address's connections that the router is not working
// on (its request still coming, waiting for the blocking pool, or its answer going out). Connections that
// send nothing, a byte now and then, or requests that queue for the pool, from however many addresses, so
// never keep a phone out, and a phone's one connection is never the one to go while another address holds
// more.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "remote/ip_address.h"

namespace corvane::remote {

inline constexpr std::size_t kPermits = 16;
// One peer holds at most half of the permits: a browser opens six connections per host, and one device's
// idle or trickling connections must not shut the phone out.
inline constexpr std::size_t kPermitsPerPeer = 8;

struct Permit;

struct Permits {
    std::mutex mutex;
    std::map<IpAddress, std::size_t> byPeer;  // by canonical address
    std::list<Permit*> order;                 // oldest first
    // Answers being handed to the system by send_last, and the connections that wait for how those end
    // before they are refused.
    std::size_t sending = 0;
    std::vector<std::function<void()>> waiting;
};

// Shared by the connection and the blocking pool's task for its request: the task may outlive the
// connection, which gives the permit back when it ends.
struct Permit {
    std::shared_ptr<Permits> permits;
    std::map<IpAddress, std::size_t>::iterator peer;
    std::list<Permit*>::iterator place;
    // Under the permits' mutex: the router runs the request on the blocking pool.
    bool routing = false;
    // Set under the permits' mutex: not held (not yet granted, given back, or taken for room). Once given
    // back, never held again.
    std::atomic<bool> released{true};
    // Closes the connection on its own thread.
    std::function<void()> close;

    explicit Permit(std::shared_ptr<Permits> p) : permits(std::move(p)) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    // Gives the permit back, once.
    void release();
    // With the permits' mutex held.
    void give_back();
    // On the blocking pool, before the router runs the request: false when the connection has ended or was
    // closed for room meanwhile (nobody waits for the answer then).
    bool start_routing();
    void end_routing();

    // Runs `send`, which hands what is left of the answer to the system without waiting and gives whether
    // all of it went. Once all went the permit is given back before this returns; a connection that asks
    // for a permit meanwhile and would be refused waits for that, since its peer may be this one coming
    // again. Gives what `send` gave.
    template <class Send>
    bool send_last(Send&& send) {
        begin_send();
        const bool all = send();
        end_send(all);
        return all;
    }

private:
    void begin_send();
    void end_send(bool all);
};

enum class PermitAnswer { granted, refused, waiting };

// Asks for a permit for a connection from `peer`, which `close` closes. granted: `granted` holds it.
// refused: the peer holds its share, or every permit is held and no address holds more than the peer with
// a connection that may be closed. waiting: it would be refused, but an answer is being handed to the
// system meanwhile; `retry` is called (on the thread that sent it, so it should post) once that is done,
// and the connection asks again then.
PermitAnswer take_permit(const std::shared_ptr<Permits>& permits, const IpAddress& peer, std::function<void()> close,
                         std::function<void()> retry, std::shared_ptr<Permit>& granted);

}  // namespace corvane::remote
