// The control endpoint: Boost.Beast on one thread, bound to the loopback address only, every request
// checked for the Host header (against DNS rebinding) and the bearer token before it reaches a route.
#include "platform/sim/pipe_log.h"
#include "platform/sim/control.h"
#include "platform/sim/explorer_desktop.h"
#include "platform/sim/hotkey_table.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/connection_cap.h"
#include "platform/sim/ddc.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"

namespace corvane::platform::sim {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Bodies are read only after the Host and the token have passed: world patches may be large, routes
// read with GET take none.
constexpr std::size_t max_body = 4 * 1024 * 1024;
// header_time bounds the wait for a whole request header and body_time the reading of a body and
// the writing of an answer; linger_time bounds the drain after a refusal, and accept_pause is the
// wait before accepting again after a failed accept.
constexpr auto header_time = std::chrono::seconds(15);
constexpr auto body_time = std::chrono::seconds(30);
constexpr auto linger_time = std::chrono::seconds(2);
constexpr auto accept_pause = std::chrono::milliseconds(100);

// Keys join the method and the path with one space, e.g. "PATCH /world"; register_control_route
// and dispatch both take the mutex, so routes may be added while the server thread serves.
struct Routes {
    std::mutex mutex;
    std::map<std::string, ControlRoute> table;  // "METHOD /path"
};

Routes& routes() {
    static Routes r;
    return r;
}

// Builds {"error":...,"code":...} with both strings escaped by json::write_string, the shape of
// every refusal and failure answered here.
std::string error_body(std::string_view message, std::string_view code) {
    std::string out = "{\"error\":";
    json::write_string(out, message);
    out += ",\"code\":";
    json::write_string(out, code);
    out += '}';
    return out;
}

ControlResponse bad_request(std::string_view message, std::string_view code) {
    return {400, error_body(message, code)};
}

ControlResponse too_large() {
    return {413, error_body("The request body is too large.", "tooLarge")};
}

// Runs on every start_control_endpoint; registering replaces an existing key, so a second start
// still leaves one handler per route.
void add_builtin_routes() {
    register_hotkey_control_routes();
    register_network_control_routes();
    register_pipe_control_routes();
    register_control_route("GET", "/world", [](const ControlRequest&) {
        return ControlResponse{200, json::to_compact(world_to_json())};
    });
    register_control_route("PATCH", "/world", [](const ControlRequest& req) {
        auto patch = json::parse(req.body);
        // JSON that does not parse gives 400 badJson with the parser's message, a patch that
        // patch_world rejects gives 400 badPatch, and success answers with the whole world after
        // the change.
        if (!patch) return bad_request("The patch is not valid JSON: " + patch.error(), "badJson");
        if (auto s = patch_world(*patch); !s) return bad_request(s.error(), "badPatch");
        return ControlResponse{200, json::to_compact(world_to_json())};
    });
    register_control_route("GET", "/ddc", [](const ControlRequest&) {
        return ControlResponse{200, json::to_compact(ddc_record_json())};
    });
    // Shared by GET /clock and POST /clock/advance, so the advance answer carries the same object
    // under "clock".
    auto clock_body = [] {
        std::string out = "{\"mode\":";
        json::write_string(out, clock_mode_word(clock_mode()));
        out += ",\"wall\":";
        json::write_string(out, wall_text(wall_now()));
        out += ",\"uptimeMs\":";
        json::write_u64(out, tick_count_ms());
        out += ",\"pendingTimers\":";
        json::write_u64(out, pending_timers());
        out += ",\"sleepingThreads\":";
        json::write_u64(out, sleeping_threads());
        // Each sleeper's thread and what is left of its sleep, rounded up to whole milliseconds (the unit
        // the clock is advanced by).
        out += ",\"sleepers\":[";
        bool first = true;
        for (const ClockSleeper& sleeper : clock_sleepers()) {
            out += first ? "{\"thread\":" : ",{\"thread\":";
            first = false;
            json::write_string(out, sleeper.thread);
            out += ",\"leftMs\":";
            // Rounding up means a sleeper with 1.2 ms left shows 2, while one with exactly 3 ms
            // left shows 3.
            json::write_u64(out, static_cast<std::uint64_t>(
                                     std::chrono::ceil<std::chrono::milliseconds>(sleeper.left).count()));
            out += '}';
        }
        out += "]}";
        return out;
    };
    register_control_route("GET", "/clock", [clock_body](const ControlRequest&) {
        return ControlResponse{200, clock_body()};
    });
    register_control_route("POST", "/clock/advance", [clock_body](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        const json::Value* ms = doc && doc->is_object() ? doc->find("ms") : nullptr;
        // Refuses a body that is not an object, lacks "ms", or holds a non-integer (1.5, "10") or
        // a negative number; 0 passes and advances by nothing.
        if (!ms || ms->kind() != json::Kind::integer || ms->as_i64() < 0)
            return bad_request("The body must be {\"ms\": N} with N a whole number of milliseconds from 0.",
                               "badAdvance");
        // Checked only after the body is valid, so a bad body gets 400 even when the clock is
        // real.
        if (clock_mode() == ClockMode::real)
            return ControlResponse{409, error_body("The clock is real and cannot be advanced.", "realClock")};
        // The answer is {"fired":N,"clock":{...}}, with the clock state read after the advance.
        std::size_t fired = advance_clock(std::chrono::milliseconds(ms->as_i64()));
        std::string out = "{\"fired\":";
        json::write_u64(out, fired);
        out += ",\"clock\":" + clock_body() + '}';
        return ControlResponse{200, out};
    });
}

// CRYPTO_memcmp takes the same time wherever the bytes first differ; the length check comes first
// because it reads token.size() bytes from both sides.
bool token_matches(std::string_view given, const std::string& token) {
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// What the header alone decides: the Host (named once, this endpoint's) and the token. None when the
// request may go on.
std::optional<ControlResponse> check_header(const http::request<http::string_body>& req,
                                            const std::string& token, const std::string& host) {
    // With two of them, one check could read one and another part the other.
    if (req.count(http::field::host) > 1 || req.count(http::field::origin) > 1 ||
        req.count(http::field::authorization) > 1)
        return ControlResponse{
            400, error_body("The Host, Origin or Authorization header is repeated.", "repeatedHeader")};
    if (req[http::field::host] != host)
        return ControlResponse{403, error_body("The Host header is not allowed.", "badHost")};
    auto auth_field = req[http::field::authorization];
    std::string_view auth(auth_field.data(), auth_field.size());
    constexpr std::string_view bearer = "Bearer ";
    // The scheme must be "Bearer " in that case with one space: "bearer abc" fails the prefix, and
    // "Bearer  abc" leaves " abc" to compare, so both get 401.
    if (auth.substr(0, bearer.size()) != bearer || !token_matches(auth.substr(bearer.size()), token))
        return ControlResponse{401, error_body("The control token is missing or wrong.", "unauthorized")};
    return std::nullopt;
}

// The route is found by method and path with the query cut off, so "/clock?x=1" reaches "GET
// /clock" while the route still gets the full target; the route is copied out so it runs without
// the table's mutex held.
ControlResponse dispatch(const http::request<http::string_body>& req) {
    std::string target(req.target());
    std::string path = target.substr(0, target.find('?'));
    ControlRoute route;
    bool path_known = false;
    {
        auto& r = routes();
        std::lock_guard lock(r.mutex);
        std::string method(req.method_string());
        if (auto it = r.table.find(method + " " + path); it != r.table.end()) route = it->second;
        // Any key with this path under another method turns the answer into 405 instead of 404,
        // e.g. DELETE /world gives 405 because GET /world exists.
        for (const auto& [key, _] : r.table)
            if (key.substr(key.find(' ') + 1) == path) path_known = true;
    }
    if (!route) {
        if (path_known) return {405, error_body("The method is not allowed here.", "badMethod")};
        return {404, error_body("There is no such control route.", "notFound")};
    }
    // An exception from a route becomes a 500 answer; left to escape, it would end ioc.run() on
    // the server thread and with it all serving.
    try {
        return route(ControlRequest{std::string(req.method_string()), target, req.body()});
    } catch (const std::exception& e) {
        return {500, error_body(std::string("Internal error: ") + e.what(), "internal")};
    }
}

struct Server;

// One connection's cycle: read, on_header, on_read when a body follows, answer, on_write, then
// read again on keep-alive or shut and maybe drain. Every async handler holds a shared_ptr to the
// session, so it lives while an operation is pending; the Server keeps only weak_ptrs.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Server* server) : stream_(std::move(socket)), server_(server) {}
    void run() { read(); }
    // Closes a connection that waits for a header, to make room for a new one.
    void drop() {
        wait.drop([this] {
            beast::error_code ignored;
            stream_.socket().close(ignored);
        });
    }

    // read sets waiting_for_header and on_header clears it, so it is true exactly while a header
    // is awaited.
    HeaderWait wait;  // server thread only

private:
    void read();
    void on_header(beast::error_code ec);
    void on_read(beast::error_code ec);
    void answer(ControlResponse out, bool keep_alive);
    void on_write(beast::error_code ec, bool keep_alive);
    // Ends the sending side; the client sees the end of the connection.
    void shut() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
    void drain();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    // Emplaced anew for each request in read, so limits and state never carry over from the
    // previous request.
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    Server* server_;  // outlives the session: it owns the io_context
    char drain_buffer_[4096];
};

struct Server {
    // A concurrency hint of one: only the server thread runs this context, which is why sessions
    // and the accept state need no lock.
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    net::steady_timer accept_timer{ioc};
    bool accept_failing = false;
    std::vector<std::weak_ptr<Session>> sessions;  // oldest first; server thread only
    std::string token;
    std::string host;
    std::string file;
    std::string announcement;  // the control file's text
    std::thread thread;

