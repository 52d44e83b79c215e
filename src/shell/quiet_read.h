// A connection's socket whose read can wait for the peer without trying the socket first. The runtime
// tries every read at once and waits for readiness only when nothing was there; on a kept connection whose
// last read emptied the socket and whose answer has just gone out, the peer has not sent its next request
// yet, and that try is a system call that always fails. The readiness the runtime registered at the accept
// is edge-triggered: bytes that come after the emptying read raise an edge the next wait reports, as long
// as the read is queued before the runtime waits again, i.e. from within the emptying read's completion.
#pragma once

#include <boost/asio.hpp>

#include <cstddef>
#include <memory>
#include <utility>

namespace corvane::shell {

template <class Socket>
class QuietReadSocket : public Socket {
public:
    explicit QuietReadSocket(Socket&& socket) : Socket(std::move(socket)) {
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

}  // namespace corvane::shell
