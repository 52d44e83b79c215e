// The built program with a default combination held by another program: the registration's log line,
// the status command naming it in use, and a press through the control endpoint that runs its action
// (the cheat sheet opens) with "action-run" on the main window's event stream, and the sheet closing when
// another program's window becomes the foreground; a release does nothing.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "json/reader.h"
#include "platform/sim/real_process.h"
#include "shell_standin/standin_client.h"
#include "support/wait.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// libcurl write callback that appends the size * n received bytes to the std::string given as
// CURLOPT_WRITEDATA and returns that count. Returning less would make libcurl stop the transfer
// with an error.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Sends one request with a bearer token to the control endpoint and returns the response body. The
// result of curl_easy_perform is not checked, so a refused or timed-out request shows up as an
// empty string. NOPROXY "*" keeps proxy settings from the environment off these local calls, and a
// body is attached only for methods other than GET.
std::string control_call(const std::string& method, const std::string& url, const std::string& token,
                         const std::string& body = {}) {
    std::string out;
    CURL* c = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (method != "GET") curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    curl_easy_perform(c);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return out;
}

TEST(HotkeysProcess, AHeldCombinationIsReportedAndAPressRunsItsAction) {
    // mkdtemp fills in the XXXXXX in place, so after the call pattern holds the path of the new
    // directory.
    char pattern[] = "/tmp/tessaly-hotkeys-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "run");
    // XDG_RUNTIME_DIR is expected to be usable only by its owner, so the run directory gets
    // owner-only permissions.
    fs::permissions(root / "run", fs::perms::owner_all);
    // Ctrl+Alt+Numpad5 (center by default) belongs to another program.
    std::ofstream(root / "world.json") << R"({"sandbox": ")" << (root / "sandbox").string()
                                       << R"(", "inheritEnvironment": true, "hotkeys": {"held": [{"modifiers": "ctrl+alt", "vk": 101, "program": "C:\\Apps\\other.exe"}]}})";
    // The program under test is the tessaly binary beside the running test binary, found through
    // /proc/self/exe.
    const std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "tessaly").string();
    auto p = platform::sim::start_real_process(exe, {"--world", (root / "world.json").string()},
                                               {{"XDG_RUNTIME_DIR", (root / "run").string()}}, root.string());
    ASSERT_TRUE(p.has_value()) << p.error();

    std::string base, token, windows;
    // Waits until control.json has an address and a token and the endpoint answers /shell/main-key
    // with a "key" field, since the file alone does not show the server is serving. Each failed
    // try sleeps 20 ms, and the loop gives up after kWaitLimit with base left empty.
    for (const auto end = std::chrono::steady_clock::now() + test::kWaitLimit;
         base.empty() && std::chrono::steady_clock::now() < end;) {
        std::ifstream in(root / "sandbox" / "control.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto v = json::parse(text);
        if (v && v->find("address") && v->find("token")) {
            const std::string b = "http://" + v->find("address")->as_string();
            if (control_call("GET", b + "/shell/main-key", v->find("token")->as_string()).find("\"key\"") != std::string::npos) {
                base = b;
                token = v->find("token")->as_string();
            }
        }
        if (base.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(base.empty());
    auto main = json::parse(control_call("GET", base + "/shell/main-key", token));
    ASSERT_TRUE(main.has_value());
    const std::string origin = main->find("origin")->as_string();
    const std::string key = main->find("key")->as_string();
    const unsigned short port = port_of(origin);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const Headers headers = {{"Host", host}, {"Origin", origin}, {"X-Tessaly-Key", key}};

    // Each status entry gives kind, name, the text as written and a state. The one checked here is
    // center's, refused at start because its combination was already held.
    auto status = http_call(port, "POST", "/ipc/invoke/hotkey_status", headers, "{}");
    EXPECT_NE(status.body.find(R"({"kind":"action","name":"center","accel":"Ctrl+Alt+Numpad5","state":"inUse"})"),
              std::string::npos)
        << status.body;

    // Waiting for the ": listening" line makes sure the subscription is live before the first
    // press, so an early action-run is not missed.
    auto stream = open_stream(port, headers, R"({"events": ["action-run"]})");
    ASSERT_TRUE(stream->wait_for(": listening\n\n")) << stream->received;
    // Ctrl+Alt+Slash opens the cheat sheet; its release alone does nothing: the keys are taken in order, and
    // the press's report is the first the stream gets.
    EXPECT_EQ(control_call("POST", base + "/hotkeys/press", token, R"({"modifiers": "ctrl+alt", "vk": 191, "release": true})"),
              R"({"reached":"program"})");
    EXPECT_EQ(control_call("POST", base + "/hotkeys/press", token, R"({"modifiers": "ctrl+alt", "vk": 191})"),
              R"({"reached":"program"})");
    EXPECT_TRUE(stream->wait_for(R"({"action":"showHotkeys","ok":true})")) << stream->received;
    // Counts "event: action-run" occurrences, resuming each search one character past the last
    // hit.
    const auto reports = [](const std::string& text) {
        std::size_t n = 0;
        for (auto at = text.find("event: action-run"); at != std::string::npos; at = text.find("event: action-run", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(reports(stream->received), 1u) << stream->received;
    windows = control_call("GET", base + "/shell/windows", token);
    EXPECT_NE(windows.find(R"("label":"overlay-cheatsheet","page":"cheatsheet.html")"), std::string::npos) << windows;
    // The sheet is opened with a URL fragment, and only its start is checked.
    EXPECT_NE(windows.find(R"("fragment":"%7B%22v%22%3A1)"), std::string::npos) << windows;
    // The user clicks into another program's window: the sheet loses the focus and closes.
    EXPECT_NE(windows.find(R"("focused":true,"ownerPid":0,"fragment")"), std::string::npos) << windows;
    // Setting the world's foreground to another program's window takes the focus from the sheet.
    // eventually polls every 20 ms and its result is ignored, because the next check reads the
    // last window list it fetched.
    control_call("PATCH", base + "/world", token, R"({"foreground": 131110})");
    (void)test::eventually([&] {
        return (windows = control_call("GET", base + "/shell/windows", token)).find("overlay-cheatsheet") == std::string::npos;
    }, std::chrono::milliseconds(20));
    EXPECT_EQ(windows.find("overlay-cheatsheet"), std::string::npos) << windows;
    // A press of the held combination is routed to the program holding it, which the answer names,
    // and not to this program.
    EXPECT_EQ(control_call("POST", base + "/hotkeys/press", token, R"({"modifiers": "ctrl+alt", "vk": 101})"),
              R"({"reached":"other","program":"C:\\Apps\\other.exe"})");

    // Quitting through the tray must end the process with code 0 within 30 seconds before the log
    // is read, so the log is complete.
    control_call("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    EXPECT_EQ(platform::sim::wait_real_process(*p, std::chrono::seconds(30)), 0);
    const std::string log = platform::sim::read_captured(
        (root / "sandbox" / "drives" / "c" / "Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log").string());
    EXPECT_NE(log.find("hotkey for center: Hotkey Ctrl+Alt+Numpad5 could not be registered: Cannot register the "
                       "hotkey: Hot key is already registered. (os error 1409)"),
              std::string::npos)
        << log;
    // The error_code overload keeps a failed cleanup from throwing after the checks have run.
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace corvane::test
