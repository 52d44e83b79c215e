// The built executable as a user starts it: time from the process start to the first page the shell
// serves, the resident memory right after, and page commands round-tripping over loopback.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "json/reader.h"
#include "platform/sim/real_process.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using Clock = std::chrono::steady_clock;

size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct Http {
    CURL* curl = curl_easy_init();
    ~Http() { curl_easy_cleanup(curl); }

    long request(const std::string& method, const std::string& url,
                 const std::vector<std::string>& header_lines, const std::string& body, std::string* out) {
        curl_slist* headers = nullptr;
        for (const auto& h : header_lines)
            headers = curl_slist_append(headers, h.c_str());
        std::string sink;
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, out ? out : &sink);
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        return status;
    }
};

struct Running {
    fs::path root;
    platform::sim::RealProcess process;
    std::string control;  // "http://127.0.0.1:PORT"
    std::string token;
    std::string origin;
    std::string key;
    double seconds_to_first_page = 0;
    double rss_kib = 0;

    bool start() {
        char pattern[] = "/tmp/tessaly-bench-XXXXXX";
        if (!::mkdtemp(pattern)) return false;
        root = pattern;
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        std::ofstream(root / "world.json")
            << R"({"sandbox": ")" << (root / "sandbox").string() << R"(", "inheritEnvironment": true})";
        const std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "tessaly").string();
        const auto began = Clock::now();
        auto p =
            platform::sim::start_real_process(exe, {"--world", (root / "world.json").string()},
                                              {{"XDG_RUNTIME_DIR", (root / "run").string()}}, root.string());
        if (!p) return false;
        process = *p;
        Http http;
        while (Clock::now() - began < std::chrono::seconds(30)) {
            if (key.empty() && fs::exists(root / "sandbox" / "control.json")) {
                std::ifstream in(root / "sandbox" / "control.json");
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                auto v = json::parse(text);
                if (v && v->find("address") && v->find("token")) {
                    control = "http://" + v->find("address")->as_string();
                    token = v->find("token")->as_string();
                    std::string body;
                    if (http.request("GET", control + "/shell/main-key", {"Authorization: Bearer " + token},
                                     "", &body) == 200) {
                        auto k = json::parse(body);
                        if (k && k->find("key") && k->find("origin")) {
                            key = k->find("key")->as_string();
                            origin = k->find("origin")->as_string();
                        }
                    }
                }
            }
            if (!origin.empty() && http.request("GET", origin + "/", {}, "", nullptr) == 200) {
                seconds_to_first_page = std::chrono::duration<double>(Clock::now() - began).count();
                rss_kib = resident_kib();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    double resident_kib() const {
        std::ifstream status("/proc/" + std::to_string(process.pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
        return 0;
    }

    void stop() {
        if (!control.empty()) {
            Http http;
            http.request("POST", control + "/shell/tray/click", {"Authorization: Bearer " + token},
                         R"({"id":"quit"})", nullptr);
        }
        if (!platform::sim::wait_real_process(process, std::chrono::seconds(10)))
            platform::sim::kill_real_process(process);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_StartToFirstPage(benchmark::State& state) {
    double rss = 0;
    for (auto _ : state) {
        Running r;
        if (!r.start()) {
            state.SkipWithError("the program did not serve its first page");
            r.stop();
            return;
        }
        state.SetIterationTime(r.seconds_to_first_page);
        rss = r.rss_kib;
        state.PauseTiming();
        r.stop();
        state.ResumeTiming();
    }
    state.counters["rss_kib"] = rss;
}
BENCHMARK(BM_StartToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CommandRoundTrip(benchmark::State& state) {
    Running r;
    if (!r.start()) {
        state.SkipWithError("the program did not serve its first page");
        r.stop();
        return;
    }
    Http http;
    const std::vector<std::string> headers{"X-Tessaly-Key: " + r.key, "Origin: " + r.origin,
                                           "Content-Type: application/json"};
    std::vector<double> micros;
    for (auto _ : state) {
        const auto began = Clock::now();
        const long status =
            http.request("POST", r.origin + "/ipc/invoke/get_app_info", headers, "{}", nullptr);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
        if (status != 200) {
            state.SkipWithError("a command was refused");
            break;
        }
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
    r.stop();
}
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
