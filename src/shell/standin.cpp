// The stand-in's server: Boost.Beast on one Asio thread. Every request passes the Host check first;
// commands and streams then need the shell's Origin and a window key, and a command the permission
// check before it reaches the handler.
#include "shell/standin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/connection_cap.h"
#include "platform/process.h"
#include "shell/command_key.h"
#include "shell/stored_pages.h"
#include "store/logging.h"
#include "store/settings_file.h"


namespace corvane::shell {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// The connections are bound to the io_context's own executor: the type-erased default executor cost a
// copy, a move and a destroy through its table on every operation of every request.
using Executor = net::io_context::executor_type;
using Socket = tcp::socket::rebind_executor<Executor>::other;

// Bodies are read only once the header has passed every check it can, and only up to what the route
// needs: a page command's arguments can carry a whole settings document, a stream names a few events.
constexpr std::size_t command_body_cap = store::kSettingsReadCap + 64 * 1024;
constexpr std::size_t events_body_cap = 16 * 1024;
// A client has this long to send a whole header, on a new connection or between requests on a kept one.
constexpr auto header_time = std::chrono::seconds(15);
constexpr auto body_time = std::chrono::seconds(30);
constexpr auto linger_time = std::chrono::seconds(2);
// After a failed accept (out of descriptors, say) the loop waits this long and goes on.
constexpr auto accept_pause = std::chrono::milliseconds(100);
constexpr std::string_view key_header = "X-Tessaly-Key";
constexpr std::string_view window_prefix = "/w/";
constexpr std::string_view invoke_prefix = "/ipc/invoke/";
constexpr std::string_view events_path = "/ipc/events";
constexpr std::string_view open_prefix = "/open/";

// How much of an answer each send may take: all that is left. Asio's own default hands the socket at
// most 64 KB a call, which sent a larger page in two sends, each waking the reader and costing a turn of
// the loop; the kernel takes what its buffer holds and the rest goes when the socket drains.
std::size_t whole_answer(const boost::system::error_code& ec, std::size_t) {
    return ec ? 0 : std::numeric_limits<std::size_t>::max();
}

}  // namespace

// Outside the unnamed namespace: the core below holds them, and the core is seen from other files.
class StandinSession;
struct StandinCore;

namespace {
// Server thread: sees that the connections' timer is due by `deadline`.
void watch_limit(StandinCore* core, platform::MonoTime deadline);
// The time on the clock of the connections' limits.
platform::MonoTime limits_now(const StandinCore* core);
}  // namespace

struct StandinSubscriber {
    std::weak_ptr<StandinSession> session;
    std::string label;
    std::vector<std::string> events;  // empty: every event
};

struct StandinCore {
    StandinOptions options;
    WindowTable windows;
    std::string host;    // "127.0.0.1:PORT"
    std::string origin;  // "http://127.0.0.1:PORT"
    std::string policy;
    std::string policy_field;  // the policy as the head's field, sent from here
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    net::steady_timer accept_timer{ioc};
    bool accept_failing = false;  // server thread only: one log line per run of failures
    std::thread thread;
    std::mutex subscribers_mutex;
    std::vector<StandinSubscriber> subscribers;
    std::once_flag stopped;
    std::weak_ptr<StandinCore> self;  // for answers that arrive from other threads
    std::mutex sessions_mutex;
    std::vector<std::weak_ptr<StandinSession>> sessions;  // oldest first; to close every connection at the stop
    std::mutex tickets_mutex;
    std::map<std::string, std::string> tickets;  // launch ticket -> window label
    WindowRecord main_window;                    // as first opened, for opening it again
    // The connections' time limits: each connection keeps its own deadline, and one clock timer, due at
    // the earliest, closes those whose deadline has passed. A request moves its connection's deadline
    // without touching the timer: arming and cancelling one per request cost more than the answer.
    // Server thread only (and the stop, once the thread has ended).
    bool limit_armed = false;
    platform::MonoTime limit_due{};
    std::uint64_t limit_serial = 0;  // tells the timer that fired from one that replaced it
    platform::TimerId limit_timer = 0;  // on the platform clock
    net::steady_timer limit_steady{ioc};  // on the steady clock
};

