// The remote server on its own Asio runtime: a few named threads, one context each, run the listeners (on
// strands) and the connections (each on the one thread of its context); the adapter query and the router
// run on a second, blocking pool. Every wait (cycles, polls, the head and connection limits) is on the
// platform clock: a clock timer wakes the task through its strand or context. The threads are the
// application's, counted with the unit's group; the group's stop stops every context.
#include "remote/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <list>
#include <map>
#include <thread>

#include "platform/clock.h"
#include "platform/stop_callback.h"
#include "platform/thread_description.h"
#include "remote/connection_permits.h"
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
// Acceptors are bound to their strand's own type and connections to their context's: the type-erased
// default executor cost a copy, a move and a destroy through its table on every operation of every
// connection. A connection needs no strand: one thread runs its context.
using Socket = tcp::socket::rebind_executor<net::io_context::executor_type>::other;
using Acceptor = tcp::acceptor::rebind_executor<Strand>::other;
using Flag = std::shared_ptr<std::atomic<bool>>;

namespace {

constexpr std::size_t kHeadBuffer = 16384;
// What a connection's first read takes in at most: a phone's request is well under it, and so is served
// from the allocator's small blocks; a larger head is read on in larger pieces.
constexpr std::size_t kFirstRead = 1024;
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
    // Stops the contexts when the unit's group is stopped (the program's end).
    std::optional<platform::StopCallback> on_group_stop;

