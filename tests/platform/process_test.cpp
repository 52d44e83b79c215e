#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/env.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "sim_world.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* world_with_programs = R"({
  "clock": {"mode": "manual"},
  "self": {"pid": 4242, "exePath": "C:\\Program Files\\Tessaly\\Tessaly.exe"},
  "files": {"C:\\Apps\\editor.exe": "MZ", "C:\\Apps\\broken.exe": "MZ", "C:\\Work\\notes.txt": ""},
  "processes": [{"pid": 4, "exePath": "C:\\Windows\\System32\\ntoskrnl.exe", "protected": true},
                {"pid": 812, "exePath": "C:\\Windows\\explorer.exe"}],
  "programs": [
    {"exePath": "c:\\apps\\EDITOR.exe",
     "windows": [{"afterMs": 1500, "window": {"title": "second"}}, {"afterMs": 500, "window": {"title": "first"}}]},
    {"exePath": "C:\\Apps\\broken.exe", "failCode": 740}
  ]
})";

class ProcessTest : public test::SimTest {
protected:
    void SetUp() override { test::reset_sim(world_with_programs); }
    void TearDown() override { sim::set_window_opener({}); }
};

TEST_F(ProcessTest, AStartIsRecordedAndOpensItsScriptedWindowsInTime) {
    std::vector<std::pair<std::uint32_t, std::string>> opened;
    sim::set_window_opener([&](std::uint32_t pid, const json::Value& w) {
        opened.emplace_back(pid, w.find("title")->as_string());
    });
    ProcessStart start{"C:\\Apps\\Editor.exe", {"--open", "a file.txt", ""}, "C:\\Work"};
    auto pid = create_process(start);
    ASSERT_TRUE(pid) << pid.error().text();
    sim::with_world([&](sim::World& w) {
        ASSERT_EQ(w.launches.size(), 1u);
        EXPECT_EQ(w.launches[0].program, "C:\\Apps\\Editor.exe");
        // The program reads its arguments back from the one quoted line it was given.
        EXPECT_EQ(w.launches[0].commandLine, R"("C:\Apps\Editor.exe" --open "a file.txt" "")");
        EXPECT_EQ(w.launches[0].args, start.args);
        EXPECT_EQ(w.launches[0].workingFolder, std::optional<std::string>("C:\\Work"));
        EXPECT_EQ(w.launches[0].pid, *pid);
    });
    EXPECT_EQ(*process_image_path(*pid), "C:\\Apps\\Editor.exe");
    sim::advance_clock(499ms);
    EXPECT_TRUE(opened.empty());
    sim::advance_clock(1ms);
    sim::advance_clock(1s);
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {{*pid, "first"}, {*pid, "second"}};
    EXPECT_EQ(opened, expected);
}

TEST_F(ProcessTest, StartsThatFail) {
    struct Row {
        ProcessStart start;
        std::uint32_t code;
    };
    const Row rows[] = {
        {{"C:\\Apps\\broken.exe", {}, std::nullopt}, win_error::elevation_required},
        {{"C:\\Apps\\missing.exe", {}, std::nullopt}, win_error::file_not_found},
        {{"C:\\Nowhere\\x.exe", {}, std::nullopt}, win_error::path_not_found},
        {{"C:\\Apps\\editor.exe", {}, "C:\\Work\\notes.txt"}, win_error::directory},
        {{"C:\\Apps\\editor.exe", {}, "C:\\Gone"}, win_error::file_not_found},
    };
    for (const auto& r : rows) {
        auto pid = create_process(r.start);
        ASSERT_FALSE(pid) << r.start.program;
        EXPECT_EQ(pid.error().code, r.code) << r.start.program;
    }
    sim::with_world([](sim::World& w) { EXPECT_TRUE(w.launches.empty()); });
}

TEST_F(ProcessTest, ImagePathsOfOtherProcesses) {
    EXPECT_EQ(current_process_id(), 4242u);
    EXPECT_EQ(*process_image_path(4242), "C:\\Program Files\\Tessaly\\Tessaly.exe");
    EXPECT_EQ(*process_image_path(812), "C:\\Windows\\explorer.exe");
    EXPECT_EQ(process_image_path(4).error().code, win_error::access_denied);
    EXPECT_EQ(process_image_path(0).error().code, win_error::invalid_parameter);
    EXPECT_EQ(process_image_path(999).error().code, win_error::invalid_parameter);
}

TEST_F(ProcessTest, RegistryValuesUnderTheCurrentUser) {
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    EXPECT_EQ(reg_get_value(RegRoot::current_user, run, "Tessaly").error().code, win_error::file_not_found);
    RegValue path{RegType::sz, "\"C:\\Program Files\\Tessaly\\Tessaly.exe\"", 0, {}};
    ASSERT_TRUE(reg_set_value(RegRoot::current_user, run, "Tessaly", path));
    EXPECT_EQ(*reg_get_value(RegRoot::current_user, "SOFTWARE\\microsoft\\windows\\currentversion\\run\\",
                             "TESSALY"),
              path);
    RegValue approved{RegType::binary, "", 0, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    ASSERT_TRUE(reg_set_value(RegRoot::current_user, run + "\\..\\Explorer\\StartupApproved\\Run", "Tessaly",
                              approved));
    ASSERT_TRUE(reg_delete_value(RegRoot::current_user, run, "tessaly"));
    EXPECT_EQ(reg_delete_value(RegRoot::current_user, run, "tessaly").error().code,
              win_error::file_not_found);
    // The world shows what was written, typed values with their type.
    auto w = json::to_compact(sim::world_to_json());
    EXPECT_NE(w.find(R"("type":"binary","value":"020000000000000000000000")"), std::string::npos) << w;

    ASSERT_TRUE(
        sim::patch_world(*json::parse(R"({"registryDenied":["HKEY_CURRENT_USER\\Software\\Locked"]})")));
    EXPECT_EQ(reg_set_value(RegRoot::current_user, "software\\locked", "x", path).error().code,
              win_error::access_denied);
}

TEST_F(ProcessTest, EnvironmentNamesIgnoreCaseAndTheWorldDecidesWhatIsSet) {
    test::reset_sim(R"({"clock":{"mode":"manual"},"environment":{"CV_LOG":"Debug"}})");
    EXPECT_EQ(get_env_var("cv_log"), std::optional<std::string>("Debug"));
    EXPECT_EQ(get_env_var("PATH"), std::nullopt);  // not inherited unless the world asks
    ASSERT_TRUE(sim::patch_world(*json::parse(R"({"environment":{"CV_LOG":null,"X":"1"}})")));
    EXPECT_EQ(get_env_var("CV_LOG"), std::nullopt);
    EXPECT_EQ(get_env_var("x"), std::optional<std::string>("1"));
}

TEST_F(ProcessTest, RandomBytesRepeatWithASeedAndDifferWithout) {
    auto draw = [] {
        std::vector<std::uint8_t> b(16);
        EXPECT_TRUE(secure_random_bytes(b));
        return b;
    };
    test::reset_sim(R"({"clock":{"mode":"manual"},"randomSeed":7})");
    auto a = draw();
    test::reset_sim(R"({"clock":{"mode":"manual"},"randomSeed":7})");
    EXPECT_EQ(draw(), a);
    test::reset_sim(R"({"clock":{"mode":"manual"}})");
    EXPECT_NE(draw(), draw());
}

}  // namespace
}  // namespace corvane::platform
