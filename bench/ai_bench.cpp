// The assistant's provider call with a 1.5 MiB answer from a loopback server (request built, allow-list,
// exchange, answer read) beside the bare exchange of the same bytes through the shared client; and one
// usage recording into a file of 24 months beside a bare atomic write of the same text.
#include <fmt/core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "prepare.h"
#include "ratios.h"
#include "ai/providers.h"
#include "ai/usage.h"
#include "json/reader.h"
#include "platform/fs.h"
#include "platform/sim/world.h"
#include "store/http.h"
#include "store/settings_file.h"

namespace {

using namespace corvane;

using bench_prepare::check;

// A local chat answer whose model text is a JSON string of 1.5 MiB.
std::string big_answer() {
    // The model's content is itself the text of a JSON string: an escaped quote, 1536 × 1024 =
    // 1,572,864 letters and another escaped quote, so reading the answer must unescape and parse
    // the whole 1.5 MiB a second time.
    const std::string inner = "\\\"" + std::string(1536 * 1024, 'a') + "\\\"";
    const std::string body = R"({"message":{"content":")" + inner + R"("},"prompt_eval_count":10,"eval_count":20})";
    // Content-Length is taken from the finished body, so the client reads exactly the body's bytes
    // and needs no chunked decoding.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Answers every request on its connection with the same bytes (keep-alive is not needed: one call, one
// client, one connection).
struct LoopbackServer {
    // The listening socket; the accept loop returns once it is shut down.
    int fd = -1;
    // Left at zero in the bind below, so the kernel picks a free port; getsockname then reads that
    // choice back into this field.
    std::uint16_t port = 0;
    std::string answer = big_answer();
    std::atomic<bool> stop{false};
    std::thread thread;
    LoopbackServer() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        check(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 64) == 0, "the server");
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        // Handles one connection at a time: read the whole request, send the fixed answer, then
        // close.
        thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                // An accept error ends the thread; the destructor's shutdown is what causes it.
                if (c < 0) return;
                std::string request;
                char buffer[65536];
                // Stays npos until the blank line ending the headers has arrived; after that it is
                // the request's full length.
                std::size_t need = std::string::npos;
                while (need == std::string::npos || request.size() < need) {
                    const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(n));
                    const auto end = request.find("\r\n\r\n");
                    if (end != std::string::npos && need == std::string::npos) {
                        const auto at = request.find("Content-Length: ");
                        // The `at < end` test ignores a "Content-Length: " that sits in the body;
                        // 16 is that label's length. For example, headers ending at offset 200
                        // with a length of 2 give need = 200 + 4 + 2 = 206.
                        need = end + 4 + (at != std::string::npos && at < end ? std::stoul(request.substr(at + 16)) : 0);
                    }
                }
                std::string_view rest = answer;
                while (!rest.empty()) {
                    // send may write only part of the buffer, so the loop drops what went out and
                    // retries. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
                    const ssize_t n = ::send(c, rest.data(), rest.size(), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    rest.remove_prefix(static_cast<std::size_t>(n));
                }
                ::close(c);
            }
        });
    }
    // shutdown wakes the thread blocked in accept, so join can return.
    ~LoopbackServer() {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        thread.join();
    }
};

LoopbackServer& server() {
    static LoopbackServer s;
    static bool routed = [] {
        check(bool(platform::sim::reset_world(R"({"clock": {"mode": "real"}})")), "the world");
        auto patch = json::parse(fmt::format(R"({{"network":{{"connectTo":{{"127.0.0.1":"127.0.0.1:{}"}}}}}})", s.port));
        check(patch && platform::sim::patch_world(*patch), "the route");
        return true;
    }();
    (void)routed;
    return s;
}

void BM_CallProvider15MiB(benchmark::State& state) {
    // Called only to start the server and route the network before anything is timed.
    server();
    ai::ProviderCall call;
    call.provider = "ollama";
    call.model = "llama3";
    const ai::SchemaNode schema = ai::schema_object({{ai::schema_text(), "ok", true}});
    for (auto _ : state) {
        auto answer = ai::call_provider(ai::provider_base_url(), call, "system", "user", schema);
        check(answer.has_value(), "the call");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_CallProvider15MiB)->Unit(benchmark::kMillisecond);

void BM_BareExchange15MiB(benchmark::State& state) {
    server();
    for (auto _ : state) {
        // The same client settings the assistant uses for a loopback call.
        auto client = http::build(ai::ai_client_builder(true, std::chrono::seconds(60)));
        check(client.has_value(), "the client");
        // The route set up in server() redirects this fixed port to the loopback server. The
        // server ignores the body and uses only its length.
        http::RequestBuilder req = http::request("POST", "http://127.0.0.1:11434/api/chat");
        req.body = "{}";
        auto response = http::send(*client, req);
        check(response.has_value(), "the exchange");
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(BM_BareExchange15MiB)->Unit(benchmark::kMillisecond);

constexpr const char* kUsage = "C:\\bench\\ai_usage.json";

std::string usage_of_24_months() {
    ai::UsageHistory history;
    for (int i = 0; i < 24; ++i)
        history[fmt::format("{:04}-{:02}", 2024 + (i + 2) / 12, 1 + (i + 2) % 12)] = ai::Month{123456, 7890, 42, 1};
    return ai::ai_usage_text(history);
}

void BM_RecordUsage24Months(benchmark::State& state) {
    // Called for the real-clock world it sets up; the server itself is not used here.
    server();
    check(bool(platform::create_folder_all("C:\\bench")), "the folder");
    ai::AiState ai;
    ai::set_usage_path(ai, kUsage);
    const std::string text = usage_of_24_months();
    // Seeded once, so every recording in the loop works on a file that already holds 24 months.
    check(bool(store::write_file_atomic(kUsage, text)), "the file");
    for (auto _ : state) ai::record_ai_usage(ai, 100, 20, 0);
}
BENCHMARK(BM_RecordUsage24Months)->Unit(benchmark::kMicrosecond);

void BM_BareAtomicWrite24Months(benchmark::State& state) {
    server();
    check(bool(platform::create_folder_all("C:\\bench")), "the folder");
    const std::string text = usage_of_24_months();
    for (auto _ : state) check(bool(store::write_file_atomic(kUsage, text)), "the write");
}
BENCHMARK(BM_BareAtomicWrite24Months)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Each entry pairs a label with the benchmark to measure and the bare baseline it is set
    // against.
    return bench_ratios::run(argc, argv,
                             {{"provider call of 1.5 MiB vs bare exchange", "BM_CallProvider15MiB", "BM_BareExchange15MiB"},
                              {"usage recording at 24 months vs bare atomic write", "BM_RecordUsage24Months",
                               "BM_BareAtomicWrite24Months"}});
}
