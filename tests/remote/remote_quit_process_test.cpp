// The program as a process with the phone remote serving on the desk's Wi-Fi: a quit while a phone's
// action is stuck in a call into a monitor that never comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/sim/real_process.h"
#include "shell/process_support.h"
#include "support/support.h"
#include "support/wait.h"

namespace corvane::test {
namespace {

// The desk's Wi-Fi address, served by the simulated network on a loopback alias; this process, at
// 127.0.0.1, is a phone on the Wi-Fi.
constexpr const char* kWifi = "192.168.0.9";
constexpr int kRemotePort = 47911;

// One monitor with two physical monitors behind it: the first answers DDC/CI at once, the second takes
// in every transfer and never gives it back. Reading the brightness asks the first only; setting it
// asks both.
void write_remote_world(const fs::path& root) {
    write_world(root, "ddc_two_physical_one_display.json", [](json::Value& w) {
        json::Array& physical = w.find("monitors")->as_array()[0].find("ddc")->find("physical")->as_array();
        *physical[0].find("latencyMs") = json::Value(std::int64_t{0});
        *physical[1].find("latencyMs") = json::Value(std::int64_t{3600000});
        w.as_object().emplace_back("network", *json::parse(std::string(R"({"adapters": [{"name": "Wi-Fi", "up": true,
            "ifType": 71, "gateway": true, "addresses": [")") + kWifi + R"("]}], "peers": {"127.0.0.1": "192.168.0.77"}})"));
    });
}

class PhoneRemoteProcess : public Process {
protected:
    std::string base, token;
    Shell shell;
    // A phone's request whose answer never comes: it ends when the program does.
    std::thread waiting_phone;

    void SetUp() override {
        Process::SetUp();
        ASSERT_NO_FATAL_FAILURE(write_remote_world(root));
        start({});
        std::tie(base, token) = control();
        ASSERT_FALSE(base.empty());
        auto key = json::parse(http("GET", base + "/shell/main-key", token).body);
        ASSERT_TRUE(key && key->find("origin") && key->find("key"));
        shell = {key->find("origin")->as_string(), key->find("key")->as_string()};
    }

    void TearDown() override {
        for (RealProcess& p : started)
            platform::sim::kill_real_process(p);
        if (waiting_phone.joinable()) waiting_phone.join();
        Process::TearDown();
    }

