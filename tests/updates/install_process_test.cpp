// The real program on a desk where it is installed: the scripted fake publishes a release and serves its
// installer under the download host over TLS; "Update now" downloads, verifies and starts the installer
// with its arguments and the program ends with 0. The next start settles the recorded install both ways.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/sim/trust_desk.h"
#include "shell/process_support.h"
#include "support/http_fake.h"
#include "support/wait.h"
#include "text/maker_endpoints.h"

namespace corvane::test {
namespace {

const std::string kInstaller = std::string("MZ Tessaly installer 1.15.0\n") + std::string(200 * 1024, 'i');

class InstallProcess : public RunningProcess {
protected:
    HttpFake fake;

    void SetUp() override {
        Process::SetUp();
        const std::string digest = platform::sim::sha256_hex(kInstaller);
        FakeRoute manifest;
        manifest.body = fmt::format(
            R"({{"product": "Tessaly", "version": "1.15.0", "setup": "https://{}/Tessaly-1.15.0-setup-x64.exe", "setup_sha256": "{}"}})",
            kDownloadHost, digest);
        fake.route("/latest.json", manifest);
        FakeRoute file;
        file.body = kInstaller;
        fake.route("/Tessaly-1.15.0-setup-x64.exe", file);

        json::Value world = json::Object{
            {"sandbox", json::Value((root / "sandbox").string())},
            {"inheritEnvironment", json::Value(true)},
            // The exit's wait runs on this clock: the test moves it once it has looked at the desk.
            {"clock", json::Value(json::Object{{"mode", json::Value("manual")}})},
            {"registry", *json::parse(R"({"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaly":
                                          {"InstallLocation": "\"C:\\Program Files\\Tessaly\\\""}})")},
            {"authenticode", *json::parse(fmt::format(
                                 R"({{"signatures": {{"{0}": {{"result": 0, "signer": "OSKAMERE"}}}},
                                     "versionBlocks": {{"{0}": {{"translations": [[1033, 1200]],
                                        "strings": {{"040904b0": {{"ProductVersion": "1.15.0"}}}}}}}}}})",
                                 digest))},
        };
        // Named first: g++ 12 ends a temporary of a range-for's range before the loop runs.
        const json::Value patch = fake.world_patch({std::string(kDownloadHost)});
        for (const auto& [k, v] : patch.as_object())
            world.as_object().emplace_back(k, v);
        std::ofstream(root / "world.json") << json::to_compact(world);
        launch();
    }

    void launch() {
        start({});
        std::tie(base, token) = control();
        ASSERT_FALSE(base.empty());
        HttpAnswer main_key = http("GET", base + "/shell/main-key", token);
        ASSERT_EQ(main_key.status, 200) << main_key.body;
        auto v = json::parse(main_key.body);
        shell = {v->find("origin")->as_string(), v->find("key")->as_string()};
    }

    void quit() {
        http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
        http("POST", base + "/clock/advance", token, R"({"ms": 1000})");
        ASSERT_EQ(platform::sim::wait_real_process(started.back(), std::chrono::seconds(30)), 0);
        base.clear();
    }

    // The state once the start-up has settled the recorded install (it runs beside the control endpoint).
    json::Value settled_state() {
        json::Value v;
        if (!test::eventually([&] {
                v = update_state();
                const json::Value* a = v.is_object() ? v.find("auto") : nullptr;
                return a && a->find("installing") && a->find("installing")->as_string().empty();
            }, std::chrono::milliseconds(10)))
            ADD_FAILURE() << "the install was not settled";
        return v;
    }

    json::Value update_state() {
        std::ifstream in(data_file("update_state.json"));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto v = json::parse(text);
        return v ? *v : json::Value();
    }
};

TEST_F(InstallProcess, AnInstallStartsTheInstallerAndEndsTheProgramThenTheNextStartSettlesIt) {
    HttpAnswer check = invoke("update_check", R"({"manual":true})");
    ASSERT_EQ(check.status, 200) << check.body;
    auto answer = json::parse(check.body);
    EXPECT_TRUE(answer->find("canInstall")->as_bool()) << check.body;
    EXPECT_FALSE(answer->find("portable")->as_bool()) << check.body;

    HttpAnswer install = invoke("update_install", R"({"version":"1.15.0"})");
    ASSERT_EQ(install.status, 200) << install.body;
    EXPECT_EQ(install.body, "null");

    // The installer was started from its download folder with its three arguments.
    HttpAnswer world = http("GET", base + "/world", token);
    ASSERT_EQ(world.status, 200);
    const auto desk = json::parse(world.body);
    ASSERT_TRUE(desk) << world.body;
    const json::Value* launches = desk->find("launches");
    ASSERT_TRUE(launches && launches->as_array().size() == 1u) << world.body;
    const json::Value& run = launches->as_array()[0];
    EXPECT_TRUE(run.find("program")->as_string().ends_with("\\Tessaly-1.15.0-setup-x64.exe")) << world.body;
    EXPECT_TRUE(run.find("program")->as_string().find("\\AppData\\Local\\Temp\\Tessaly-update-") != std::string::npos);
    EXPECT_EQ(json::to_compact(*run.find("args")), R"(["/P","/R","/UPDATE"])");
    EXPECT_EQ(update_state().find("auto")->find("installing")->as_string(), "1.15.0");

    // 600 ms later the program runs its exit and ends with 0. The exit thread may not be asleep yet when
    // the answer arrives: the clock moves on in steps until the program has ended.
    std::optional<int> code;
    for (int step = 0; step < 300 && !code; ++step) {
        http("POST", base + "/clock/advance", token, R"({"ms": 100})");
        code = platform::sim::wait_real_process(started.back(), std::chrono::milliseconds(100));
    }
    EXPECT_EQ(code, 0);
    base.clear();

    // Still 1.14.0 at the next start: a failed attempt of 1.15.0.
    launch();
    json::Value settled = settled_state();
    const json::Value* a = settled.find("auto");
    EXPECT_EQ(a->find("installing")->as_string(), "");
    EXPECT_EQ(a->find("version")->as_string(), "1.15.0");
    EXPECT_EQ(json::to_compact(*a->find("failures")), "1");
    EXPECT_EQ(a->find("lastError")->as_string(), "The installer was started but the version did not change");
    quit();

    // An automatic install that brought the running version: the page is told once.
    a = nullptr;
    settled.find("auto")->find("installing")->as_string() = "1.14.0";
    *settled.find("auto")->find("installingAutomatic") = json::Value(true);
    std::ofstream(data_file("update_state.json")) << json::to_compact(settled);
    launch();
    (void)settled_state();
    HttpAnswer status = invoke("update_auto_status");
    ASSERT_EQ(status.status, 200) << status.body;
    auto s = json::parse(status.body);
    EXPECT_EQ(s->find("updatedTo")->as_string(), "1.14.0") << status.body;
    EXPECT_EQ(json::to_compact(*s->find("failures")), "0") << status.body;
    quit();
}

}  // namespace
}  // namespace corvane::test
