// Round trip of a page command through the shell stand-in over loopback: a client on one kept-alive
// connection, a handler that answers at once. Reports calls per second and the p50 and p99 latency.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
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

void BM_CommandRoundTrip(benchmark::State& state) {
    if (auto s = platform::sim::reset_world(R"({"clock":{"mode":"real"}})"); !s) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    shell::StandinOptions options;
    // Only windows labelled "main" are allowed; the second argument is ignored, which is why the
    // key of "main" is the one used below.
    options.is_allowed = [](std::string_view label, std::string_view) { return label == "main"; };
    options.on_command = [](std::string, std::string, json::Value args, shell::PageCommandReply reply) {
        reply(Answer(std::move(args)));
    };
    auto standin = shell::start_standin(std::move(options));
    if (!standin) {
        state.SkipWithError(standin.error().c_str());
        return;
    }
    std::string origin = shell::standin_origin(**standin);
    std::string host = origin.substr(7);
    std::string key = *shell::window_key(shell::standin_windows(**standin), "main");
    auto port = static_cast<unsigned short>(std::stoi(origin.substr(origin.rfind(':') + 1)));

    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    // One connection serves every iteration, so connect cost stays out of the timed calls.
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
    http::request<http::string_body> req(http::verb::post, "/ipc/invoke/get_app_info", 11);
    req.set(http::field::host, host);
    req.set(http::field::origin, origin);
    req.set("X-Tessaly-Key", key);
    req.set(http::field::content_type, "application/json");
    req.keep_alive(true);
    req.body() = R"({"monitorId":"\\\\.\\DISPLAY1","on":true})";
    req.prepare_payload();

    // The buffer is reused across reads because a read may leave bytes that belong to the next
    // answer.
    beast::flat_buffer buffer;
    std::vector<double> micros;
    // Room for 65536 samples, so pushing inside the timed loop usually does not reallocate.
    micros.reserve(1 << 16);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        http::write(stream, req);
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (res.result() != http::status::ok) {
            state.SkipWithError("a call was not answered with 200");
            break;
        }
        benchmark::DoNotOptimize(res.body());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(micros.size()));
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        // Index is floor(q·(n−1)); with 1001 samples p50 is index 500 and p99 index 990.
        auto at = [&](double q) {
            return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
        };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["calls_per_s"] =
            benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
    }
    beast::error_code ignored;
    stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
}
// The library picks the iteration count to fill at least 2 s.
BENCHMARK(BM_CommandRoundTrip)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