namespace {

using Response = http::response<http::string_body>;
// A request's fields are kept in memory its connection holds and takes back whole before the next request
// (StandinSession::read), rather than one allocation each.
using FieldAllocator = std::pmr::polymorphic_allocator<char>;
using Request = http::request<http::string_body, http::basic_fields<FieldAllocator>>;
using RequestParser = http::request_parser<http::string_body, FieldAllocator>;

std::string json_text(std::string_view s) {
    std::string out;
    json::write_string(out, s);
    return out;
}

// Headers every answer carries: nothing is cached, nothing tells other sites where a window was, and no
// other site may embed or sniff a response.
void common_headers(Response& res) {
    res.set(http::field::cache_control, "no-store");
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Cross-Origin-Resource-Policy", "same-origin");
}

Response json_response(http::status status, std::string body) {
    Response res(status, 11);
    common_headers(res);
    res.set(http::field::content_type, "application/json");
    res.body() = std::move(body);
    return res;
}

Response refusal(http::status status, std::string_view text) {
    return json_response(status, json_text(text));
}

// The fields the checks read, each as it stands in the request (empty when absent), with how often Host
// and Origin came. Taken in one pass over the header: a known field by the code the parser gave it, the
// key by its name, compared without regard to case as the header's own lookups do; of a repeated key the
// first counts.
struct CheckFields {
    std::string_view host;
    std::string_view origin;
    std::string_view key;
    int hosts = 0;
    int origins = 0;
};

std::string_view as_view(beast::string_view text) {
    return {text.data(), text.size()};
}

CheckFields check_fields(const Request& fields) {
    CheckFields out;
    bool keyed = false;
    for (const auto& f : fields) {
        switch (f.name()) {
        case http::field::host:
            if (out.hosts++ == 0) out.host = as_view(f.value());
            break;
        case http::field::origin:
            if (out.origins++ == 0) out.origin = as_view(f.value());
            break;
        case http::field::unknown:
            if (!keyed && beast::iequals(f.name_string(), {key_header.data(), key_header.size()})) {
                keyed = true;
                out.key = as_view(f.value());
            }
            break;
        default:
            break;
        }
    }
    return out;
}

// What a GET of a page address is answered with, by the loopback server and by reads in the program
// itself alike: a stored page (the kept bytes), a window's scripts or a refusal (an owned body), or no
// content for a small window's answer that keeps its page.
struct PageGet {
    http::status status = http::status::ok;
    std::string_view type = "application/json";
    bool html = false;  // the policy goes with it
    std::string_view kept;
    std::string owned;
};

PageGet page_refusal(http::status status, std::string_view text) {
    PageGet out;
    out.status = status;
    out.owned = json_text(text);
    return out;
}

PageGet stored_page(const std::string& path) {
    PageAnswer page = resolve_page(path);
    if (!page.file) return page_refusal(http::status::not_found, "No page is stored.");
    auto bytes = stored_file_bytes(*page.file);
    if (!bytes) return page_refusal(http::status::internal_server_error, bytes.error());
    PageGet out;
    out.type = content_type_for(page.file->path);
    out.html = page.is_html;
    out.kept = *bytes;
    return out;
}

// `target` is the address's path and query as sent.
PageGet answer_page_get(StandinCore& core, const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    std::string query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string();
    if (!path.starts_with(window_prefix)) return stored_page(path);

    std::string rest = path.substr(window_prefix.size());
    std::size_t slash = rest.find('/');
    std::string key = percent_decode(rest.substr(0, slash));
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
    auto label = label_for_key(core.windows, key);
    if (!label) return page_refusal(http::status::forbidden, "The window is not open.");
    // The scripts run in this window, as data for its page to act on (it never evaluates text); only
    // the window's own secret address reaches them.
    if (rest == "/.scripts") {
        auto window = find_window(core.windows, *label);
        PageGet out;
        out.owned = "[";
        if (window)
            for (std::size_t i = 0; i < window->scripts.size(); ++i) {
                if (i) out.owned += ',';
                json::write_string(out.owned, window->scripts[i]);
            }
        out.owned += ']';
        return out;
    }
    if (!query.empty()) {
        auto window = find_window(core.windows, *label);
        auto on_answer = answer_handler(core.windows, *label);
        if (window && on_answer && percent_decode(rest) == "/" + window->page && !on_answer(*label, query)) {
            PageGet out;
            out.status = http::status::no_content;
            return out;
        }
    }
    return stored_page(rest);
}

}  // namespace

// A connection's socket whose read can wait for the peer without trying the socket first. The runtime
// tries every read at once and waits for readiness only when nothing was there; on a kept connection whose
// last read emptied the socket and whose answer has just gone out, the peer has not sent its next request
// yet, and that try is a system call that always fails. The readiness the runtime registered at the accept
// is edge-triggered: bytes that come after the emptying read raise an edge the next wait reports, as long
// as the read is queued before the runtime waits again, i.e. from within the emptying read's completion.
template <class Base>
class QuietReadSocket : public Base {
public:
    explicit QuietReadSocket(Base&& socket) : Base(std::move(socket)) {
#if !defined(BOOST_ASIO_HAS_IOCP)
        reactor_ = &boost::asio::use_service<boost::asio::detail::reactor>(this->get_executor().context());
#endif
    }

    // Reads some bytes into `buffer` and calls handler(ec, n, emptied) on the socket's executor. With
    // `skip_try` (only from within the completion of a read that gave emptied) the read waits for
    // readiness at once. `emptied`: the read answered readiness and left the socket empty (it took fewer
    // bytes than it had room for), so a read started before the handler returns may skip its try.
    template <class Handler>
    void read_some(boost::asio::mutable_buffer buffer, bool skip_try, Handler handler) {
#if !defined(BOOST_ASIO_HAS_IOCP)
        namespace detail = boost::asio::detail;
        auto& impl = this->impl_.get_implementation();
        // The runtime sets a socket non-blocking on its first operation; the read below does not.
        if (impl.state_ & (detail::socket_ops::user_set_non_blocking | detail::socket_ops::internal_non_blocking)) {
            auto* op = new ReadOp<Handler>(static_cast<int>(impl.socket_), buffer, std::move(handler));
            op->skip_try = skip_try;
            op->starting = true;
            reactor_->start_op(detail::reactor::read_op, impl.socket_, impl.reactor_data_, op, true, true);
            // One thread runs the connection's context: nothing performs the operation meanwhile.
            op->starting = false;
            return;
        }
#else
        (void)skip_try;
#endif
        this->async_read_some(buffer, [handler = std::move(handler)](boost::system::error_code ec, std::size_t n) mutable {
            handler(ec, n, false);
        });
    }

private:
#if !defined(BOOST_ASIO_HAS_IOCP)
    template <class Handler>
    class ReadOp final : public boost::asio::detail::reactor_op {
    public:
        ReadOp(int fd, boost::asio::mutable_buffer buffer, Handler handler)
            : reactor_op(boost::system::error_code(), &perform, &complete),
              fd_(fd),
              buffer_(buffer),
              handler_(std::move(handler)) {}
        bool starting = false;
        bool skip_try = false;

