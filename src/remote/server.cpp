// The remote server on its own Asio runtime: a few named threads run the listeners and connections as
// coroutines, each on a strand of its own; the adapter query and the router run on a second, blocking
// pool. Every wait (cycles, polls, the head and connection limits) is on the platform clock: a clock
// timer wakes the coroutine through its strand.
#include "remote/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <list>
#include <map>
#include <thread>

#include "platform/clock.h"
#include "platform/thread_description.h"
#include "remote/http_gate.h"
#include "remote/ip_address.h"
#include "store/logging.h"
#include "text/redaction.h"

namespace corvane::remote {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Strand = net::strand<net::io_context::executor_type>;
// Sockets and acceptors are bound to their strand's own type: the type-erased default executor cost a
// copy, a move and a destroy through its table on every operation of every connection.
using Socket = tcp::socket::rebind_executor<Strand>::other;
using Acceptor = tcp::acceptor::rebind_executor<Strand>::other;
using Flag = std::shared_ptr<std::atomic<bool>>;

namespace {

constexpr std::size_t kPermits = 16;
// One peer holds at most half of the permits: a browser opens six connections per host, and one device's
// idle or trickling connections must not shut the phone out.
constexpr std::size_t kPermitsPerPeer = 8;
constexpr std::size_t kHeadBuffer = 16384;
constexpr auto kHeadTime = std::chrono::seconds(10);
constexpr auto kConnectionTime = std::chrono::seconds(30);
constexpr auto kRestartDelay = std::chrono::milliseconds(1200);
constexpr auto kPollStep = std::chrono::milliseconds(250);
constexpr auto kAcceptPoll = std::chrono::seconds(1);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr auto kRetryCycle = std::chrono::seconds(2);
constexpr auto kQuietCycle = std::chrono::seconds(20);
constexpr int kIoThreads = 2;
constexpr int kBlockingThreads = 2;

}  // namespace

struct ServerRuntime : std::enable_shared_from_this<ServerRuntime> {
    // One context per network thread: a connection stays on one thread from its accept to its close, so
    // that its completions never wake another thread. Two threads on one context handed most completions
    // across to each other, which cost more than the second thread gave.
    std::vector<std::unique_ptr<net::io_context>> io;
    std::atomic<std::size_t> next_io{0};
    std::unique_ptr<net::io_context> blocking = std::make_unique<net::io_context>(kBlockingThreads);
    std::vector<net::executor_work_guard<net::io_context::executor_type>> io_work;
    net::executor_work_guard<net::io_context::executor_type> blocking_work = net::make_work_guard(*blocking);
    std::vector<std::thread> threads;
    // What the clock timers still to fire will call, with the strands and objects they hold, by a key of
    // their own. The clock's callbacks hold only weak references, so that a callback the clock destroys
    // late never destroys a strand after its context; the runtime clears this before its context goes.
    std::mutex timers_mutex;
    std::uint64_t next_timer_key = 1;
    std::map<std::uint64_t, std::pair<platform::TimerId, std::shared_ptr<void>>> timers;

