/*
 * Runs a blocking loopback HTTP or HTTPS server for tests. One thread accepts connections and
 * starts a thread for each; that thread reads one request, records it, picks an answer from the
 * test's handler or its route table, writes the answer piece by piece with its stalls, and closes.
 * Routes, handler, open gates and recorded requests share one mutex, so a test can change them
 * while connections are served. The destructor sets the stop flag, wakes the accept and any stall,
 * shuts every socket down and joins all threads. Routes and recorded requests also convert to and
 * from JSON.
 */
#include "support/http_fake.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace corvane::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Strings of different lengths never match. The cast to unsigned char keeps std::tolower defined
// for bytes above 127.
bool same_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The request's head and body (by Content-Length, or chunked); nullopt on a closed stream.
template <class Stream>
std::optional<FakeRequest> read_request(Stream& stream) {
    std::string data;
    char buf[8192];
    boost::system::error_code ec;
    std::size_t head_end = std::string::npos;
    // Reads until the blank line that ends the head. Bytes read past it stay in data and become
    // the start of the body. A stream that closes before the head ends yields nullopt.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const std::size_t n = stream.read_some(net::buffer(buf), ec);
        if (ec) return std::nullopt;
        data.append(buf, n);
    }
    FakeRequest r;
    const std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    // A request line without two spaces, such as one with no version, is not taken as a request.
    if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
    r.method = first.substr(0, sp1);
    r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    // For the target /a/b?x=1 the path is /a/b. A target without '?' is kept whole.
    r.path = r.target.substr(0, r.target.find('?'));
    // Each pass takes the line after the previous CRLF. The last header line has no CRLF inside
    // head, so line_end turns npos and the loop ends. Lines without a colon are skipped, and only
    // leading blanks are trimmed from a value.
    while (line_end != std::string::npos && line_end < head.size()) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos
                                                                                    : line_end - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(0, 1);
        r.headers.emplace_back(line.substr(0, colon), value);
    }
    std::string rest = data.substr(head_end + 4);
    // Appends one more read to rest. It returns false once the stream closes or fails, and the
    // body then stays as far as it got.
    auto more = [&]() {
        const std::size_t n = stream.read_some(net::buffer(buf), ec);
        if (ec) return false;
        rest.append(buf, n);
        return true;
    };
    // Chunked takes precedence over Content-Length. For rest 4 CRLF Wiki CRLF 0 CRLF CRLF: at 0
    // the size line ends at 1 and the size is 4, so 9 bytes are needed and Wiki is appended. At 9
    // the size is 0, and the loop stops once 14 bytes are there.
    if (const auto te = r.header("transfer-encoding"); te && same_ascii(*te, "chunked")) {
        std::size_t at = 0;
        for (;;) {
            std::size_t eol;
            while ((eol = rest.find("\r\n", at)) == std::string::npos)
                if (!more()) return r;
            // std::stoul reads the size as hex and stops at the first non-hex character. It throws
            // when the line starts with none.
            const std::size_t size = std::stoul(rest.substr(at, eol - at), nullptr, 16);
            while (rest.size() < eol + 2 + size + 2)
                if (!more()) return r;
            if (size == 0) break;
            r.body += rest.substr(eol + 2, size);
            at = eol + 2 + size + 2;
        }
    } else if (const auto cl = r.header("content-length")) {
        // A stream that closes early leaves a shorter body, and substr clamps to what arrived.
        const std::size_t length = std::stoul(*cl);
        while (rest.size() < length)
            if (!more()) break;
        r.body = rest.substr(0, length);
    }
    return r;
}

}  // namespace

// Linear search, so the first of duplicate headers wins.
std::optional<std::string> FakeRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (same_ascii(n, name)) return v;
    return std::nullopt;
}

// Shared by the accept thread, every connection thread and the test's calls. The members from
// mutex on are touched only under it. stopping is atomic so the blocking loops can read it without
// the lock.
struct HttpFake::Impl {
    Options options;
    TestPki pki;
    net::io_context io;
    net::ssl::context ssl{net::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    std::condition_variable gates_changed;
    std::map<std::string, FakeRoute> routes;  // "METHOD path" or " path"
    Handler handler;
    std::set<std::string> open_gates;
    std::vector<FakeRequest> requests;
    std::vector<std::shared_ptr<tcp::socket>> sockets;  // shut down at the end, so no thread waits on
    std::vector<std::thread> connections;
    std::thread thread;

    // The stop flag is checked after accept returns, because the destructor ends the wait by
    // connecting to the port. That wake connection is dropped without a thread. Accept errors are
    // simply retried.
    void run() {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code ec;
            acceptor.accept(*socket, ec);
            if (stopping) return;
            if (ec) continue;
            std::lock_guard lock(mutex);
            sockets.push_back(socket);
            // The thread holds its own shared_ptr to the socket. The copy in sockets lets the
            // destructor shut it down.
            connections.emplace_back([this, socket] { serve(socket); });
        }
    }

