// A raw HTTP/1.1 client for the stand-in tests: every header is what the test says (Host included), so
// tests can send what a foreign page or another local program would.
#pragma once

#include <boost/asio.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/wait.h"

namespace corvane::test {

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string raw;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Each char is cast to unsigned char before tolower, since passing a negative char value is
// undefined behaviour.
inline std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline unsigned short port_of(const std::string& origin) {
    return static_cast<unsigned short>(std::stoi(origin.substr(origin.rfind(':') + 1)));
}

// Splits raw bytes into status, lower-cased headers and body; the body is everything after the
// first blank line, with no regard to Content-Length.
inline HttpReply parse_reply(const std::string& raw) {
    HttpReply r;
    r.raw = raw;
    auto end = raw.find("\r\n\r\n");
    // With no blank line the reply has status 0 and no headers; raw still holds what came.
    if (end == std::string::npos) return r;
    std::string head = raw.substr(0, end);
    r.body = raw.substr(end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    // In "HTTP/1.1 200 OK" the code takes the three characters at positions 9 to 11, which give
    // 200. A status line shorter than 12 characters leaves the status at 0.
    if (status_line.size() >= 12) r.status = std::stoi(status_line.substr(9, 3));
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        std::string line = head.substr(pos, next - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // Only leading spaces are trimmed; a tab or trailing space stays in the value.
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            // A repeated header keeps its last value, since the map entry is overwritten.
            r.headers[lower(line.substr(0, colon))] = value;
        }
        // At the last line next equals head.size(), so pos goes past the end and the loop stops.
        pos = next + 2;
    }
    return r;
}

// One request on its own connection ("Connection: close"); the answer is read to the end.
inline HttpReply http_call(unsigned short port, const std::string& method, const std::string& target,
                           const Headers& headers, const std::string& body = {}) {
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    socket.connect({net::ip::make_address_v4("127.0.0.1"), port});
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [k, v] : headers)
        text += k + ": " + v + "\r\n";
    // Connection: close and Content-Length are always added after the caller's headers, so the
    // server closes when done and the read below ends there.
    text += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    net::write(socket, net::buffer(text));
    std::string raw;
    boost::system::error_code ec;
    char buf[8192];
    for (;;) {
        // Reads until any error, end of file included. The bytes of the failing read are appended
        // before the loop stops, so the whole answer is kept.
        std::size_t n = socket.read_some(net::buffer(buf), ec);
        raw.append(buf, n);
        if (ec) break;
    }
    return parse_reply(raw);
}

// An open event stream: reads what the server sends, with a deadline.
struct EventStream {
    // Each stream has its own io_context; the socket is only used synchronously, so nothing ever
    // runs it.
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket socket{ioc};
    std::string received;
    // Set once a read fails with anything but would_block, such as the server closing; it is never
    // cleared.
    bool ended = false;

    // Reads until `text` was received (gives true) or the deadline passed or the stream ended.
    bool wait_for(const std::string& text, std::chrono::milliseconds deadline = kWaitLimit) {
        auto until = std::chrono::steady_clock::now() + deadline;
        // Non-blocking reads let the loop check the deadline between reads instead of waiting in
        // read_some.
        socket.non_blocking(true);
        while (received.find(text) == std::string::npos) {
            // The text is checked before end and deadline, so text that arrived together with the
            // close still gives true.
            if (ended || std::chrono::steady_clock::now() > until) return false;
            char buf[4096];
            boost::system::error_code ec;
            std::size_t n = socket.read_some(boost::asio::buffer(buf), ec);
            if (ec == boost::asio::error::would_block) {
                // Nothing to read yet: a 2 ms pause keeps the loop from spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            received.append(buf, n);
            // Bytes read are kept before the error is noted, so received holds everything up to
            // the close.
            if (ec) ended = true;
        }
        return true;
    }
    // Waits until the server closed the stream.
    bool wait_end(std::chrono::milliseconds deadline = kWaitLimit) {
        // Waits for a single NUL byte, so it reads until the stream ends or the deadline passes
        // unless the server sends one; only ended is returned.
        wait_for(std::string(1, '\0'), deadline);
        return ended;
    }
};

inline std::unique_ptr<EventStream> open_stream(unsigned short port, const Headers& headers,
                                                const std::string& body = {}) {
    auto s = std::make_unique<EventStream>();
    s->socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    // Opens an event stream on the server: no Connection: close is sent and nothing is read here,
    // so the caller reads the stream with wait_for.
    std::string text = "POST /ipc/events HTTP/1.1\r\n";
    for (const auto& [k, v] : headers)
        text += k + ": " + v + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    boost::asio::write(s->socket, boost::asio::buffer(text));
    return s;
}

}  // namespace corvane::test