    ServerRuntime() {
        for (int i = 0; i < kIoThreads; ++i) {
            io.push_back(std::make_unique<net::io_context>(1));
            io_work.push_back(net::make_work_guard(*io.back()));
        }
        for (int i = 0; i < kIoThreads; ++i)
            threads.emplace_back([this, i] {
                platform::set_thread_description(fmt::format("remote-io-{}", i));
                run(*io[static_cast<std::size_t>(i)]);
            });
        for (int i = 0; i < kBlockingThreads; ++i)
            threads.emplace_back([this, i] {
                platform::set_thread_description(fmt::format("remote-blocking-{}", i));
                run(*blocking);
            });
    }
    // The network threads' contexts in turn: where the next connection lives. The listeners and the
    // instances live on the first, which so goes first: an accept it still holds may hold a socket of
    // another context, while no connection holds anything of the first.
    net::io_context& next_context() { return *io[next_io.fetch_add(1, std::memory_order_relaxed) % io.size()]; }
    static void run(net::io_context& ctx) {
        while (true) {
            try {
                ctx.run();
                return;
            } catch (const std::exception& e) {
                CV_ERROR(kHttpLog, "remote: a server task failed: {}", redact_error_text(e.what()));
            }
        }
    }
    ~ServerRuntime() {
        io_work.clear();
        blocking_work.reset();
        for (auto& ctx : io)
            ctx->stop();
        blocking->stop();
        for (auto& t : threads)
            if (t.joinable()) t.join();
        // The alarms still to fire, and what the blocking pool still holds, hold strands of the network
        // contexts: they go first. No thread runs now, and a clock callback no longer reaches the runtime.
        for (const auto& [key, entry] : timers)
            (void)platform::cancel_timer(entry.first);
        timers.clear();
        blocking.reset();
        for (auto& ctx : io)
            ctx.reset();
    }
};

namespace {

// A clock timer of the runtime: its id and the key of what it will call.
struct Alarm {
    platform::TimerId id = 0;
    std::uint64_t key = 0;  // never reused within a runtime
};

// Calls `fn` on `ex` once `d` has passed on the platform clock, while the runtime still exists.
template <class Executor, class Fn>
Alarm after(ServerRuntime* rt, std::chrono::nanoseconds d, Executor ex, Fn fn) {
    using Pending = std::pair<Executor, Fn>;
    auto pending = std::make_shared<Pending>(std::move(ex), std::move(fn));
    std::uint64_t key = 0;
    {
        std::lock_guard lock(rt->timers_mutex);
        key = rt->next_timer_key++;
        rt->timers[key] = {0, pending};
    }
    std::weak_ptr<ServerRuntime> alive = rt->weak_from_this();
    const platform::TimerId id = platform::start_timer(d, std::chrono::nanoseconds::zero(), [alive, key] {
        auto runtime = alive.lock();
        if (!runtime) return;
        std::shared_ptr<void> entry;
        {
            std::lock_guard lock(runtime->timers_mutex);
            auto it = runtime->timers.find(key);
            if (it == runtime->timers.end()) return;
            entry = std::move(it->second.second);
            runtime->timers.erase(it);
        }
        auto p = std::static_pointer_cast<Pending>(entry);
        net::post(p->first, std::move(p->second));
    });
    std::lock_guard lock(rt->timers_mutex);
    if (auto it = rt->timers.find(key); it != rt->timers.end()) it->second.first = id;
    return Alarm{id, key};
}

// Stops an alarm and lets go of what it held. Never from a destructor: the runtime's lock may be held
// while what an alarm held is destroyed.
void cancel(ServerRuntime* rt, Alarm& alarm) {
    if (!alarm.key) return;
    if (alarm.id) (void)platform::cancel_timer(alarm.id);
    std::shared_ptr<void> gone;
    {
        std::lock_guard lock(rt->timers_mutex);
        if (auto it = rt->timers.find(alarm.key); it != rt->timers.end()) {
            gone = std::move(it->second.second);
            rt->timers.erase(it);
        }
    }
    alarm = Alarm{};
}

// ---- permits ----------------------------------------------------------------------------------------------

// The permits of one server instance and the connections holding them, oldest first. At the cap a new
// connection takes the room of one held by the address that holds the most, when that is more than the
// newcomer's own: the oldest of that address's connections that the router is not working on (its request
// still coming, waiting for the blocking pool, or its answer going out). Connections that send nothing, a
// byte now and then, or requests that queue for the pool, from however many addresses, so never keep a
// phone out, and a phone's one connection is never the one to go while another address holds more.
struct Permit;
struct Permits {
    std::mutex mutex;
    std::map<std::string, std::size_t> byPeer;
    std::list<Permit*> order;
};

// Shared by the connection and the blocking pool's task for its request: the task may outlive the
// connection, which gives the permit back when it ends.
struct Permit {
    std::shared_ptr<Permits> permits;
    std::map<std::string, std::size_t>::iterator peer;
    std::list<Permit*>::iterator place;
    // Under the permits' mutex: the router runs the request on the blocking pool.
    bool routing = false;
    // Set under the permits' mutex: not held (not yet granted, given back at the connection's end, or
    // taken for room). Once given back, never held again.
    std::atomic<bool> released{true};
    // Closes the connection on its own strand.
    std::function<void()> close;