    // The handler is copied under the lock and called outside it, so a handler may call route or
    // open_gate without deadlocking on the non-recursive mutex. When it answers nullopt, the route
    // for the exact method is tried first, then the one set with an empty method, whose key starts
    // with a space.
    std::optional<FakeRoute> pick(const FakeRequest& r) {
        Handler h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        if (h) {
            if (auto answer = h(r)) return answer;
        }
        std::lock_guard lock(mutex);
        if (auto it = routes.find(r.method + " " + r.path); it != routes.end()) return it->second;
        if (auto it = routes.find(" " + r.path); it != routes.end()) return it->second;
        return std::nullopt;
    }

    // Waits for a stall; false when the fake is stopping.
    bool stall(const FakeStall& s) {
        // A gate takes precedence over ms when both are set. A gate stays in open_gates until
        // close_gate, so later stalls on it pass at once. A timed wait ends early only on
        // stopping, since the notify from open_gate fails its predicate.
        std::unique_lock lock(mutex);
        if (!s.gate.empty()) {
            gates_changed.wait(lock, [&] { return stopping || open_gates.contains(s.gate); });
        } else if (s.ms > 0) {
            gates_changed.wait_for(lock, std::chrono::milliseconds(s.ms), [&] { return stopping.load(); });
        }
        return !stopping;
    }

    template <class Stream>
    void answer(Stream& stream, const FakeRoute& route) {
        boost::system::error_code ec;
        // Connection: close, because each connection carries exactly one exchange and serve shuts
        // the socket after it.
        std::string head = "HTTP/1.1 " + std::to_string(route.status) + " Fake\r\nConnection: close\r\n";
        for (const auto& [name, value] : route.headers)
            head += name + ": " + value + "\r\n";
        if (route.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
            // A chunked answer may also announce a length, so clients can be tested with both
            // headers.
            if (route.content_length) head += "Content-Length: " + std::to_string(*route.content_length) + "\r\n";
        } else {
            // Without content_length the real size is announced. A larger announced number,
            // followed by the close, makes a truncated transfer.
            head += "Content-Length: " + std::to_string(route.content_length.value_or(route.body.size())) + "\r\n";
        }
        head += "\r\n";
        net::write(stream, net::buffer(head), ec);
        if (ec) return;
        // The body in pieces that end at each stall (and at each chunk's end when chunked).
        std::vector<FakeStall> stalls = route.stalls;
        std::sort(stalls.begin(), stalls.end(), [](const FakeStall& a, const FakeStall& b) { return a.at < b.at; });
        std::size_t at = 0;
        std::size_t next_stall = 0;
        // Example: a 10-byte chunked body with chunk_size 3 and one stall at 4 goes out as pieces
        // 0-3 and 3-4, then the stall, then 4-7 and 7-10. A stall at the body's size runs after
        // the last piece and before the terminator. A stall past the body's size never runs.
        while (at < route.body.size() || next_stall < stalls.size()) {
            while (next_stall < stalls.size() && stalls[next_stall].at <= at) {
                // A stall cut short by the destructor ends the answer at once, with no terminating
                // chunk.
                if (!stall(stalls[next_stall++])) return;
            }
            if (at >= route.body.size()) break;
            std::size_t end = route.body.size();
            if (next_stall < stalls.size()) end = std::min(end, std::max(stalls[next_stall].at, at + 1));
            if (route.chunked && route.chunk_size > 0) end = std::min(end, at + route.chunk_size);
            const std::string_view piece(route.body.data() + at, end - at);
            if (route.chunked) {
                char size[32];
                // Chunk sizes are written in hex, as the chunked coding requires.
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                net::write(stream, net::buffer(std::string(size)), ec);
                if (!ec) net::write(stream, net::buffer(piece.data(), piece.size()), ec);
                if (!ec) net::write(stream, net::buffer("\r\n", 2), ec);
            } else {
                net::write(stream, net::buffer(piece.data(), piece.size()), ec);
            }
            if (ec) return;
            at = end;
        }
        if (route.chunked) net::write(stream, net::buffer("0\r\n\r\n", 5), ec);
    }

