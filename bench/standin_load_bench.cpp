// The shell stand-in under load over loopback: 200 clients at once, each on its own kept-alive
// connection, sending one request after the other until each has sent its share or the time bound has
// passed. Measured for a page command (answered at once by the handler) and for a stored page. Reports
// requests per second over the whole run and the p50 and p99 latency of single requests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "json/value.h"
#include "platform/sim/world.h"
#include "shell/standin.h"
#include "shell/window_table.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using namespace corvane;
using Clock = std::chrono::steady_clock;

// At most 200 × 100 = 20000 requests per run.
constexpr int kClients = 200;
constexpr int kRequestsPerClient = 100;
constexpr auto kTimeBound = std::chrono::seconds(30);

// Shared by all clients. Everything runs on one io_context run by one thread, so appends need no
// lock.
struct Load {
    std::vector<double> micros;
    std::size_t failed = 0;
};

// One client: connects, then sends `request` and reads the answer until done or out of time.
struct Client : std::enable_shared_from_this<Client> {
    // `request` is held by reference and must outlive the client; run_load's request lives across
    // the whole loop.
    Client(net::io_context& ioc, Load& load, const http::request<http::string_body>& request,
           Clock::time_point until)
        : stream(ioc), load(load), request(request), until(until) {}

    void start(const net::ip::tcp::endpoint& to) {
        // Capturing `shared_from_this()` keeps the client alive while an operation is pending.
        stream.async_connect(to, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                // A failed connect counts the client's whole share of 100 as failed.
                self->load.failed += kRequestsPerClient;
                return;
            }
            self->next();
        });
    }

    void next() {
        // The time bound is checked only between requests, so one already sent can finish after
        // `until`.
        if (sent == kRequestsPerClient || Clock::now() > until) return close();
        ++sent;
        started = Clock::now();
        http::async_write(stream, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->fail();
            // The response is cleared so each read starts from an empty message instead of the
            // previous answer.
            self->response = {};
            http::async_read(
                self->stream, self->buffer, self->response, [self](beast::error_code ec, std::size_t) {
                    // Any status of 400 or above counts as a failure, just like a transport error.
                    if (ec || self->response.result_int() >= 400) return self->fail();
                    self->load.micros.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - self->started).count());
                    self->next();
                });
        });
    }

    void fail() {
        // `sent` already includes the current request; with sent = 40 this adds 100 − 40 + 1 = 61,
        // the current request plus the 60 never sent.
        load.failed += kRequestsPerClient - sent + 1;
        close();
    }

    void close() {
        beast::error_code ignored;
        stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    }

    beast::tcp_stream stream;
    Load& load;
    const http::request<http::string_body>& request;
    Clock::time_point until;
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    Clock::time_point started;
    // Requests written so far, the current one included.
    int sent = 0;
};

void run_load(benchmark::State& state, http::verb method, const std::string& target,
              const std::string& body) {
    if (auto s = platform::sim::reset_world(R"({"clock":{"mode":"real"}})"); !s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    shell::StandinOptions options;
    options.is_allowed = [](std::string_view label, std::string_view) { return label == "main"; };
    options.on_command = [](std::string, std::string, json::Value args, shell::PageCommandReply reply) {
        // The handler answers with the command's own arguments, so answer time is close to
        // transport cost.
        reply(std::move(args));
    };
    auto standin = shell::start_standin(std::move(options));
    if (!standin) {
        state.SkipWithError(standin.error().c_str());
        return;
    }
    std::string origin = shell::standin_origin(**standin);
    std::string key = *shell::window_key(shell::standin_windows(**standin), "main");
    auto port = static_cast<unsigned short>(std::stoi(origin.substr(origin.rfind(':') + 1)));
    net::ip::tcp::endpoint to(net::ip::make_address_v4("127.0.0.1"), port);

    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, origin.substr(7));
    request.keep_alive(true);
    // Only the page command carries the origin, key, content type and body; the stored-page GET
    // sends just Host and keep-alive.
    if (method == http::verb::post) {
        request.set(http::field::origin, origin);
        request.set("X-Tessaly-Key", key);
        request.set(http::field::content_type, "application/json");
        request.body() = body;
    }
    request.prepare_payload();

    Load load;
    double seconds = 0;
    for (auto _ : state) {
        // A fresh single-threaded context per iteration; run() returns once every client has
        // stopped issuing work.
        net::io_context ioc(1);
        auto until = Clock::now() + kTimeBound;
        std::vector<std::shared_ptr<Client>> clients;
        for (int i = 0; i < kClients; ++i)
            clients.push_back(std::make_shared<Client>(ioc, load, request, until));
        // `begin` is taken before any connect, so connection setup is part of the measured
        // seconds.
        auto begin = Clock::now();
        for (auto& c : clients)
            c->start(to);
        ioc.run();
        seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    }
    // Latencies from all iterations are pooled; with Iterations(1) that is one run.
    std::sort(load.micros.begin(), load.micros.end());
    auto at = [&](double q) {
        return load.micros.empty()
                   ? 0.0
                   : load.micros[static_cast<std::size_t>(q * static_cast<double>(load.micros.size() - 1))];
    };
    state.counters["requests"] = static_cast<double>(load.micros.size());
    state.counters["failed"] = static_cast<double>(load.failed);
    // Successful requests divided by the wall time of the last iteration.
    state.counters["requests_per_s"] = seconds > 0 ? static_cast<double>(load.micros.size()) / seconds : 0.0;
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

void BM_LoadPageCommand(benchmark::State& state) {
    run_load(state, http::verb::post, "/ipc/invoke/get_app_info", "{}");
}
// One iteration, since a single run already sends up to 20000 requests.
BENCHMARK(BM_LoadPageCommand)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadStoredPage(benchmark::State& state) {
    run_load(state, http::verb::get, "/index.html", "");
}
BENCHMARK(BM_LoadStoredPage)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