    explicit Permit(std::shared_ptr<Permits> p) : permits(std::move(p)) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }
    // Gives the permit back, once.
    void release() {
        if (released.load(std::memory_order_acquire)) return;
        std::lock_guard lock(permits->mutex);
        if (!released.load(std::memory_order_relaxed)) give_back();
    }
    // With the permits' mutex held.
    void give_back() {
        released.store(true, std::memory_order_release);
        if (--peer->second == 0) permits->byPeer.erase(peer);
        permits->order.erase(place);
    }
    // On the blocking pool, before the router runs the request: false when the connection has ended or was
    // closed for room meanwhile (nobody waits for the answer then).
    bool start_routing() {
        std::lock_guard lock(permits->mutex);
        if (released.load(std::memory_order_relaxed)) return false;
        routing = true;
        return true;
    }
    void end_routing() {
        std::lock_guard lock(permits->mutex);
        routing = false;
    }
};

// A permit for a connection from `peer`, which `close` closes; none when the peer holds its share, or
// every permit is held and no address holds more than the peer with a connection that may be closed.
std::shared_ptr<Permit> take_permit(const std::shared_ptr<Permits>& permits, const std::string& peer,
                                    std::function<void()> close) {
    std::function<void()> make_room;
    auto permit = std::make_shared<Permit>(permits);
    {
        std::lock_guard lock(permits->mutex);
        auto [mine, added] = permits->byPeer.try_emplace(peer, 0);
        if (mine->second >= kPermitsPerPeer) return nullptr;
        if (permits->order.size() >= kPermits) {
            Permit* room = nullptr;
            for (Permit* p : permits->order)
                if (!p->routing && p->peer->second > mine->second &&
                    (!room || p->peer->second > room->peer->second))
                    room = p;
            if (!room) {
                if (added) permits->byPeer.erase(mine);
                return nullptr;
            }
            make_room = room->close;
            room->give_back();
        }
        ++mine->second;
        permit->released.store(false, std::memory_order_relaxed);
        permit->peer = mine;
        permit->close = std::move(close);
        permit->place = permits->order.insert(permits->order.end(), permit.get());
    }
    if (make_room) make_room();
    return permit;
}

// ---- one connection ---------------------------------------------------------------------------------------

IpAddress to_ip(const platform::NetAddress& a) {
    IpAddress ip;
    ip.v6 = a.v6;
    ip.bytes = a.bytes;
    return ip;
}

platform::NetAddress to_net(const net::ip::address& a) {
    platform::NetAddress out;
    if (a.is_v4()) {
        const auto b = a.to_v4().to_bytes();
        std::copy(b.begin(), b.end(), out.bytes.begin());
    } else {
        out.v6 = true;
        const auto v6 = a.to_v6();
        const auto b = v6.to_bytes();
        std::copy(b.begin(), b.end(), out.bytes.begin());
        out.scopeId = static_cast<std::uint32_t>(v6.scope_id());
    }
    return out;
}

bool printable_header(std::string_view v) {
    for (unsigned char c : v)
        if ((c < 0x20 || c > 0x7e) && c != '\t') return false;
    return true;
}

// The headers the gate decides on, and the field of the request that keeps each (content-length none: the
// connection layer reads it to leave a body over the limit unread). A request that gives one of them more
// than once is refused whole: the gate would read one copy, and whatever stands in front of the server
// perhaps the other.
struct DecisionHeader {
    std::string_view name;
    std::optional<std::string> RouteRequest::*field;
};
constexpr DecisionHeader kDecisionHeaders[] = {
    {"host", &RouteRequest::host},
    {"origin", &RouteRequest::origin},
    {"sec-fetch-site", &RouteRequest::secFetchSite},
    {"content-type", &RouteRequest::contentType},
    {"x-ts-token", &RouteRequest::token},
    {"content-length", nullptr},
};

// Fills the request's decision headers from their values (none when a value holds a byte outside
// 0x20..0x7E other than tab) and gives the declared length; false when one of them is repeated.
template <class Fields>
bool read_decision_headers(const Fields& fields, RouteRequest& route,
                           std::optional<std::string_view>& length) {
    for (const DecisionHeader& h : kDecisionHeaders) {
        const beast::string_view name(h.name.data(), h.name.size());
        const auto it = fields.find(name);
        if (it == fields.end()) continue;
        if (fields.count(name) > 1) return false;
        const std::string_view v(it->value().data(), it->value().size());
        if (!printable_header(v)) continue;
        if (h.field)
            route.*h.field = std::string(v);
        else
            length = v;
    }
    return true;
}

// A declared length of 4097 or more ("+" allowed, no 64-bit overflow): the body is not read at all.
bool declared_too_large(const std::optional<std::string_view>& value) {
    if (!value) return false;
    std::string_view v = *value;
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return false;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        if (n > (UINT64_MAX - 9) / 10) return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n > kMaxBody;
}

std::string path_of(std::string_view target) {
    const std::size_t q = target.find('?');
    std::string path(target.substr(0, q));
    return path.empty() ? "/" : path;
}

// One accepted connection: one request, one answer, then closed; 10 s for the head, 30 s for everything.
// One clock timer bounds it: due at the head's limit, and moved on to the whole limit only when the head
// came in time and the connection is still open then (or at once when the body is still to come). Most
// connections close well within 10 s and so start and stop one timer.
struct Connection : std::enable_shared_from_this<Connection> {
    RemoteUnit* unit;
    ServerRuntime* rt;
    Socket socket;
    IpAddress peer;
    std::shared_ptr<Permit> permit;
    beast::flat_buffer buffer{kHeadBuffer};
    std::optional<http::request_parser<http::empty_body>> header;
    std::optional<http::request_parser<http::string_body>> body;
    http::response<http::string_body> response;
    std::optional<http::response_serializer<http::string_body>> head_writer;
    RouteRequest route;
    bool head_only = false;
    bool head_in = false;
    platform::MonoTime started{};
    Alarm limit;
    std::uint64_t limit_serial = 0;  // tells a limit that fired from one that replaced it meanwhile