    template <class Stream>
    void exchange(Stream& stream) {
        auto request = read_request(stream);
        if (!request) return;
        {
            std::lock_guard lock(mutex);
            // Recorded before the answer is chosen, so a test also sees requests that get a silent
            // or 404 answer.
            requests.push_back(*request);
        }
        std::optional<FakeRoute> route = pick(*request);
        if (!route) {
            route = FakeRoute{};
            route->status = 404;
            route->body = "no route";
        }
        // A silent route reads until the client closes or the destructor shuts the socket down,
        // which makes the read fail.
        if (route->silent) {
            char buf[256];
            boost::system::error_code ec;
            while (!ec && !stopping)
                stream.read_some(net::buffer(buf), ec);  // until the client gives up
            return;
        }
        answer(stream, *route);
    }

    void serve(std::shared_ptr<tcp::socket> socket) {
        boost::system::error_code ec;
        if (options.tls) {
            // The TLS stream borrows the socket by reference, and the shared_ptr keeps the socket
            // alive longer than the stream. A failed handshake records no request.
            net::ssl::stream<tcp::socket&> stream(*socket, ssl);
            stream.handshake(net::ssl::stream_base::server, ec);
            if (ec) return;
            exchange(stream);
            stream.shutdown(ec);
        } else {
            exchange(*socket);
            socket->shutdown(tcp::socket::shutdown_both, ec);
        }
    }
};

HttpFake::HttpFake() : HttpFake(Options{}) {}

// The fake listens before the accept thread starts, so the port is valid and connections queue as
// soon as the constructor returns.
HttpFake::HttpFake(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& i = *impl_;
    i.options = std::move(options);
    if (i.options.tls) {
        // The certificate covers options.hosts, so clients check it under those names while they
        // connect to 127.0.0.1.
        i.pki = make_test_pki(i.options.hosts);
        i.ssl.use_certificate_chain(net::buffer(i.pki.server_cert_pem));
        i.ssl.use_private_key(net::buffer(i.pki.server_key_pem), net::ssl::context::pem);
    }
    // Port 0 lets the system pick a free port, which is read back below, so fakes in parallel
    // tests do not collide.
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), 0);
    i.acceptor.open(endpoint.protocol());
    i.acceptor.bind(endpoint);
    i.acceptor.listen();
    i.port = i.acceptor.local_endpoint().port();
    // The lambda keeps a reference to Impl, which stays at one heap address for the fake's whole
    // life.
    i.thread = std::thread([&i] { i.run(); });
}

HttpFake::~HttpFake() {
    Impl& i = *impl_;
    {
        std::lock_guard lock(i.mutex);
        // Set under the mutex, so a thread that has checked its wait predicate but is not yet
        // asleep cannot miss the notify.
        i.stopping = true;
    }
    i.gates_changed.notify_all();
    boost::system::error_code ec;
    tcp::socket wake(i.io);
    // Unblocks accept, and run then sees stopping and returns. A failed connect is ignored.
    wake.connect(tcp::endpoint(net::ip::address_v4::loopback(), i.port), ec);
    // Joined before the sockets are shut down, so no new connection thread can be added
    // afterwards.
    i.thread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(i.mutex);
        // Shutting the sockets down fails any read a connection may be blocked in, such as a
        // silent route's read or a request still arriving.
        for (auto& s : i.sockets)
            s->shutdown(tcp::socket::shutdown_both, ec);
        // Joined outside the lock, because connection threads take the mutex to record requests
        // and to stall.
        connections.swap(i.connections);
    }
    for (auto& t : connections)
        t.join();
}

std::uint16_t HttpFake::port() const { return impl_->port; }
bool HttpFake::tls() const { return impl_->options.tls; }
const std::string& HttpFake::ca_pem() const { return impl_->pki.ca_pem; }
std::string HttpFake::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }

// A second route for the same method and path replaces the first.
void HttpFake::route(std::string path, FakeRoute answer, std::string method) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[method + " " + path] = std::move(answer);
}

void HttpFake::clear_routes() {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.clear();
}

void HttpFake::set_handler(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

void HttpFake::open_gate(const std::string& gate) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->open_gates.insert(gate);
    }
    // Notified after the lock is released. Waiters recheck open_gates under the lock.
    impl_->gates_changed.notify_all();
}

