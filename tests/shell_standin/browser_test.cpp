/*
 * Checks that opening an address in the host's browser tries the given programs in order, starts
 * the first one that exists with only the app-mode argument, and starts nothing through the
 * simulated desk. When no program can be started, the error names the tried path.
 */
#include "shell/sim/browser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../platform/sim_world.h"
#include "platform/sim/world.h"
#include "support/wait.h"

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;

TEST(OpenInBrowser, StartsTheHostsBrowserInAppModeOnTheAddress) {
    // The clock is put in manual mode so nothing in the simulation moves on its own while the test
    // runs.
    test::reset_sim(R"({"clock":{"mode":"manual"}})");
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the path of the new
    // directory.
    char pattern[] = "/tmp/tessaly-browser-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    // A browser of the host that only notes how it was started.
    const fs::path fake = dir / "chromium";
    const fs::path noted = dir / "args.txt";
    // The fake browser is a shell script that writes each argument it got on a line of its own
    // into args.txt.
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << noted.string() << "\n";
    // owner_all gives the owner execute rights; without them the script could not be started as a
    // program.
    fs::permissions(fake, fs::perms::owner_all);
    const std::string missing = (dir / "no-browser").string();
    const std::string present = fake.string();

    const std::string address = "http://127.0.0.1:5000/open/abc";
    // The missing path comes first, so success shows that a program that cannot be started is
    // skipped for the next one.
    const std::string_view programs[] = {missing, present};
    ASSERT_TRUE(open_in_browser(programs, address));
    std::string args;
    (void)test::eventually([&] {
        std::stringstream text;
        text << std::ifstream(noted).rdbuf();
        args = text.str();
        return !args.empty();
    }, std::chrono::milliseconds(20));
    // Exactly one argument arrives, "--app=" followed by the address, and printf ends it with one
    // newline.
    EXPECT_EQ(args, "--app=" + address + "\n");
    // The browser is the host's: the simulated desk starts no program for it.
    platform::sim::with_world([](platform::sim::World& w) { EXPECT_TRUE(w.launches.empty()); });

    // With only the missing path, every attempt fails, so the result carries an error.
    const std::string_view none[] = {missing};
    auto failed = open_in_browser(none, address);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Cannot start a browser: ")) << failed.error();
    EXPECT_NE(failed.error().find(missing), std::string::npos) << failed.error();
    EXPECT_NE(address_line(address).find(address), std::string::npos);

    std::error_code ec;
    fs::remove_all(dir, ec);
    test::reset_sim();
}

}  // namespace
}  // namespace corvane::shell
