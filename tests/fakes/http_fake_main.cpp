// The scripted HTTP fake as a program for process and browser tests.
//
//   http_fake [--plain] [--host NAME]... [--ca-file PATH]
//
// Serves HTTPS (plain HTTP with --plain) on a free port of 127.0.0.1 with a certificate for the given host
// names, writes the test CA to PATH when asked, and prints one JSON line:
//   {"port": 40123, "control": 40124, "address": "127.0.0.1:40123", "caPem": "..."}
// The control port (plain HTTP, 127.0.0.1) scripts it:
//   PUT    /route?path=/latest.json[&method=GET]   body: a route (support/http_fake.h, fake_route_from_json)
//   DELETE /routes                                 forgets every route
//   POST   /gate?name=g  |  DELETE /gate?name=g    opens or closes a stall's gate
//   GET    /requests  |  DELETE /requests          the recorded requests (JSON list) or forgets them
//   POST   /quit                                   ends the program (as does closing its standard input)
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "support/http_fake.h"

using namespace corvane;
using namespace corvane::test;

namespace {

std::string query_value(const std::string& target, const std::string& name) {
    const auto q = target.find('?');
    if (q == std::string::npos) return {};
    std::string rest = target.substr(q + 1);
    std::size_t at = 0;
    while (at <= rest.size()) {
        const auto amp = rest.find('&', at);
        const std::string pair = rest.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        if (pair.starts_with(name + "=")) {
            std::string value;
            const std::string raw = pair.substr(name.size() + 1);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '%' && i + 2 < raw.size()) {
                    value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += raw[i] == '+' ? ' ' : raw[i];
                }
            }
            return value;
        }
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    return {};
}

// Set by POST /quit or the end of standard input. The watcher of standard input is detached and may still
// be reading when main returns, so what it touches must outlive main.
std::atomic<bool> quit{false};

FakeRoute reply(int status, std::string body) {
    FakeRoute r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    HttpFake::Options options;
    std::vector<std::string> hosts;
    std::string ca_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plain") {
            options.tls = false;
        } else if (arg == "--host" && i + 1 < argc) {
            hosts.push_back(argv[++i]);
        } else if (arg == "--ca-file" && i + 1 < argc) {
            ca_file = argv[++i];
        } else {
            std::cerr << "usage: http_fake [--plain] [--host NAME]... [--ca-file PATH]\n";
            return 2;
        }
    }
    if (!hosts.empty()) options.hosts = hosts;

    HttpFake fake(options);
    HttpFake control(HttpFake::Options{.tls = false, .hosts = {}});
    control.set_handler([&](const FakeRequest& r) -> std::optional<FakeRoute> {
        if (r.path == "/route" && r.method == "PUT") {
            const std::string path = query_value(r.target, "path");
            if (path.empty()) return reply(400, "{\"error\":\"path is missing\"}");
            auto v = json::parse(r.body);
            if (!v) return reply(400, json::to_compact(json::Object{{"error", json::Value(v.error())}}));
            std::string error;
            auto route = fake_route_from_json(*v, error);
            if (!route) return reply(400, json::to_compact(json::Object{{"error", json::Value(error)}}));
            fake.route(path, std::move(*route), query_value(r.target, "method"));
            return reply(200, "{}");
        }
        if (r.path == "/routes" && r.method == "DELETE") {
            fake.clear_routes();
            return reply(200, "{}");
        }
        if (r.path == "/gate" && (r.method == "POST" || r.method == "DELETE")) {
            const std::string name = query_value(r.target, "name");
            if (r.method == "POST") fake.open_gate(name); else fake.close_gate(name);
            return reply(200, "{}");
        }
        if (r.path == "/requests" && r.method == "GET") {
            json::Array list;
            for (const auto& request : fake.requests())
                list.push_back(fake_request_json(request));
            return reply(200, json::to_compact(json::Value(std::move(list))));
        }
        if (r.path == "/requests" && r.method == "DELETE") {
            fake.clear_requests();
            return reply(200, "{}");
        }
        if (r.path == "/quit" && r.method == "POST") {
            quit = true;
            return reply(200, "{}");
        }
        return reply(404, "{\"error\":\"unknown control request\"}");
    });

    if (!ca_file.empty() && fake.tls()) std::ofstream(ca_file, std::ios::binary) << fake.ca_pem();
    const json::Value hello = json::Object{{"port", json::Value(static_cast<std::int64_t>(fake.port()))},
                                           {"control", json::Value(static_cast<std::int64_t>(control.port()))},
                                           {"address", json::Value(fake.address())},
                                           {"caPem", json::Value(fake.ca_pem())}};
    std::cout << json::to_compact(hello) << std::endl;

    std::thread stdin_watch([] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        quit = true;
    });
    stdin_watch.detach();
    while (!quit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