    HttpAnswer invoke(const std::string& command, const std::string& args = "{}") {
        return http_with("POST", shell.origin + "/ipc/invoke/" + command,
                         {"X-Tessaly-Key: " + shell.key, "Origin: " + shell.origin}, args);
    }
    // The real address that serves the Wi-Fi address, once the remote listens there.
    std::string listener() {
        std::string real;
        const bool listening = eventually([&] {
            auto network = json::parse(http("GET", base + "/network", token).body);
            const json::Value* listeners = network ? network->find("listeners") : nullptr;
            if (!listeners || !listeners->is_array()) return false;
            for (const json::Value& l : listeners->as_array())
                if (l.find("address")->as_string() == kWifi) real = l.find("real")->as_string();
            return !real.empty();
        }, std::chrono::milliseconds(20));
        EXPECT_TRUE(listening) << "the remote listens on the Wi-Fi";
        return real;
    }
    // A request as the phone sends it, with a real-time limit of `timeout_s` for its answer.
    HttpAnswer phone(const std::string& real, const std::string& route, const std::string& body,
                     const std::string& device_token = {}, long timeout_s = 10) {
        std::vector<std::string> lines{"Host: " + std::string(kWifi) + ":" + std::to_string(kRemotePort)};
        if (!device_token.empty()) lines.push_back("X-TS-Token: " + device_token);
        return http_with("POST", "http://" + real + route, lines, body, timeout_s);
    }
    // Turns the remote on and pairs a phone by its code; gives the phone's token.
    std::string paired_phone(const std::string& name) {
        EXPECT_EQ(invoke("remote_set_config",
                         R"({"config": {"enabled": true, "port": )" + std::to_string(kRemotePort) + "}}")
                      .status,
                  200);
        const std::string real = listener();
        // The listener is on the desk a moment before the remote counts its server as running.
        EXPECT_TRUE(eventually([&] {
            auto state = json::parse(invoke("remote_get_state").body);
            const json::Value* server = state && state->is_object() ? state->find("server") : nullptr;
            return server && server->find("running") && server->find("running")->as_bool();
        }, std::chrono::milliseconds(20))) << "the remote's server runs";
        const HttpAnswer offered = invoke("remote_pair_start");
        EXPECT_EQ(offered.status, 200) << offered.body;
        auto state = json::parse(invoke("remote_get_state").body);
        if (!state || !state->find("pairing") || !state->find("pairing")->find("code")) {
            ADD_FAILURE() << "no pairing offer";
            return {};
        }
        std::string code = state->find("pairing")->find("code")->as_string();
        std::erase(code, ' ');
        HttpAnswer paired = phone(real, "/api/pair", R"({"code": ")" + code + R"(", "name": ")" + name + R"("})");
        EXPECT_EQ(paired.status, 200) << paired.body;
        auto answer = json::parse(paired.body);
        return answer && answer->find("token") ? answer->find("token")->as_string() : std::string();
    }
    // Whether the brightness read the remote makes as it starts has reached the last monitor (the second,
    // without DDC/CI): from then on it holds the monitors' lock only until it ends, and never waits for
    // it again behind a transfer that never comes back.
    bool warm_up_read_every_monitor() {
        auto record = json::parse(http("GET", base + "/ddc", token).body);
        const json::Value* calls = record ? record->find("calls") : nullptr;
        if (!calls || !calls->is_array()) return false;
        for (const json::Value& c : calls->as_array())
            if (c.find("op")->as_string() == "getNumberOfPhysicalMonitors" &&
                c.find("display")->as_string() == "\\\\.\\DISPLAY2")
                return true;
        return false;
    }
    // Whether a thread whose name starts with `name` sleeps on the program's clock for longer than a day's
    // worth of test: the transfer that never comes back.
    bool asleep_for_good(const std::string& name) {
        return std::ranges::any_of(clock_sleepers(base, token), [&](const Sleeper& s) {
            return s.thread.starts_with(name) && s.left > std::chrono::minutes(10);
        });
    }
    std::string log_text() {
        return platform::sim::read_captured(drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
    }
};

// A phone sets the brightness of a monitor whose transfer never comes back, and the user quits: the
// server's threads are the program's, so the end stops them, waits its 10 s for the one stuck in the
// transfer, names it and ends the process with 0 rather than waiting for it for ever.
TEST_F(PhoneRemoteProcess, AQuitWithAPhoneActionStuckInATransferEndsWithoutIt) {
    const std::string device = paired_phone("Pixel");
    ASSERT_FALSE(device.empty());
    const std::string real = listener();
    ASSERT_TRUE(eventually([&] { return warm_up_read_every_monitor(); }, std::chrono::milliseconds(20)))
        << "the remote's first brightness read is done";

    waiting_phone = std::thread([this, real, device] {
        (void)phone(real, "/api/action", R"({"action": "brightness", "monitor": 1, "value": 45})", device, 600);
    });
    ASSERT_TRUE(eventually([&] { return asleep_for_good("remote-blocking-"); }, std::chrono::milliseconds(20)))
        << "the action's transfer is under way on the server's blocking thread";

    EXPECT_EQ(http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})").body, R"({"handled":true})");
    const std::optional<int> code = advance_until_ended(started.front(), base, token).first;
    ASSERT_TRUE(code.has_value()) << "the quit never ended\n" << log_text();
    EXPECT_EQ(*code, 0);
    const std::string log = log_text();
    const std::size_t left = log.find("threads still running after 10 s (");
    ASSERT_NE(left, std::string::npos) << log;
    // Only the thread in the transfer: the stop ended the network threads and the idle blocking one.
    const std::size_t from = left + std::string_view("threads still running after 10 s (").size();
    const std::string named = log.substr(from, log.find("): the process ends", from) - from);
    EXPECT_TRUE(named == "phone remote: remote-blocking-0" || named == "phone remote: remote-blocking-1") << named;
}

}  // namespace
}  // namespace corvane::test