    // At the cap the oldest connection that waits for a header makes room; false when all are busy.
    bool make_room() { return platform::make_room(sessions, max_control_connections); }

    // A failed accept (out of descriptors, say) pauses the loop briefly; it never ends it.
    void accept() {
        acceptor.async_accept(ioc, [this](beast::error_code ec, tcp::socket s) {
            // Aborted or closed means the endpoint is stopping: no further accept is queued.
            if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
            if (ec) {
                // accept_failing keeps a run of failures to one message; the next successful
                // accept clears it.
                if (!accept_failing)
                    std::fprintf(stderr, "control endpoint: cannot accept a connection: %s; trying again\n",
                                 ec.message().c_str());
                accept_failing = true;
                accept_timer.expires_after(accept_pause);
                accept_timer.async_wait([this](beast::error_code wait_ec) {
                    if (!wait_ec) accept();
                });
                return;
            }
            accept_failing = false;
            // With no room the new connection is closed at once and accepting goes on.
            if (!make_room()) {
                beast::error_code ignored;
                s.close(ignored);
                return accept();
            }
            auto session = std::make_shared<Session>(std::move(s), this);
            // Only a weak_ptr is kept here; the session ends when its last pending handler
            // finishes.
            sessions.push_back(session);
            session->run();
            accept();
        });
    }
};

void Session::read() {
    parser_.emplace();
    // No limit yet: the header is judged first, then the route's limit is set for its body.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    wait.waiting_for_header = true;
    stream_.expires_after(header_time);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void Session::on_header(beast::error_code ec) {
    wait.waiting_for_header = false;
    if (ec == http::error::body_limit) return answer(too_large(), false);
    if (ec) return shut();
    const auto& req = parser_->get();
    // A refused request keeps the connection only when its parse is complete; with a body still
    // unread the connection closes and on_write drains that body.
    if (auto refused = check_header(req, server_->token, server_->host))
        return answer(std::move(*refused), parser_->is_done() && req.keep_alive());
    if (parser_->is_done()) return on_read({});
    // Routes read with GET (and DELETE) take no body.
    const std::size_t cap =
        req.method() == http::verb::get || req.method() == http::verb::delete_ ? 0 : max_body;
    // A declared Content-Length over the cap, say 5 MiB, is refused before any body is read; a
    // body without a length is stopped by body_limit and reaches on_read as that error.
    if (auto length = parser_->content_length(); length && *length > cap) return answer(too_large(), false);
    parser_->body_limit(cap);
    stream_.expires_after(body_time);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void Session::on_read(beast::error_code ec) {
    if (ec == http::error::body_limit) return answer(too_large(), false);
    if (ec) return shut();
    auto req = parser_->release();
    answer(dispatch(req), req.keep_alive());
}

void Session::answer(ControlResponse out, bool keep_alive) {
    // 11 is HTTP/1.1; the route's int status is cast directly to a Beast status.
    response_ = http::response<http::string_body>(static_cast<http::status>(out.status), 11);
    response_.set(http::field::content_type, "application/json");
    // no-store keeps answers to token-bearing requests out of any cache.
    response_.set(http::field::cache_control, "no-store");
    response_.keep_alive(keep_alive);
    response_.body() = std::move(out.body);
    response_.prepare_payload();
    stream_.expires_after(body_time);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                          self->on_write(ec, keep_alive);
                      });
}

void Session::on_write(beast::error_code ec, bool keep_alive) {
    // The next request is read on the same stream with buffer_ kept, so bytes already received for
    // it are not lost.
    if (!ec && keep_alive) return read();
    shut();
    // A body still on its way would reset the connection once closed, and the client might lose the
    // refusal: read it away for a little while first.
    if (!ec && parser_ && !parser_->is_done()) {
        stream_.expires_after(linger_time);
        drain();
    }
}

void Session::drain() {
    stream_.async_read_some(net::buffer(drain_buffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (!ec) self->drain();
                            });
}

// Serializes start, announce and stop, which all read or replace current().
std::mutex& server_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Server>& current() {
    static std::shared_ptr<Server> s;
    return s;
}

// The context is stopped and the thread joined before the Server is released, so no handler runs
// while the Server goes away; the control file goes with it.
void stop_locked() {
    auto& s = current();
    if (!s) return;
    s->ioc.stop();
    if (s->thread.joinable()) s->thread.join();
    ::unlink(s->file.c_str());
    s.reset();
}

// Written under a temporary name with mode 0600 and renamed, so a reader never sees it half-written or
// readable by others.
Status write_control_file(const std::string& path, const std::string& text) {
    // A leftover temporary file is removed first because O_EXCL would make the open fail on it.
    std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("Cannot write the control file " + path + ".");
    // fchmod sets exactly 0600 whatever the umask removed from the mode given to open.
    bool ok =
        ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close is always called and its failure counts too, since a write may only fail at close.
    ok = ::close(fd) == 0 && ok;
    // rename replaces any existing control file in one step.
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return fail("Cannot write the control file " + path + ".");
    }
    return {};
}

}  // namespace