    private:
        static status perform(reactor_op* base) {
            auto* op = static_cast<ReadOp*>(base);
            if (op->starting && op->skip_try) return not_done;
            op->on_readiness_ = !op->starting;
            return boost::asio::detail::socket_ops::non_blocking_recv1(op->fd_, op->buffer_.data(), op->buffer_.size(), 0,
                                                                      true, op->ec_, op->bytes_transferred_)
                       ? done
                       : not_done;
        }

        // owner is null when the runtime destroys the operation undelivered.
        static void complete(void* owner, boost::asio::detail::operation* base, const boost::system::error_code&,
                             std::size_t) {
            std::unique_ptr<ReadOp> op(static_cast<ReadOp*>(base));
            if (!owner) return;
            Handler handler(std::move(op->handler_));
            const boost::system::error_code ec = op->ec_;
            const std::size_t n = op->bytes_transferred_;
            const bool emptied = !ec && op->on_readiness_ && n < op->buffer_.size();
            op.reset();
            handler(ec, n, emptied);
        }

        int fd_;
        boost::asio::mutable_buffer buffer_;
        Handler handler_;
        bool on_readiness_ = false;
    };

    boost::asio::detail::reactor* reactor_ = nullptr;
#endif
};

class StandinSession : public std::enable_shared_from_this<StandinSession> {
public:
    StandinSession(Socket socket, StandinCore* core) : socket_(std::move(socket)), core_(core) {}

    void start() {
        // Answers are handed to the system at once where it takes them (write_out); reads stay operations.
        beast::error_code ec;
        socket_.non_blocking(true, ec);
        if (ec) return close_connection();
        read(limits_now(core_));
    }

    // Server thread: closes the connection when its time limit has passed; gives the deadline otherwise
    // (none: no limit runs).
    std::optional<platform::MonoTime> check_limit(platform::MonoTime now) {
        if (!deadline_) return std::nullopt;
        if (*deadline_ > now) return deadline_;
        deadline_.reset();
        beast::error_code ignored;
        socket_.close(ignored);
        return std::nullopt;
    }

    // Runs on the server thread: answers the command that is waiting.
    void finish_command(bool ok, std::string body) {
        send_json(ok ? http::status::ok : http::status::bad_request, std::move(body));
    }

    // Runs on the server thread: queues one event of a stream.
    void push_event(std::string text) {
        if (!streaming_ || closed_) return;
        outbox_.push_back(std::move(text));
        if (!writing_) write_next_event();
    }

    void close_stream() {
        if (!streaming_ || closed_) return;
        closed_ = true;
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    // Only once the server thread has ended.
    void close_connection() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    // Closes a connection that waits for a header, to make room for a new one.
    void drop() {
        wait.drop([this] {
            beast::error_code ignored;
            socket_.close(ignored);
        });
    }

    platform::HeaderWait wait;  // server thread only

private:
    // The next request, from `now` on (when the connection opened or its last answer went out).
    void read(platform::MonoTime now) {
        // The last request's fields go first, then the memory they were in.
        parser_.reset();
        field_memory_.release();
        parser_.emplace(std::piecewise_construct, std::make_tuple(),
                        std::make_tuple(FieldAllocator(&field_memory_)));
        // No limit yet: the header is judged first, then the route's limit is set for its body.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        wait.waiting_for_header = true;
        limit(now + header_time);
        // A request that came with the last one is taken on the next turn, not in this call.
        if (buffer_.size() > 0)
            return net::post(socket_.get_executor(), [self = shared_from_this()] { self->take_header(); });
        await_header();
    }

    // The read waits on the interest registered at the accept (a wait for readiness would register it
    // anew, one system call each time). It tries the socket first unless the read before emptied it and
    // the answer went out since without a turn of the loop: the client has not sent its next request.
    void await_header() {
        const bool skip_try = std::exchange(emptied_, false);
        socket_.read_some(buffer_.prepare(beast::read_size(buffer_, 65536)), skip_try,
                          [self = shared_from_this()](beast::error_code ec, std::size_t n, bool emptied) {
                              if (ec) return self->on_header(ec);
                              self->buffer_.commit(n);
                              self->emptied_ = emptied;
                              self->take_header();
                              self->emptied_ = false;
                          });
    }

    // Parses what came; reads on while the header is not whole.
    void take_header() {
        beast::error_code ec;
        const std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec == http::error::need_more) return await_header();
        on_header(ec);
    }