    // `spawn` makes the threads (empty: plain ones). One it cannot make (the program is ending) leaves its
    // context unrun: what is posted there never runs, and goes with the runtime.
    explicit ServerRuntime(const std::function<Result<std::thread>(std::string, std::function<void()>)>& spawn) {
        for (int i = 0; i < kIoThreads; ++i) {
            io.push_back(std::make_unique<net::io_context>(1));
            io_work.push_back(net::make_work_guard(*io.back()));
        }
        const auto start = [&](std::string name, std::function<void()> body) {
            if (!spawn) {
                threads.emplace_back([name = std::move(name), body = std::move(body)] {
                    platform::set_thread_description(name);
                    body();
                });
                return;
            }
            auto made = spawn(name, std::move(body));
            if (made)
                threads.push_back(std::move(*made));
            else
                CV_WARN(kHttpLog, "remote: cannot start the thread {}: {}", name, made.error());
        };
        for (int i = 0; i < kIoThreads; ++i)
            start(fmt::format("remote-io-{}", i), [this, i] { run(*io[static_cast<std::size_t>(i)]); });
        for (int i = 0; i < kBlockingThreads; ++i)
            start(fmt::format("remote-blocking-{}", i), [this] { run(*blocking); });
    }
    // Every thread leaves its context at once but for one held in a task (a route whose call into a
    // monitor never returns): the program's end waits for that one within its bound, then ends without it.
    void stop() {
        for (auto& ctx : io)
            ctx->stop();
        blocking->stop();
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
    // Reached in the program only when every thread has ended: a run whose end gave up on a thread ends the
    // process before anything is destroyed.
    ~ServerRuntime() {
        // No stop of the group reaches the runtime from now on.
        on_group_stop.reset();
        io_work.clear();
        blocking_work.reset();
        for (auto& ctx : io)
            ctx->stop();
        blocking->stop();
        for (auto& t : threads)
            if (t.joinable()) t.join();
        // The alarms still to fire, and what the blocking pool still holds, hold strands and sockets of the network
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

// ---- one connection ---------------------------------------------------------------------------------------

// An accepted connection's socket. The runtime takes every descriptor it did not open itself for one that
// may have copies, and so takes it out of its readiness set with a system call of its own before the close.
// An accepted descriptor has none: its close takes it out, and the call is spared on every connection.
class ConnectionSocket : public Socket {
public:
    explicit ConnectionSocket(Socket&& s) : Socket(std::move(s)) {
#if !defined(BOOST_ASIO_HAS_IOCP)
        impl_.get_implementation().state_ &= static_cast<net::detail::socket_ops::state_type>(
            ~net::detail::socket_ops::possible_dup);
#endif
    }
};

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

// A declared length of 4097 or more ("+" allowed, no 64-bit overflow): the body is not read at all.
bool declared_too_large(std::string_view v) {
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

// Reads one request into the route as it comes: the request line and the headers the gate decides on
// (every other header is parsed and passed over, never kept), then, once asked, the body. The parser's
// own rules (the request syntax, the length and chunked framing, the limits) are Beast's.
class RequestReader final : public http::basic_parser<true> {
public:
    explicit RequestReader(RouteRequest& route) : route_(route) {}
    int version = 0;
    bool repeated = false;  // a header the gate decides on came more than once
    bool tooLarge = false;  // the declared length is over the body's limit

private:
    void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int v,
                         beast::error_code&) override {
        route_.method.assign(method.data(), method.size());
        route_.target = path_of(std::string_view(target.data(), target.size()));
        version = v;
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
    void on_field_impl(http::field field, beast::string_view name, beast::string_view value, beast::error_code&) override {
        // The parser names the fields it knows: those are told apart by that, without comparing texts.
        static const std::array<http::field, std::size(kDecisionHeaders)> known = [] {
            std::array<http::field, std::size(kDecisionHeaders)> out{};
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = http::string_to_field(beast::string_view(kDecisionHeaders[i].name.data(), kDecisionHeaders[i].name.size()));
            return out;
        }();
        for (std::size_t i = 0; i < std::size(kDecisionHeaders); ++i) {
            const DecisionHeader& h = kDecisionHeaders[i];
            if (field != http::field::unknown || known[i] != http::field::unknown) {
                if (field != known[i]) continue;
            } else if (!beast::iequals(name, beast::string_view(h.name.data(), h.name.size()))) {
                continue;
            }
            const unsigned bit = 1u << i;
            if (seen_ & bit) repeated = true;
            seen_ |= bit;
            const std::string_view v(value.data(), value.size());
            // The first copy is the one kept; a repeated one refuses the request anyway.
            if (repeated || !printable_header(v)) return;
            if (h.field)
                (route_.*h.field).emplace(v);
            else
                tooLarge = declared_too_large(v);
            return;
        }
    }
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
    std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
        route_.body.append(body.data(), body.size());
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code& ec) override {
        return on_body_impl(body, ec);
    }
    void on_finish_impl(beast::error_code&) override {}

    RouteRequest& route_;
    unsigned seen_ = 0;
};

// One accepted connection: one request, one answer, then closed; 10 s for the head, 30 s for everything.
// What has come is parsed as it comes, and a request the router can answer at once is answered on the
// spot. One clock timer bounds the connection from its first read (for its request, for the blocking pool,
// or for its peer to take the answer): due at the head's limit, moved on to the whole limit once the head
// is in.
struct Connection : std::enable_shared_from_this<Connection> {
    RemoteUnit* unit;
    ServerRuntime* rt;
    ConnectionSocket socket;
    IpAddress peer;
    std::shared_ptr<Permits> permits;
    std::shared_ptr<Permit> permit;
    RouteRequest route;
    RequestReader reader{route};
    // What came and is not parsed yet, once a read did not bring the whole request.
    beast::flat_buffer kept{kHeadBuffer};
    bool head_in = false;
    bool body_wanted = false;
    bool head_only = false;
    bool unread = false;  // bytes of the peer's are left unread at the close
    std::optional<platform::MonoTime> started;
    // The clock timer of the limit set, or 0. It holds the connection and the runtime only weakly, so the
    // runtime keeps no entry for it: two locks and two allocations fewer on every connection.
    platform::TimerId limit = 0;
    bool whole = false;              // the limit set is the whole connection's
    std::uint64_t limit_serial = 0;  // tells a limit that fired from one that replaced it meanwhile
    std::string head;
    std::string owned;      // the body when the reply owns it
    std::string_view body;  // owned, or one the unit keeps
    std::size_t sent = 0;

    Connection(RemoteUnit* u, ServerRuntime* r, Socket s, IpAddress p, std::shared_ptr<Permits> ps)
        : unit(u), rt(r), socket(std::move(s)), peer(p), permits(std::move(ps)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // A connection let go without its close (the runtime going) leaves no timer behind.
    ~Connection() { cancel_limit(); }

    void cancel_limit() {
        if (limit) (void)platform::cancel_timer(std::exchange(limit, 0));
    }

    // Takes a permit and starts; without one the connection is closed without a word, or waits for an
    // answer going out that may free one.
    void ask_permit() {
        std::weak_ptr<Connection> weak = shared_from_this();
        auto close_it = [weak] {
            if (auto c = weak.lock()) net::post(c->socket.get_executor(), [c] { c->close(); });
        };
        auto retry = [self = shared_from_this()] { net::post(self->socket.get_executor(), [self] { self->ask_permit(); }); };
        switch (take_permit(permits, canonical_address(peer), std::move(close_it), std::move(retry), permit)) {
            case PermitAnswer::granted: return start();
            case PermitAnswer::waiting: return;
            case PermitAnswer::refused: break;
        }
        beast::error_code ignored;
        socket.close(ignored);
    }

    void close() {
        cancel_limit();
        if (permit) {
            permit->release();
            permit.reset();
        }
        beast::error_code ignored;
        socket.close(ignored);
    }

    void start() {
        reader.header_limit(kHeadBuffer);
        beast::error_code ec;
        socket.non_blocking(true, ec);
        if (ec) return close();
        read();
    }

    // Reads what has come, parsing as it goes; the request goes to the router once it is whole (or refused),
    // otherwise the connection waits for more. The read is the runtime's: it tries the socket at once and,
    // finding nothing, waits on the interest registered at the accept. A read of our own before it, which
    // mostly finds nothing on a new connection, then a wait for readiness, which registers the interest anew,
    // cost two system calls more.
    void read() {
        // The head must fit in the buffer.
        if (kept.size() >= kept.max_size()) return bare(http::status::request_header_fields_too_large);
        set_limit_for_waiting();
        const std::size_t room = kept.max_size() - kept.size();
        const std::size_t free = kept.capacity() - kept.size();
        socket.async_read_some(kept.prepare(std::min(room, std::max(kFirstRead, free))),
                               [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_read(ec, n); });
    }

    void on_read(beast::error_code ec, std::size_t n) {
        if (ec == net::error::operation_aborted || !socket.is_open()) return close();
        if (ec) return read_ended();
        kept.commit(n);
        const std::string_view data(static_cast<const char*>(kept.data().data()), kept.size());
        std::size_t used = 0;
        if (parse(data, used)) {
            unread = !reader.is_done() || used < data.size();
            return;
        }
        kept.consume(used);
        read();
    }

    // Parses `data`; `used` is what of it was taken. True once the connection is dealt with (answered,
    // handed to the router or closed), false while more is to come.
    bool parse(std::string_view data, std::size_t& used) {
        beast::error_code ec;
        if (!head_in) {
            // Without the eager option the parser stops at the end of the head.
            used = reader.put(net::buffer(data.data(), data.size()), ec);
            if (ec == http::error::need_more) return false;
            if (ec) {
                head_failed(ec, data);
                return true;
            }
            head_in = true;
            if (!head_read()) return true;
            if (!body_wanted) {
                run_route();
                return true;
            }
            reader.body_limit(kMaxBody);
            reader.eager(true);
            data.remove_prefix(used);
        }
        used += reader.put(net::buffer(data.data(), data.size()), ec);
        if (ec == http::error::need_more || (!ec && !reader.is_done())) return false;
        if (ec) body_failed();
        run_route();
        return true;
    }

    // The head is in: the route's request line, peer and decision headers. False when that answered or
    // closed the connection; else body_wanted tells whether the body is read first.
    bool head_read() {
        // The HTTP/2 preface, or any other protocol version, gets no answer.
        if (reader.version != 10 && reader.version != 11) {
            close();
            return false;
        }
        route.peer = peer;
        route.unit = unit;
        head_only = route.method == "HEAD";
        if (reader.repeated) {
            answer(json_error_response(400, "badRequest"));
            return false;
        }
        if (reader.tooLarge)
            route.bodyTooLarge = true;
        else
            body_wanted = route.method == "POST" && !reader.is_done();
        return true;
    }

    void head_failed(beast::error_code ec, std::string_view seen) {
        if (ec == http::error::header_limit) return bare(http::status::request_header_fields_too_large);
        // The HTTP/2 connection preface gets no answer.
        if (seen.starts_with("PRI * HTTP/2.0")) return close();
        bare(http::status::bad_request);
    }

    // A body over the limit, or one that cannot be read: the router is told, and answers on API paths.
    void body_failed() {
        route.bodyTooLarge = true;
        route.body.clear();
    }

    // The peer closed, or the connection failed, before the request was whole.
    void read_ended() {
        if (!body_wanted) return close();
        body_failed();
        unread = true;
        run_route();
    }

    // The head's limit while the head is coming; from then on the whole connection's.
    void set_limit_for_waiting() {
        if (head_in)
            whole_limit();
        else if (!limit)
            set_limit(kHeadTime, false);
    }

    // Once `d` has passed since the connection started, on its thread and in place of the limit set before:
    // the whole connection's limit closes it, the head's calls on_head_limit.
    void set_limit(std::chrono::nanoseconds d, bool is_whole) {
        cancel_limit();
        const platform::MonoTime now = platform::mono_now();
        if (!started) started = now;
        const auto left = std::max<std::chrono::nanoseconds>(*started + d - now, std::chrono::nanoseconds::zero());
        const std::uint64_t serial = ++limit_serial;
        whole = is_whole;
        std::weak_ptr<ServerRuntime> alive = rt->weak_from_this();
        std::weak_ptr<Connection> weak = weak_from_this();
        limit = platform::start_timer(left, std::chrono::nanoseconds::zero(), [alive, weak, serial] {
            // Neither is kept alive by the timer: a connection nothing else holds is gone, and its limit with it.
            auto runtime = alive.lock();
            if (!runtime) return;
            auto self = weak.lock();
            if (!self) return;
            net::post(self->socket.get_executor(), [self, serial] {
                if (self->limit_serial != serial) return;
                self->limit = 0;  // fired: nothing to cancel
                if (self->whole)
                    self->close();
                else
                    self->on_head_limit();
            });
        });
    }

    // The head's time is up: closed when the head has not come, else given the rest of its 30 s.
    void on_head_limit() {
        if (!head_in) return close();
        if (socket.is_open()) whole_limit();
    }

    // From now on only the connection's 30 s bound it.
    void whole_limit() {
        if (!whole) set_limit(kConnectionTime, true);
    }

    // What the router can answer without waiting (the pages held in memory, the refusals, a phone's state
    // while nothing it reads is locked elsewhere) is answered at once: two hand-offs between threads cost
    // several times what such an answer does. The rest runs on the blocking pool, and the answer comes back
    // on the connection's thread.
    void run_route() {
        if (!permit) return close();
        std::optional<RouteReply> at_once;
        try {
            at_once = route_request_at_once(route);
        } catch (...) {
            at_once = json_error_response(500, "internal");
        }
        if (at_once) return answer(std::move(*at_once));
        whole_limit();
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
        const std::string_view text = reply_text(reply);
        head = answer_head(reply, text.size());
        if (head_only) {
            body = {};
        } else if (reply.kept) {
            body = text;
        } else {
            owned = std::move(reply.body);
            body = owned;
        }
        send();
    }

    // The HTTP layer's own answers to a request it cannot take: none of the fixed headers.
    void bare(http::status status) {
        head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", static_cast<unsigned>(status),
                           std::string_view(http::obsolete_reason(status)));
        body = {};
        unread = true;
        send();
    }

    // Hands the answer to the system as far as it takes it; the permit goes back once all of it went, and
    // the connection closes. What does not fit goes when the peer has read some.
    void send() {
        bool failed = false;
        const auto push = [&] {
            const std::size_t total = head.size() + body.size();
            std::array<net::const_buffer, 2> out;
            if (sent < head.size())
                out = {net::buffer(head) + sent, net::buffer(body.data(), body.size())};
            else
                out = {net::buffer(body.data(), body.size()) + (sent - head.size()), net::const_buffer()};
            beast::error_code ec;
            sent += socket.write_some(out, ec);
            if (ec && ec != net::error::would_block && ec != net::error::try_again) failed = true;
            return !failed && sent == total;
        };
        const bool all = permit ? permit->send_last(push) : push();
        if (all) return finish();
        if (failed) return close();
        // The rest goes in pieces as the peer reads: each is sent at once.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        whole_limit();
        socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
            if (ec || !self->socket.is_open()) return self->close();
            self->send();
        });
    }

    void finish() {
        // With bytes of the peer's left unread the system resets the connection at the close: the end of
        // the answer is announced first.
        if (unread) {
            beast::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_send, ignored);
        }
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
    // The peer of the connection being accepted, as the accept gives it.
    tcp::endpoint peer;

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
        acceptor.async_accept(ctx.get_executor(), peer,
                              [self](beast::error_code ec, Socket socket) { self->on_accept(ec, std::move(socket)); });
    }

    void on_accept(beast::error_code ec, Socket socket) {
        if (ec == net::error::operation_aborted) return next();
        platform::AcceptedConnection accepted;
        if (!ec) {
            accepted = platform::check_accepted(to_net(peer.address()));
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
        // Peers outside the private ranges and connections beyond the permits are closed without a word.
        const IpAddress seen = to_ip(accepted.peer);
        if (is_private_address(seen))
            std::make_shared<Connection>(unit, rt, std::move(socket), seen, permits)->ask_permit();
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
    if (!unit.runtime) {
        auto rt = std::make_shared<ServerRuntime>(unit.spawn_runtime_thread);
        // Weak: the callback may run on the stopping thread while the runtime goes.
        rt->on_group_stop.emplace(store::detached_stop_token(unit.threads), [weak = std::weak_ptr<ServerRuntime>(rt)] {
            if (auto runtime = weak.lock()) runtime->stop();
        });
        unit.runtime = std::move(rt);
    }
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