void HttpFake::close_gate(const std::string& gate) {
    std::lock_guard lock(impl_->mutex);
    impl_->open_gates.erase(gate);
}

std::vector<FakeRequest> HttpFake::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

void HttpFake::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

// Each host maps to this fake's address. trustRoots is added only for TLS, where ca_pem holds the
// CA.
json::Value HttpFake::world_patch(const std::vector<std::string>& hosts) const {
    json::Object routes;
    for (const auto& host : hosts)
        routes.emplace_back(host, json::Value(address()));
    json::Object network{{"connectTo", json::Value(std::move(routes))}};
    if (tls()) network.emplace_back("trustRoots", json::Value(ca_pem()));
    return json::Object{{"network", json::Value(std::move(network))}};
}

// Keys may come in any order, because bodyRepeat is applied after the loop. Unknown keys are
// rejected. The first bad key sets error and returns nullopt.
std::optional<FakeRoute> fake_route_from_json(const json::Value& v, std::string& error) {
    auto bad = [&](std::string text) -> std::optional<FakeRoute> {
        error = std::move(text);
        return std::nullopt;
    };
    if (!v.is_object()) return bad("a route must be an object");
    FakeRoute r;
    std::int64_t repeat = 1;
    for (const auto& [key, value] : v.as_object()) {
        // Accepts only non-negative integers, read through as_double.
        auto count = [&](std::int64_t& out) {
            if (!value.is_integer() || value.as_double() < 0) return false;
            out = static_cast<std::int64_t>(value.as_double());
            return true;
        };
        std::int64_t n = 0;
        if (key == "status") {
            if (!count(n) || n < 100 || n > 999) return bad("status must be a number from 100 to 999");
            r.status = static_cast<int>(n);
        } else if (key == "headers") {
            if (!value.is_object()) return bad("headers must be an object");
            for (const auto& [name, text] : value.as_object()) {
                if (!text.is_string()) return bad("each header must be a string");
                r.headers.emplace_back(name, text.as_string());
            }
        } else if (key == "body") {
            if (!value.is_string()) return bad("body must be a string");
            r.body = value.as_string();
        } else if (key == "bodyRepeat") {
            if (!count(repeat)) return bad("bodyRepeat must be a count");
        } else if (key == "contentLength") {
            if (!count(n)) return bad("contentLength must be a count");
            r.content_length = static_cast<std::uint64_t>(n);
        } else if (key == "chunked") {
            if (!value.is_bool()) return bad("chunked must be true or false");
            r.chunked = value.as_bool();
        } else if (key == "chunkSize") {
            if (!count(n)) return bad("chunkSize must be a count");
            r.chunk_size = static_cast<std::size_t>(n);
        } else if (key == "silent") {
            if (!value.is_bool()) return bad("silent must be true or false");
            r.silent = value.as_bool();
        } else if (key == "stalls") {
            if (!value.is_array()) return bad("stalls must be a list");
            for (const json::Value& s : value.as_array()) {
                if (!s.is_object()) return bad("each stall must be an object");
                FakeStall stall;
                // Stall fields of the wrong type are ignored and keep their defaults: offset 0, no
                // time and no gate.
                if (const auto* at = s.find("at"); at && at->is_integer()) stall.at = static_cast<std::size_t>(at->as_double());
                if (const auto* ms = s.find("ms"); ms && ms->is_integer()) stall.ms = static_cast<int>(ms->as_double());
                if (const auto* gate = s.find("gate"); gate && gate->is_string()) stall.gate = gate->as_string();
                r.stalls.push_back(stall);
            }
        } else {
            return bad("unknown route key " + key);
        }
    }
    // Body ab with bodyRepeat 3 becomes ababab, and a bodyRepeat of 0 leaves the body empty.
    if (repeat != 1) {
        std::string body;
        body.reserve(r.body.size() * static_cast<std::size_t>(repeat));
        for (std::int64_t k = 0; k < repeat; ++k)
            body += r.body;
        r.body = std::move(body);
    }
    return r;
}

json::Value fake_request_json(const FakeRequest& request) {
    json::Array headers;
    for (const auto& [name, value] : request.headers)
        headers.push_back(json::Array{json::Value(name), json::Value(value)});
    return json::Object{{"method", json::Value(request.method)},
                        {"target", json::Value(request.target)},
                        {"path", json::Value(request.path)},
                        {"headers", json::Value(std::move(headers))},
                        {"body", json::Value(request.body)}};
}

}  // namespace corvane::test