    // Everything the header can decide is decided before a byte of the body is read.
    void on_header(beast::error_code ec) {
        wait.waiting_for_header = false;
        deadline_.reset();
        if (ec == http::error::body_limit) return refuse_unread(too_large());
        if (ec) return shut();
        const auto& req = parser_->get();
        keep_alive_ = req.keep_alive();
        std::size_t cap = 0;
        if (auto refused = check_header(req, cap)) return refuse_unread(std::move(*refused));
        if (parser_->is_done()) return on_read({});
        if (auto length = parser_->content_length(); length && *length > cap)
            return refuse_unread(too_large());
        parser_->body_limit(cap);
        // A small body mostly came in with its header: taken from the buffer at once, without another
        // turn of the loop.
        parser_->eager(true);
        while (!parser_->is_done() && buffer_.size() > 0) {
            beast::error_code put_ec;
            const std::size_t used = parser_->put(buffer_.data(), put_ec);
            buffer_.consume(used);
            if (put_ec == http::error::need_more || (!put_ec && used == 0)) break;
            if (put_ec) return on_read(put_ec);
        }
        if (parser_->is_done()) return on_read({});
        // The window may close while the body comes in: it is looked up again then.
        checked_.reset();
        limit(limits_now(core_) + body_time);
        http::async_read(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    static Response too_large() {
        return refusal(http::status::payload_too_large, "The request body is too large for this address.");
    }

    // A refusal sent before the body was read: the connection cannot carry another request.
    void refuse_unread(Response res) {
        if (!parser_->is_done()) {
            keep_alive_ = false;
            body_unread_ = true;
        }
        send(std::move(res));
    }

    // The checks of Host, Origin, key and permission; on success `cap` is the body size the route takes.
    std::optional<Response> check_header(const Request& req, std::size_t& cap) {
        const CheckFields fields = check_fields(req);
        // With two of them, one check could read one and another part the other.
        if (fields.hosts > 1 || fields.origins > 1)
            return refusal(http::status::bad_request, "The request repeats its Host or Origin header.");
        if (fields.host != core_->host)
            return refusal(http::status::forbidden, "The request does not name this shell's address.");
        const std::string_view target(req.target().data(), req.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        checked_.reset();
        if (!path.starts_with("/ipc/")) {
            if (req.method() != http::verb::get)
                return refusal(http::status::method_not_allowed, "Only GET reads a page.");
            cap = 0;
            return std::nullopt;
        }
        if (req.method() != http::verb::post)
            return refusal(http::status::method_not_allowed,
                           "Commands and event streams are sent with POST.");
        if (fields.origin != core_->origin)
            return refusal(http::status::forbidden, "The request does not come from the shell's pages.");
        auto label = label_for_key(core_->windows, fields.key);
        if (!label)
            return refusal(http::status::forbidden, "The window key is missing or not an open window's.");
        const auto& allowed = core_->options.is_allowed;
        if (path == events_path) {
            if (!allowed || !allowed(*label, listen_operation))
                return refusal(http::status::forbidden,
                               "Command " + std::string(listen_operation) + " not allowed by ACL");
            cap = events_body_cap;
            return std::nullopt;
        }
        if (!path.starts_with(invoke_prefix))
            return refusal(http::status::not_found, "There is no such command address.");
        std::string command = percent_decode(path.substr(invoke_prefix.size()));
        if (!allowed || !allowed(*label, command))
            return refusal(http::status::forbidden, "Command " + command + " not allowed by ACL");
        cap = command_body_cap;
        checked_.emplace(Checked{std::move(*label), std::move(command)});
        return std::nullopt;
    }

    void on_read(beast::error_code ec) {
        deadline_.reset();
        if (ec == http::error::body_limit) return refuse_unread(too_large());
        if (ec) return shut();
        keep_alive_ = parser_->get().keep_alive();
        handle();
    }

    // The head is written out here in one text and goes with the body in one write.
    void send(Response res) {
        res.keep_alive(keep_alive_);
        res.prepare_payload();
        response_ = std::move(res);
        const auto add = [this](beast::string_view text) { head_.append(text.data(), text.size()); };
        head_.clear();
        add("HTTP/1.1 ");
        head_ += std::to_string(response_.result_int());
        add(" ");
        add(response_.reason());
        add("\r\n");
        for (const auto& field : response_) {
            add(field.name_string());
            add(": ");
            add(field.value());
            add("\r\n");
        }
        add("\r\n");
        tail_.clear();
        write_out(response_.body());
    }

    // The answers a page asks for most (a stored file, a command's answer) without building a Response:
    // the same head, field for field and in the same order as send() writes for the Response that
    // common_headers, the content type, the policy (with `policy`), keep_alive and prepare_payload make.
    // The policy's field (3 KB with the script hashes) is made once and sent from where it is kept.
    // `body` must stay valid until the write is done: a kept stored file, or body_ itself.
    void send_body(http::status status, std::string_view type, bool policy, std::string_view body) {
        using namespace std::string_view_literals;
        // The head up to the content type is the same for every answer of a status: most are 200.
        static const std::string ok_start = head_start(http::status::ok);
        if (status == http::status::ok)
            head_.assign(ok_start);
        else
            head_ = head_start(status);
        head_ += type;
        tail_.clear();
        if (!keep_alive_) tail_ += "\r\nConnection: close"sv;
        tail_ += "\r\nContent-Length: "sv;
        char length[24];
        tail_.append(length, std::to_chars(length, length + sizeof length, body.size()).ptr);
        tail_ += "\r\n\r\n"sv;
        write_out(body, policy ? std::string_view(core_->policy_field) : std::string_view());
    }

    // An answer's head from its status line up to the value of its Content-Type.
    static std::string head_start(http::status status) {
        std::string out = "HTTP/1.1 " + std::to_string(static_cast<unsigned>(status)) + ' ';
        const auto reason = http::obsolete_reason(status);
        out.append(reason.data(), reason.size());
        out +=
            "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n"
            "Cross-Origin-Resource-Policy: same-origin\r\nContent-Type: ";
        return out;
    }

    void send_json(http::status status, std::string body) {
        body_ = std::move(body);
        send_body(status, "application/json", false, body_);
    }

    // The head goes out as head_, `field` (a field kept elsewhere, or none) and tail_, then the body.
    void write_out(std::string_view body, std::string_view field = {}) {
        const std::array<net::const_buffer, 4> out{net::buffer(head_), net::buffer(field.data(), field.size()),
                                                   net::buffer(tail_), net::buffer(body.data(), body.size())};
        // Most answers fit in the socket's buffer: handed over here, without an operation and a turn of
        // the loop for its completion. What the system does not take yet goes as the peer reads. The
        // clock is read first: the next request's time counts from the moment the answer went.
        const platform::MonoTime now = limits_now(core_);
        beast::error_code ec;
        const std::size_t sent = socket_.write_some(out, ec);
        if (!ec && sent == net::buffer_size(out)) return written({}, now);
        if (ec && ec != net::error::would_block && ec != net::error::try_again) return written(ec, now);
        beast::buffers_suffix<std::array<net::const_buffer, 4>> rest(out);
        rest.consume(sent);
        limit(now + body_time);
        net::async_write(socket_, rest, whole_answer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->deadline_.reset();
            self->written(ec, limits_now(self->core_));
        });
    }

    void written(beast::error_code ec, platform::MonoTime now) {
        if (!ec && keep_alive_) return read(now);
        shut();
    }

    // The connection is closed once `deadline` has passed, unless its next step clears or moves it.
    void limit(platform::MonoTime deadline) {
        deadline_ = deadline;
        watch_limit(core_, deadline);
    }

    void shut() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        if (!body_unread_) return;
        // A body still on its way would reset the connection once closed, and the client might lose the
        // refusal: read it away for a little while first.
        body_unread_ = false;
        limit(limits_now(core_) + linger_time);
        drain();
    }

    void drain() {
        socket_.async_read_some(net::buffer(peer_buffer_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (!ec) self->drain();
                                });
    }

    // The header passed check_header already; what depends on the window is looked up again, as the
    // window may have closed while the body came in.
    void handle() {
        const Request& request = parser_->get();
        const std::string_view target(request.target().data(), request.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        if (path.starts_with("/ipc/")) return handle_ipc(path);
        if (path.starts_with(open_prefix))
            return redeem_ticket(percent_decode(path.substr(open_prefix.size())));
        PageGet page = answer_page_get(*core_, std::string(target));
        if (page.status == http::status::no_content) {
            Response res(http::status::no_content, 11);
            common_headers(res);
            return send(std::move(res));
        }
        if (page.kept.data() == nullptr) {
            body_ = std::move(page.owned);
            return send_body(page.status, page.type, page.html, body_);
        }
        // The kept bytes live as long as the program: written from where they are, never copied.
        send_body(page.status, page.type, page.html, page.kept);
    }

    // A launch ticket works once: it sends the browser on to the window's own address, so the key never
    // appears on a command line that other local users can read.
    void redeem_ticket(const std::string& ticket) {
        std::optional<std::string> label;
        {
            std::lock_guard lock(core_->tickets_mutex);
            for (auto it = core_->tickets.begin(); it != core_->tickets.end(); ++it) {
                if (!same_key(it->first, ticket)) continue;
                label = it->second;
                core_->tickets.erase(it);
                break;
            }
        }
        auto window = label ? find_window(core_->windows, *label) : std::nullopt;
        auto key = label ? window_key(core_->windows, *label) : std::nullopt;
        if (!window || !key)
            return send(refusal(http::status::forbidden, "The launch address was used already."));
        Response res(http::status::see_other, 11);
        common_headers(res);
        res.set(http::field::location,
                std::string(window_prefix) + percent_encode(*key) + "/" + window->page);
        send(std::move(res));
    }

    void handle_ipc(std::string_view path) {
        // A command whose body came with its header was checked a moment ago on this thread: its window
        // and name are taken as they were found then.
        std::optional<Checked> checked = std::exchange(checked_, std::nullopt);
        auto label = checked ? std::optional<std::string>(std::move(checked->label))
                             : label_for_key(core_->windows, check_fields(parser_->get()).key);
        if (!label)
            return send(
                refusal(http::status::forbidden, "The window key is missing or not an open window's."));

        json::Value args = json::Object{};
        const std::string& body = parser_->get().body();
        // The empty object, what most commands are sent, needs no parser.
        if (!body.empty() && std::string_view(body) != std::string_view("{}")) {
            // A key given twice is refused: no command acts on a copy the page may not have meant.
            auto parsed = json::parse_unique_keys(body);
            if (!parsed)
                return send(refusal(http::status::bad_request,
                                    "The arguments are not valid JSON: " + parsed.error() + "."));
            if (!parsed->is_object())
                return send(refusal(http::status::bad_request, "The arguments must be one JSON object."));
            args = std::move(*parsed);
        }
        const auto& allowed = core_->options.is_allowed;
        if (path == events_path) {
            if (!allowed || !allowed(*label, listen_operation))
                return send(refusal(http::status::forbidden,
                                    "Command " + std::string(listen_operation) + " not allowed by ACL"));
            return start_stream(*label, args);
        }
        if (!path.starts_with(invoke_prefix))
            return send(refusal(http::status::not_found, "There is no such command address."));
        if (checked) return run_checked(*label, std::move(checked->command), std::move(args));
        std::string command = percent_decode(path.substr(invoke_prefix.size()));
        if (!allowed || !allowed(*label, command))
            return send(refusal(http::status::forbidden, "Command " + command + " not allowed by ACL"));
        run_checked(*label, std::move(command), std::move(args));
    }

    // A command the window may call.
    void run_checked(const std::string& label, std::string command, json::Value args) {
        if (command.starts_with("plugin:window|")) return send(window_operation(label, command));
        if (!core_->options.on_command)
            return send(refusal(http::status::not_found, "Command " + command + " not found"));
        run_command(label, std::move(command), std::move(args));
    }

    // The window facility, always on the calling window itself.
    Response window_operation(const std::string& label, const std::string& command) {
        std::string op = command.substr(std::string_view("plugin:window|").size());
        if (op == "close") {
            close_window(core_->windows, label);
            return json_response(http::status::ok, "null");
        }
        std::function<void(WindowRecord&)> change;
        if (op == "show") change = [](WindowRecord& w) { w.visible = true; };
        if (op == "hide") change = [](WindowRecord& w) { w.visible = false; };
        if (op == "minimize") change = [](WindowRecord& w) { w.minimized = true; };
        if (op == "unminimize") change = [](WindowRecord& w) { w.minimized = false; };
        if (op == "set_focus") change = [](WindowRecord& w) { w.focused = true; };
        if (!change) return refusal(http::status::not_found, "Command " + command + " not found");
        update_window(core_->windows, label, change);
        return json_response(http::status::ok, "null");
    }

    // What the handler's reply holds: the connection and the stand-in, both kept alive until the reply is
    // gone (a socket must not outlive its io_context), and which command of the connection it answers.
    struct CommandReply {
        std::shared_ptr<StandinCore> core;
        std::shared_ptr<StandinSession> session;  // declared last: released first
        std::uint64_t serial = 0;
        void operator()(Result<Answer> outcome) const {
            session->answer(*core, serial, std::move(outcome));
        }
    };

    // The answer of command `serial`, from any thread; the first call for the command that is waiting
    // counts, any other is none.
    void answer(StandinCore& core, std::uint64_t serial, Result<Answer> outcome) {
        if (!awaited_.compare_exchange_strong(serial, 0, std::memory_order_acq_rel)) return;
        // Written here, on the answering thread, so the server thread only sends. An answer given on the
        // server thread itself (a quick body) is sent at once.
        const bool ok = outcome.has_value();
        std::string body = ok ? answer_text(std::move(*outcome)) : json_text(outcome.error());
        if (core.ioc.get_executor().running_in_this_thread())
            return finish_command(ok, std::move(body));
        net::post(core.ioc, [self = shared_from_this(), ok, body = std::move(body)]() mutable {
            self->finish_command(ok, std::move(body));
        });
    }

    void run_command(const std::string& label, std::string command, json::Value args) {
        const std::uint64_t serial = ++commands_;
        awaited_.store(serial, std::memory_order_release);
        try {
            core_->options.on_command(label, std::move(command), std::move(args),
                                      CommandReply{core_->self.lock(), shared_from_this(), serial});
        } catch (const std::exception& e) {
            answer(*core_, serial, fail(std::string("Internal error: ") + e.what()));
        } catch (...) {
            answer(*core_, serial, fail("Internal error: the command handler failed."));
        }
    }

    void start_stream(const std::string& label, const json::Value& args) {
        std::vector<std::string> events;
        if (const json::Value* list = args.find("events")) {
            if (!list->is_array())
                return send(refusal(http::status::bad_request, "\"events\" must be a list of names."));
            for (const auto& e : list->as_array()) {
                if (!e.is_string())
                    return send(refusal(http::status::bad_request, "\"events\" must be a list of names."));
                events.push_back(e.as_string());
            }
        }
        streaming_ = true;
        {
            std::lock_guard lock(core_->subscribers_mutex);
            core_->subscribers.push_back(StandinSubscriber{weak_from_this(), label, std::move(events)});
        }
        deadline_.reset();
        // Close-delimited body: the stream ends when either side closes the connection.
        outbox_.push_back(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "Referrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n"
            "Cross-Origin-Resource-Policy: same-origin\r\nConnection: close\r\n\r\n: listening\n\n");
        write_next_event();
        watch_peer();
    }

    void write_next_event() {
        if (outbox_.empty() || closed_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        net::async_write(socket_, net::buffer(outbox_.front()),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->outbox_.pop_front();
                             if (ec) return self->close_stream();
                             self->write_next_event();
                         });
    }

    // A stream's client sends nothing more; a read completes only when it goes away.
    void watch_peer() {
        socket_.async_read_some(net::buffer(peer_buffer_),
                                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                             if (ec) return self->close_stream();
                                             self->watch_peer();
                                         });
    }

    QuietReadSocket<Socket> socket_;
    StandinCore* core_;
    std::optional<platform::MonoTime> deadline_;  // of the wait under way; none while the program works
    beast::flat_buffer buffer_;
    // What the request's fields take up to this size needs no allocation of its own.
    std::array<std::byte, 2048> field_space_;
    std::pmr::monotonic_buffer_resource field_memory_{field_space_.data(), field_space_.size()};
    std::optional<RequestParser> parser_;  // the request being read, and once read, handled
    Response response_;
    std::string head_;  // of the answer being written, up to its kept field
    std::string tail_;  // the rest of its head
    std::string body_;  // of an answer sent by send_json
    bool keep_alive_ = false;
    bool streaming_ = false;
    bool writing_ = false;
    bool closed_ = false;
    std::deque<std::string> outbox_;
    char peer_buffer_[4096];
    bool body_unread_ = false;
    // Within the completion of a read that emptied the socket: a read started now need not try it.
    bool emptied_ = false;
    // What check_header found for a command: its window and name.
    struct Checked {
        std::string label;
        std::string command;
    };
    std::optional<Checked> checked_;
    std::uint64_t commands_ = 0;  // server thread only: the commands run on this connection so far
    // The command whose answer the connection waits for (its number in commands_); 0: none.
    std::atomic<std::uint64_t> awaited_{0};
};

namespace {

platform::MonoTime limits_now(const StandinCore* core) {
    return core->options.limits_on_platform_clock ? platform::mono_now() : std::chrono::steady_clock::now();
}

// Closes the connections whose time is up, and sets the timer for the earliest deadline left.
void check_limits(StandinCore* core, std::uint64_t serial) {
    if (serial != core->limit_serial) return;  // replaced meanwhile
    core->limit_armed = false;
    core->limit_timer = 0;
    const platform::MonoTime now = limits_now(core);
    std::vector<std::shared_ptr<StandinSession>> live;
    {
        std::lock_guard lock(core->sessions_mutex);
        live.reserve(core->sessions.size());
        for (auto& w : core->sessions)
            if (auto s = w.lock()) live.push_back(std::move(s));
    }
    std::optional<platform::MonoTime> next;
    for (auto& s : live)
        if (auto due = s->check_limit(now); due && (!next || *due < *next)) next = due;
    if (next) watch_limit(core, *next);
}

void watch_limit(StandinCore* core, platform::MonoTime deadline) {
    if (core->limit_armed && core->limit_due <= deadline) return;
    core->limit_armed = true;
    core->limit_due = deadline;
    const std::uint64_t serial = ++core->limit_serial;
    if (!core->options.limits_on_platform_clock) {
        core->limit_steady.expires_at(deadline);
        core->limit_steady.async_wait([core, serial](beast::error_code ec) {
            if (!ec) check_limits(core, serial);
        });
        return;
    }
    if (core->limit_timer != 0) platform::cancel_timer(core->limit_timer);
    const auto delay = std::max<std::chrono::nanoseconds>(deadline - limits_now(core), std::chrono::nanoseconds::zero());
    core->limit_timer = platform::start_timer(delay, std::chrono::nanoseconds::zero(), [weak = core->self, serial] {
        if (auto alive = weak.lock()) {
            StandinCore* raw = alive.get();
            net::post(raw->ioc, [raw, serial] { check_limits(raw, serial); });
        }
    });
}

// Makes room for one more connection: below the cap there is room; at the cap the oldest connection
// that waits for a header (never used, or idle between requests) is closed. Gives false when every
// connection is busy.
bool make_room(StandinCore* core) {
    std::lock_guard lock(core->sessions_mutex);
    return platform::make_room(core->sessions, max_standin_connections);
}

// Runs on the server thread until the stop. A failed accept (out of descriptors, say) pauses the loop
// briefly; it never ends it.
void accept(StandinCore* core) {
    core->acceptor.async_accept(core->ioc, [core](beast::error_code ec, Socket socket) {
        if (ec == net::error::operation_aborted || !core->acceptor.is_open()) return;
        if (ec) {
            if (!core->accept_failing)
                CV_WARN("corvane_lib::standin", "cannot accept a connection: {}; trying again", ec.message());
            core->accept_failing = true;
            core->accept_timer.expires_after(accept_pause);
            core->accept_timer.async_wait([core](beast::error_code wait_ec) {
                if (!wait_ec) accept(core);
            });
            return;
        }
        core->accept_failing = false;
        if (!make_room(core)) {
            beast::error_code ignored;
            socket.close(ignored);
            return accept(core);
        }
        auto session = std::make_shared<StandinSession>(std::move(socket), core);
        {
            std::lock_guard lock(core->sessions_mutex);
            core->sessions.push_back(session);
        }
        session->start();
        accept(core);
    });
}

void close_streams_of(StandinCore* core, const std::string& label) {
    std::vector<std::shared_ptr<StandinSession>> sessions;
    {
        std::lock_guard lock(core->subscribers_mutex);
        std::erase_if(core->subscribers, [&](const StandinSubscriber& s) {
            if (s.label != label) return s.session.expired();
            if (auto live = s.session.lock()) sessions.push_back(live);
            return true;
        });
    }
    for (auto& s : sessions)
        net::post(core->ioc, [s] { s->close_stream(); });
}

}  // namespace

Standin::~Standin() {
    if (core) stop_standin(*this);
}

Result<std::unique_ptr<Standin>> start_standin(StandinOptions options) {
    auto core = std::make_shared<StandinCore>();
    core->self = core;
    core->options = std::move(options);

    beast::error_code ec;
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
    core->acceptor.open(endpoint.protocol(), ec);
    if (!ec) core->acceptor.bind(endpoint, ec);
    if (!ec) core->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail("Cannot open the shell's loopback address: " + ec.message() + ".");
    unsigned short port = core->acceptor.local_endpoint().port();
    core->host = "127.0.0.1:" + std::to_string(port);
    core->origin = "http://" + core->host;
    core->policy = page_security_policy(core->origin);
    core->policy_field = "\r\nContent-Security-Policy: " + core->policy;

    StandinCore* raw = core.get();
    add_window_observer(core->windows, [raw](WindowChange change, const WindowRecord& w) {
        if (change == WindowChange::closed) close_streams_of(raw, w.label);
    });

    const DeskArea& area = core->options.main_window_area;
    const double scale = std::isfinite(core->options.main_window_scale) && core->options.main_window_scale > 0
                             ? core->options.main_window_scale
                             : 1.0;
    WindowRecord main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Tessaly";
    main.width = static_cast<std::int32_t>(std::lround(1180 * scale));
    main.height = static_cast<std::int32_t>(std::lround(780 * scale));
    main.x = static_cast<std::int32_t>(area.x + (std::int64_t{area.width} - main.width) / 2);
    main.y = static_cast<std::int32_t>(area.y + (std::int64_t{area.height} - main.height) / 2);
    main.visible = false;
    main.ownerPid = platform::current_process_id();
    core->main_window = main;
    if (auto s = open_window(core->windows, main); !s) return fail(s.error());

    accept(raw);
    core->thread = std::thread([raw] {
        try {
            raw->ioc.run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Internal error: shell stand-in: %s\n", e.what());
        }
    });
    auto standin = std::make_unique<Standin>();
    standin->core = std::move(core);
    return standin;
}

void stop_standin(Standin& standin) {
    auto core = standin.core;
    if (!core) return;
    std::call_once(core->stopped, [&] {
        core->ioc.stop();
        if (core->thread.joinable()) core->thread.join();
        if (core->limit_timer != 0) platform::cancel_timer(core->limit_timer);
        core->limit_timer = 0;
        {
            std::lock_guard lock(core->subscribers_mutex);
            core->subscribers.clear();
        }
        std::vector<std::shared_ptr<StandinSession>> open;
        {
            std::lock_guard lock(core->sessions_mutex);
            for (auto& w : core->sessions)
                if (auto live = w.lock()) open.push_back(std::move(live));
            core->sessions.clear();
        }
        for (auto& session : open)
            session->close_connection();
    });
}

Status reopen_main_window(Standin& standin) {
    if (find_window(standin.core->windows, standin.core->main_window.label)) return {};
    return open_window(standin.core->windows, standin.core->main_window);
}

std::string standin_origin(const Standin& standin) {
    return standin.core->origin;
}

WindowTable& standin_windows(Standin& standin) {
    return standin.core->windows;
}

StandinHandle standin_handle(const Standin& standin) {
    return standin.core;
}

std::optional<WindowAccess> window_access(const StandinHandle& handle, std::string_view label) {
    auto core = handle.lock();
    if (!core) return std::nullopt;
    auto window = find_window(core->windows, label);
    auto key = window_key(core->windows, label);
    if (!window || !key) return std::nullopt;
    return WindowAccess{*key, core->origin,
                        core->origin + std::string(window_prefix) + percent_encode(*key) + "/" + window->page};
}

std::optional<bool> change_standin_window(const StandinHandle& handle, std::string_view label,
                                          const std::function<void(WindowRecord&)>& change) {
    auto core = handle.lock();
    if (!core) return std::nullopt;
    return update_window(core->windows, label, change);
}

std::optional<std::vector<WindowRecord>> standin_window_list(const StandinHandle& handle) {
    auto core = handle.lock();
    if (!core) return std::nullopt;
    return list_windows(core->windows);
}

std::optional<std::string> window_address(const Standin& standin, std::string_view label,
                                          std::string_view fragment) {
    auto window = find_window(standin.core->windows, label);
    auto key = window_key(standin.core->windows, label);
    if (!window || !key) return std::nullopt;
    std::string out =
        standin.core->origin + std::string(window_prefix) + percent_encode(*key) + "/" + window->page;
    if (!fragment.empty()) {
        out += '#';
        out += fragment;
    }
    return out;
}

std::optional<std::string> launch_address(Standin& standin, std::string_view label) {
    if (!find_window(standin.core->windows, label)) return std::nullopt;
    auto ticket = make_window_key();
    if (!ticket) return std::nullopt;
    {
        std::lock_guard lock(standin.core->tickets_mutex);
        standin.core->tickets[*ticket] = std::string(label);
    }
    return standin.core->origin + std::string(open_prefix) + percent_encode(*ticket);
}

PageRead read_page(const Standin& standin, std::string_view target) {
    PageRead out;
    const std::string_view path = target.substr(0, target.find('?'));
    if (!path.starts_with("/") || path.starts_with("/ipc/") || path.starts_with(open_prefix)) {
        out.status = static_cast<int>(http::status::not_found);
        out.contentType = "application/json";
        out.body = json_text("This address is not read in the program.");
        return out;
    }
    PageGet page = answer_page_get(*standin.core, std::string(target));
    out.status = static_cast<int>(page.status);
    if (page.status == http::status::no_content) return out;
    out.contentType = std::string(page.type);
    if (page.html) out.policy = standin.core->policy;
    out.body = page.kept.data() ? std::string(page.kept) : std::move(page.owned);
    return out;
}

std::size_t emit_event(Standin& standin, std::string_view name, const json::Value& payload) {
    // A line break in a name would end the event early and let the rest pose as another one.
    if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return 0;
    std::string text = "event: ";
    text += name;
    text += "\ndata: ";
    json::write_value(text, payload);
    text += "\n\n";
    auto* core = standin.core.get();
    std::vector<std::shared_ptr<StandinSession>> targets;
    {
        std::lock_guard lock(core->subscribers_mutex);
        std::erase_if(core->subscribers, [](const StandinSubscriber& s) { return s.session.expired(); });
        for (const auto& s : core->subscribers) {
            bool wanted =
                s.events.empty() || std::find(s.events.begin(), s.events.end(), name) != s.events.end();
            if (!wanted) continue;
            if (auto live = s.session.lock()) targets.push_back(std::move(live));
        }
    }
    for (auto& s : targets)
        net::post(core->ioc, [s, text] { s->push_event(text); });
    return targets.size();
}


}  // namespace corvane::shell