    Connection(RemoteUnit* u, ServerRuntime* r, Socket s, IpAddress p)
        : unit(u), rt(r), socket(std::move(s)), peer(p) {}

    // The permit goes back before the peer can see the end: a peer that comes again at once is not
    // counted twice.
    void close() {
        cancel(rt, limit);
        if (permit) {
            permit->release();
            permit.reset();
        }
        beast::error_code ignored;
        socket.close(ignored);
    }

    void start() {
        auto self = shared_from_this();
        started = platform::mono_now();
        set_limit(kHeadTime, &Connection::on_head_limit);
        header.emplace();
        header->header_limit(kHeadBuffer);
        http::async_read_header(socket, buffer, *header,
                                [self](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void bare(http::status status) {
        response = http::response<http::string_body>(status, 11);
        response.keep_alive(false);
        response.prepare_payload();
        write();
    }

    // Calls `what` on the strand once `d` has passed, in place of the limit set before.
    void set_limit(std::chrono::nanoseconds d, void (Connection::*what)()) {
        cancel(rt, limit);
        auto self = shared_from_this();
        const std::uint64_t serial = ++limit_serial;
        limit = after(rt, d, socket.get_executor(), [self, serial, what] {
            if (self->limit_serial != serial) return;
            self->limit = Alarm{};  // fired: the runtime no longer holds it
            ((*self).*what)();
        });
    }

    // The head's time is up: closed when the head has not come, else given the rest of its 30 s.
    void on_head_limit() {
        if (!head_in) return close();
        if (socket.is_open()) whole_limit();
    }

    // From now on only the connection's 30 s bound it.
    void whole_limit() {
        const auto left = std::max<std::chrono::nanoseconds>(started + kConnectionTime - platform::mono_now(),
                                                             std::chrono::nanoseconds::zero());
        set_limit(left, &Connection::close);
    }

    void on_header(beast::error_code ec) {
        head_in = true;
        if (ec) {
            if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return bare(http::status::request_header_fields_too_large);
            // The HTTP/2 connection preface gets no answer.
            const auto data = buffer.data();
            const std::string_view seen(static_cast<const char*>(data.data()), data.size());
            if (seen.starts_with("PRI * HTTP/2.0")) return close();
            const bool parse_error = ec.category() == http::make_error_code(http::error::bad_target).category() && ec != http::error::end_of_stream &&
                                     ec != http::error::partial_message;
            if (parse_error && socket.is_open()) return bare(http::status::bad_request);
            return close();
        }
        const auto& req = header->get();
        // The HTTP/2 preface, or any other protocol version, gets no answer.
        if (req.version() != 10 && req.version() != 11) return close();
        route.method = std::string(req.method_string());
        route.target = path_of(std::string_view(req.target().data(), req.target().size()));
        route.peer = peer;
        route.unit = unit;
        head_only = route.method == "HEAD";
        std::optional<std::string_view> length;
        if (!read_decision_headers(req, route, length)) return answer(json_error_response(400, "badRequest"));
        if (declared_too_large(length)) {
            route.bodyTooLarge = true;
        } else if (route.method == "POST" && !header->is_done()) {
            body.emplace(std::move(*header));
            body->body_limit(kMaxBody);
            // A small body mostly comes in the head's packet: read from the buffer here, it needs no
            // completion through the scheduler, which may wake another thread.
            if (auto in_buffer = body_in_buffer()) {
                if (*in_buffer)
                    route.bodyTooLarge = true;
                else
                    route.body = std::move(body->get().body());
                return run_route();
            }
            // A body that trickles in is bounded by the whole limit alone, from its head on.
            whole_limit();
            auto self = shared_from_this();
            http::async_read(socket, buffer, *body, [self](beast::error_code e, std::size_t) {
                if (e == net::error::operation_aborted || !self->socket.is_open()) return self->close();
                if (e)
                    self->route.bodyTooLarge = true;
                else
                    self->route.body = std::move(self->body->get().body());
                self->run_route();
            });
            return;
        }
        run_route();
    }

    // Parses what the buffer holds of the body: the error code once the body is whole or refused (an
    // empty code: whole), none while more is to come.
    std::optional<beast::error_code> body_in_buffer() {
        while (buffer.size() > 0 && !body->is_done()) {
            beast::error_code ec;
            const std::size_t used = body->put(buffer.data(), ec);
            buffer.consume(used);
            if (ec == http::error::need_more) return std::nullopt;
            if (ec) return ec;
            if (used == 0) return std::nullopt;
        }
        if (!body->is_done()) return std::nullopt;
        return beast::error_code{};
    }

    // What the router can answer without waiting (the pages held in memory, the refusals, a phone's state
    // while nothing it reads is locked elsewhere) is answered on the strand at once: two hand-offs between
    // threads cost several times what such an answer does. The rest runs on the blocking pool, and the
    // answer comes back on the connection's strand.
    void run_route() {
        if (!permit) return close();
        std::optional<RouteReply> at_once;
        try {
            at_once = route_request_at_once(route);
        } catch (...) {
            at_once = json_error_response(500, "internal");
        }
        if (at_once) return answer(std::move(*at_once));
        auto self = shared_from_this();
        net::post(*rt->blocking, [self, held = permit] {
            // A request whose connection was closed meanwhile (for room, or at its limit) is not routed.
            if (!held->start_routing()) return;
            RouteReply reply;
            try {
                reply = route_request(self->route);
            } catch (...) {
                reply = json_error_response(500, "internal");
            }
            held->end_routing();
            net::post(self->socket.get_executor(), [self, reply = std::move(reply)]() mutable { self->answer(std::move(reply)); });
        });
    }

    void answer(RouteReply reply) {
        if (!socket.is_open()) return close();
        response = http::response<http::string_body>(static_cast<http::status>(reply.status), 11);
        for (const auto& [name, value] : reply_headers(reply))
            response.set(beast::string_view(name.data(), name.size()), value);
        if (head_only) {
            response.content_length(reply.body.size());
            head_writer.emplace(response);
            auto self = shared_from_this();
            http::async_write_header(socket, *head_writer, [self](beast::error_code, std::size_t) { self->finish(); });
            return;
        }
        response.body() = std::move(reply.body);
        response.prepare_payload();
        write();
    }

    void write() {
        auto self = shared_from_this();
        http::async_write(socket, response, [self](beast::error_code, std::size_t) { self->finish(); });
    }

    void finish() {
        if (permit) {
            permit->release();
            permit.reset();
        }
        beast::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        close();
    }
};

// ---- listeners --------------------------------------------------------------------------------------------

struct AcceptLoop : std::enable_shared_from_this<AcceptLoop> {
    RemoteUnit* unit;
    ServerRuntime* rt;
    Acceptor acceptor;
    Flag instance;
    Flag listener;
    std::shared_ptr<Permits> permits;
    // Wakes the loop at least once a second to look at the flags. It is started when none is pending and
    // kept across accepts: restarting it for every connection would cost two clock calls per connection.
    Alarm poll;
    Alarm pause;

    // Whether connections go to every network thread in turn, or stay on this loop's: each thread that has
    // an accept loop of its own keeps what it accepts.
    bool spread;

    AcceptLoop(RemoteUnit* u, ServerRuntime* r, Acceptor a, Flag i, Flag l, std::shared_ptr<Permits> p, bool s)
        : unit(u), rt(r), acceptor(std::move(a)), instance(std::move(i)), listener(std::move(l)), permits(std::move(p)), spread(s) {}

    void next() {
        if (instance->load() || listener->load()) {
            cancel(rt, poll);
            beast::error_code ignored;
            acceptor.close(ignored);
            return;
        }
        auto self = shared_from_this();
        if (!poll.key)
            poll = after(rt, kAcceptPoll, acceptor.get_executor(), [self] {
                self->poll = Alarm{};  // fired: the runtime no longer holds it
                beast::error_code ignored;
                self->acceptor.cancel(ignored);
            });
        net::io_context& ctx = spread ? rt->next_context() : acceptor.get_executor().get_inner_executor().context();
        acceptor.async_accept(net::make_strand(ctx), [self](beast::error_code ec, Socket socket) { self->on_accept(ec, std::move(socket)); });
    }

    void on_accept(beast::error_code ec, Socket socket) {
        if (ec == net::error::operation_aborted) return next();
        beast::error_code peer_error;
        platform::AcceptedConnection accepted;
        if (!ec) {
            const auto endpoint = socket.remote_endpoint(peer_error);
            accepted = platform::check_accepted(peer_error ? platform::NetAddress{} : to_net(endpoint.address()));
            if (accepted.fault != 0) ec = net::error::connection_aborted;
        }
        if (ec) {
            auto self = shared_from_this();
            pause = after(rt, kAcceptPause, acceptor.get_executor(), [self] {
                self->pause = Alarm{};
                self->next();
            });
            return;
        }
        if (!peer_error) {
            const IpAddress seen = to_ip(accepted.peer);
            // Peers outside the private ranges and connections beyond the permits are closed without a word.
            if (is_private_address(seen)) {
                // An answer goes out in one piece and the connection closes after it: nothing to gather.
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                auto connection = std::make_shared<Connection>(unit, rt, std::move(socket), seen);
                std::weak_ptr<Connection> weak = connection;
                auto close = [weak, ex = connection->socket.get_executor()] {
                    net::post(ex, [weak] {
                        if (auto c = weak.lock()) c->close();
                    });
                };
                connection->permit = take_permit(permits, ip_text(canonical_address(seen)), std::move(close));
                if (connection->permit) {
                    connection->start();
                } else {
                    beast::error_code ignored;
                    connection->socket.close(ignored);
                }
            }
        }
        next();
    }
};

struct Listener {
    LanAddress address;
    Flag stop;
};

ServerStatus build_status(const std::vector<LanAddress>& list, const std::vector<Listener>& listeners,
                          const std::optional<std::string>& cycle_error) {
    ServerStatus s;
    for (const LanAddress& a : list) {
        const bool served = std::any_of(listeners.begin(), listeners.end(), [&](const Listener& l) { return l.address == a; });
        (served ? s.addresses : s.failedAddresses).push_back(lan_address_text(a));
    }
    s.running = !s.addresses.empty();
    std::optional<std::string> candidate;
    for (const LanAddress& a : list)
        if (!a.address.v6 && a.hasGateway) {
            candidate = lan_address_text(a);
            break;
        }
    if (!candidate)
        for (const LanAddress& a : list)
            if (!a.address.v6) {
                candidate = lan_address_text(a);
                break;
            }
    if (!candidate && !list.empty()) candidate = lan_address_text(list.front());
    if (candidate && std::find(s.addresses.begin(), s.addresses.end(), *candidate) != s.addresses.end())
        s.primary = candidate;
    else if (!s.addresses.empty())
        s.primary = s.addresses.front();
    s.error = list.empty() ? std::optional<std::string>("noNetwork") : cycle_error;
    return s;
}

// One server instance: cycles on its strand until its stop flag is raised.
struct Instance : std::enable_shared_from_this<Instance> {
    RemoteUnit* unit;
    ServerRuntime* rt;
    Strand strand;
    Flag stop;
    std::uint16_t port;
    std::shared_ptr<Permits> permits = std::make_shared<Permits>();
    std::vector<Listener> listeners;
    std::optional<ServerStatus> last;
    Alarm timer;

    Instance(RemoteUnit* u, ServerRuntime* r, Flag f, std::uint16_t p)
        : unit(u), rt(r), strand(net::make_strand(*r->io.front())), stop(std::move(f)), port(p) {}

    void start(bool delay) {
        auto self = shared_from_this();
        if (delay)
            timer = after(rt, kRestartDelay, strand, [self] { self->cycle(); });
        else
            net::post(strand, [self] { self->cycle(); });
    }

    void cycle() {
        if (stop->load()) return finish();
        auto self = shared_from_this();
        net::post(*rt->blocking, [self] {
            std::vector<LanAddress> list;
            try {
                list = list_lan_addresses();
            } catch (...) {
                list.clear();
            }
            net::post(self->strand, [self, list = std::move(list)] { self->on_addresses(list); });
        });
    }

    void on_addresses(const std::vector<LanAddress>& list) {
        std::erase_if(listeners, [&](const Listener& l) {
            if (std::find(list.begin(), list.end(), l.address) != list.end()) return false;
            l.stop->store(true);
            return true;
        });
        std::optional<std::string> cycle_error;
        for (const LanAddress& a : list) {
            if (std::any_of(listeners.begin(), listeners.end(), [&](const Listener& l) { return l.address == a; })) continue;
            auto bound = platform::listen_tcp(a.address, port);
            if (!bound) {
                const std::string code = bound.error().code == platform::wsaeaddrinuse ? "portInUse" : "bindFailed";
                cycle_error = code;
                if (!last || last->error != code)
                    CV_WARN(kHttpLog, "remote: cannot listen on a LAN address (port {}): {}", port, bound.error().text());
                continue;
            }
            Flag own = std::make_shared<std::atomic<bool>>(false);
            // Each network thread accepts on a copy of the listening socket where the runtime waits on a
            // readiness set per thread, and keeps what it accepts: a connection handed to another thread
            // costs a wake-up of that thread. Without copies one thread accepts for all, in turn.
            std::vector<platform::ListeningSocket> copies = platform::listening_socket_copies(*bound, rt->io.size() - 1);
            if (!start_accepting(*rt->io.front(), bound->v6, bound->handle, own, copies.size() + 1 < rt->io.size())) {
                for (platform::ListeningSocket& copy : copies)
                    platform::close_listening_socket(copy);
                platform::close_listening_socket(*bound);
                cycle_error = "bindFailed";
                continue;
            }
            for (std::size_t i = 0; i < copies.size(); ++i)
                if (!start_accepting(*rt->io[i + 1], copies[i].v6, copies[i].handle, own, false))
                    platform::close_listening_socket(copies[i]);
            listeners.push_back({a, own});
        }
        ServerStatus status = build_status(list, listeners, cycle_error);
        if (!last || status != *last) {
            CV_INFO(kHttpLog, "remote: listening on {} LAN address(es), port {}", status.addresses.size(), port);
            bool stored = false;
            {
                std::lock_guard lock(unit->remote_slot.mutex);
                // A stopped server never shows running: the stop is looked at under the state's lock.
                if (!stop->load() && unit->remote_slot.core) {
                    unit->remote_slot.core->serverStatus = status;
                    stored = true;
                }
            }
            if (stored) emit_remote_changed(*unit);
            last = status;
        }
        rest(platform::mono_now() + (status.error && !list.empty() ? kRetryCycle : kQuietCycle));
    }

    void rest(platform::MonoTime next) {
        if (stop->load()) return finish();
        const platform::MonoTime now = platform::mono_now();
        if (now >= next) return cycle();
        auto self = shared_from_this();
        timer = after(rt, std::min<std::chrono::nanoseconds>(kPollStep, next - now), strand, [self, next] { self->rest(next); });
    }

    // Accepts on `handle` on a strand of `ctx` until the instance or `own` stops; false when the handle
    // cannot be taken (it is then still the caller's).
    bool start_accepting(net::io_context& ctx, bool v6, std::intptr_t handle, const Flag& own, bool spread) {
        auto accept_strand = net::make_strand(ctx);
        Acceptor acceptor(accept_strand);
        beast::error_code assign_error;
        acceptor.assign(v6 ? tcp::v6() : tcp::v4(), static_cast<int>(handle), assign_error);
        if (assign_error) return false;
        auto loop = std::make_shared<AcceptLoop>(unit, rt, std::move(acceptor), stop, own, permits, spread);
        net::post(accept_strand, [loop] { loop->next(); });
        return true;
    }

    void finish() {
        for (Listener& l : listeners)
            l.stop->store(true);
        listeners.clear();
        CV_INFO(kHttpLog, "remote: stopped");
    }
};

std::shared_ptr<ServerRuntime> runtime_of(RemoteUnit& unit) {
    std::lock_guard lock(unit.runtime_mutex);
    if (!unit.runtime) unit.runtime = std::make_shared<ServerRuntime>();
    return unit.runtime;
}

}  // namespace

std::string lan_address_text(const LanAddress& a) {
    IpAddress ip;
    ip.v6 = a.address.v6;
    ip.bytes = a.address.bytes;
    return ip_text(ip);
}

std::vector<LanAddress> list_lan_addresses() {
    std::uint32_t size = 32768;
    platform::AdapterQuery q;
    for (int call = 0; call < 4; ++call) {
        q = platform::get_adapters_addresses(size);
        if (q.result != platform::error_buffer_overflow) break;
        size = q.sizeNeeded;
    }
    if (q.result != 0) return {};
    std::vector<LanAddress> out;
    for (const platform::NetAdapter& adapter : q.adapters) {
        if (!adapter.up || adapter.ifType == platform::if_type_tunnel ||
            adapter.ifType == platform::if_type_software_loopback)
            continue;
        for (platform::NetAddress a : adapter.unicast) {
            if (!a.v6) a.scopeId = 0;
            if (is_private_address(to_ip(a))) out.push_back({a, adapter.hasGateway});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const LanAddress& x, const LanAddress& y) {
        if (x.address.v6 != y.address.v6) return !x.address.v6;
        if (x.hasGateway != y.hasGateway) return x.hasGateway;
        const std::size_t n = x.address.v6 ? 16 : 4;
        return std::lexicographical_compare(x.address.bytes.begin(), x.address.bytes.begin() + static_cast<long>(n),
                                            y.address.bytes.begin(), y.address.bytes.begin() + static_cast<long>(n));
    });
    auto same = [](const LanAddress& x, const LanAddress& y) {
        return x.address.v6 == y.address.v6 && x.address.bytes == y.address.bytes;
    };
    out.erase(std::unique(out.begin(), out.end(), same), out.end());
    return out;
}

void restart_remote_server(RemoteUnit& unit) {
    std::lock_guard slot(unit.server_slot.mutex);
    const Flag old = std::exchange(unit.server_slot.stop, nullptr);
    if (old) old->store(true);
    bool enabled = false;
    std::uint16_t port = kDefaultPort;
    {
        auto locked = lock_core(unit);
        enabled = locked->enabled;
        port = locked->port;
        if (!enabled) {
            locked->serverStatus = ServerStatus{};
            locked->offer.reset();
        }
    }
    if (!enabled) return;
    Flag flag = std::make_shared<std::atomic<bool>>(false);
    unit.server_slot.stop = flag;
    if (unit.warm_up) {
        if (!unit.spawn_detached || !unit.spawn_detached(unit.warm_up))
            CV_WARN(kHttpLog, "remote: cannot start the brightness read");
    }
    auto rt = runtime_of(unit);
    std::make_shared<Instance>(&unit, rt.get(), flag, port)->start(old != nullptr);
}

void stop_remote_server(RemoteUnit& unit) {
    std::lock_guard slot(unit.server_slot.mutex);
    if (auto flag = std::exchange(unit.server_slot.stop, nullptr)) flag->store(true);
}

void shut_down_remote_runtime(RemoteUnit& unit) {
    stop_remote_server(unit);
    std::shared_ptr<ServerRuntime> rt;
    {
        std::lock_guard lock(unit.runtime_mutex);
        rt = std::move(unit.runtime);
    }
    rt.reset();
}

}  // namespace corvane::remote
