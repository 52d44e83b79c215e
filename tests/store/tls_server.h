// Local HTTPS and proxy servers for the HTTP client tests: a small HTTPS/1.1 server on 127.0.0.1 answering
// through a handler, and a plain CONNECT proxy. The certificates come from support/test_pki.h; the
// scripted fake of support/http_fake.h grows out of the same server.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_pki.h"

namespace corvane::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Reads a request head and its body (by Content-Length) from a stream; empty on a closed stream.
template <class Stream>
std::string read_http_request(Stream& stream) {
    std::string data;
    char buf[4096];
    boost::system::error_code ec;
    std::size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const std::size_t n = stream.read_some(net::buffer(buf), ec);
        if (ec) return data;
        data.append(buf, n);
    }
    std::size_t length = 0;
    std::string lower = data.substr(0, head_end);
    for (auto& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        length = std::stoul(lower.substr(at + 17));
    }
    while (data.size() < head_end + 4 + length) {
        const std::size_t n = stream.read_some(net::buffer(buf), ec);
        if (ec) break;
        data.append(buf, n);
    }
    return data;
}

// An HTTPS/1.1 server on 127.0.0.1 answering every request through `handler` (the raw request text in,
// the raw answer out; nullopt: say nothing and wait until the client goes away). One connection at a time
// is enough for these tests, but each runs on its own thread so that a silent one blocks nothing.
class TlsServer {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& request)>;

    TlsServer(const TestPki& pki, Handler handler)
        : ssl_(net::ssl::context::tls_server),
          acceptor_(io_, tcp::endpoint(net::ip::address_v4::loopback(), 0)),
          handler_(std::move(handler)) {
        ssl_.use_certificate_chain(net::buffer(pki.server_cert_pem));
        ssl_.use_private_key(net::buffer(pki.server_key_pem), net::ssl::context::pem);
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { run(); });
    }
    ~TlsServer() {
        stopping_ = true;
        boost::system::error_code ec;
        tcp::socket wake(io_);
        wake.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_), ec);
        thread_.join();
        for (auto& t : connections_)
            t.join();
    }

    unsigned short port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int connections() const { return accepted_; }

private:
    void run() {
        for (;;) {
            tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (stopping_) return;
            if (ec) continue;
            ++accepted_;
            connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }
    void serve(tcp::socket socket) {
        net::ssl::stream<tcp::socket> stream(std::move(socket), ssl_);
        boost::system::error_code ec;
        stream.handshake(net::ssl::stream_base::server, ec);
        if (ec) return;
        const std::string request = read_http_request(stream);
        if (request.empty()) return;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        std::optional<std::string> answer = handler_(request);
        if (!answer) {
            char buf[256];
            while (!ec)
                stream.read_some(net::buffer(buf), ec);  // until the client gives up
            return;
        }
        net::write(stream, net::buffer(*answer), ec);
        stream.shutdown(ec);
    }

    net::io_context io_;
    net::ssl::context ssl_;
    tcp::acceptor acceptor_;
    Handler handler_;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

// A plain HTTP CONNECT proxy on 127.0.0.1 that records each CONNECT target and tunnels every one of them
// to 127.0.0.1:`upstream_port`.
class ConnectProxy {
public:
    explicit ConnectProxy(unsigned short upstream_port)
        : acceptor_(io_, tcp::endpoint(net::ip::address_v4::loopback(), 0)), upstream_(upstream_port) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { run(); });
    }
    ~ConnectProxy() {
        stopping_ = true;
        boost::system::error_code ec;
        tcp::socket wake(io_);
        wake.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_), ec);
        thread_.join();
        for (auto& t : tunnels_)
            t.join();
    }
    unsigned short port() const { return port_; }
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    void run() {
        for (;;) {
            auto client = std::make_shared<tcp::socket>(io_);
            boost::system::error_code ec;
            acceptor_.accept(*client, ec);
            if (stopping_) return;
            if (ec) continue;
            const std::string head = read_http_request(*client);
            if (!head.starts_with("CONNECT ")) continue;
            const auto end = head.find(' ', 8);
            {
                std::lock_guard lock(mutex_);
                targets_.push_back(head.substr(8, end - 8));
            }
            auto server = std::make_shared<tcp::socket>(io_);
            server->connect(tcp::endpoint(net::ip::address_v4::loopback(), upstream_), ec);
            if (ec) continue;
            net::write(*client, net::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
            tunnels_.emplace_back([client, server] { pump(*client, *server); });
            tunnels_.emplace_back([client, server] { pump(*server, *client); });
        }
    }
    static void pump(tcp::socket& from, tcp::socket& to) {
        char buf[8192];
        boost::system::error_code ec;
        for (;;) {
            const std::size_t n = from.read_some(net::buffer(buf), ec);
            if (ec) break;
            net::write(to, net::buffer(buf, n), ec);
            if (ec) break;
        }
        to.shutdown(tcp::socket::shutdown_both, ec);
        from.shutdown(tcp::socket::shutdown_both, ec);
    }

    net::io_context io_;
    tcp::acceptor acceptor_;
    unsigned short upstream_;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::thread> tunnels_;
    std::thread thread_;
};

}  // namespace corvane::test