void register_control_route(const std::string& method, const std::string& path, ControlRoute route) {
    auto& r = routes();
    std::lock_guard lock(r.mutex);
    r.table[method + " " + path] = std::move(route);
}

Result<ControlEndpoint> start_control_endpoint() {
    std::lock_guard lock(server_mutex());
    // A running endpoint is stopped first, and the routes are registered again.
    stop_locked();
    add_builtin_routes();
    add_wallpaper_control_routes();
    add_explorer_control_routes();

    // 32 random bytes become a 64-digit lowercase hex token, e.g. byte 0xA7 gives "a7"; getrandom
    // may return fewer bytes or fail with EINTR, so it loops until all are filled.
    unsigned char raw[32];
    for (std::size_t done = 0; done < sizeof raw;) {
        const ssize_t n = ::getrandom(raw + done, sizeof raw - done, 0);
        if (n < 0 && errno != EINTR) return fail("Cannot make a control token.");
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : raw) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }

    auto server = std::make_shared<Server>();
    beast::error_code ec;
    // Port 0 lets the system pick a free port, read back from the acceptor once listening.
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
    server->acceptor.open(endpoint.protocol(), ec);
    if (!ec) server->acceptor.bind(endpoint, ec);
    if (!ec) server->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail("Cannot open the control endpoint: " + ec.message() + ".");
    unsigned short port = server->acceptor.local_endpoint().port();
    // The same text is the Host value check_header demands and the address announced in the
    // control file.
    server->host = "127.0.0.1:" + std::to_string(port);
    server->token = token;
    {
        auto wl = lock_world();
        server->file = world().sandbox + "/control.json";
    }
    server->announcement = "{\"address\":";
    json::write_string(server->announcement, server->host);
    server->announcement += ",\"token\":";
    json::write_string(server->announcement, token);
    server->announcement += ",\"pid\":";
    json::write_u64(server->announcement, static_cast<std::uint64_t>(::getpid()));
    server->announcement += "}";

    // An accept is queued before the thread starts, since ioc.run() returns at once when it has no
    // work.
    server->accept();
    // A raw pointer is safe to capture here: current() owns the Server, and stop_locked joins this
    // thread before releasing it.
    server->thread = std::thread([raw_server = server.get()] {
        try {
            raw_server->ioc.run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Internal error: control endpoint: %s\n", e.what());
        }
    });
    current() = server;
    // The control file is not written yet; announce_control_endpoint writes the announcement built
    // above.
    return ControlEndpoint{server->host, token, server->file};
}

Status announce_control_endpoint() {
    std::lock_guard lock(server_mutex());
    auto& s = current();
    if (!s) return fail("The control endpoint is not running.");
    return write_control_file(s->file, s->announcement);
}

void stop_control_endpoint() {
    std::lock_guard lock(server_mutex());
    stop_locked();
}

}  // namespace corvane::platform::sim
