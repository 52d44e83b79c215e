// A fresh simulated world per test, with helpers to put files on its drive and read them back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "settings/settings.h"

namespace corvane::test {

class StoreWorld : public ::testing::Test {
protected:
    // Each test starts from a reset world and the automatic clock at one fixed wall time; a failed
    // reset stops the test.
    void SetUp() override {
        auto reset = platform::sim::reset_world();
        ASSERT_TRUE(reset.has_value()) << reset.error();
        use_clock(platform::sim::ClockMode::automatic);
    }
    void TearDown() override {
        // Faults are cleared on teardown too, so a fault that lasts cannot reach past its own
        // test.
        platform::sim::with_world([](platform::sim::World& w) { w.fsFaults.clear(); });
    }

    static void use_clock(platform::sim::ClockMode mode) {
        platform::sim::ClockSetup setup;
        setup.mode = mode;
        setup.wall = *platform::sim::parse_wall_text("2026-03-01T08:15:02Z");
        platform::sim::setup_clock(setup);
    }

    // times defaults to -1, which tests use for a fault that lasts; they pass 1 for a single
    // failure.
    static void add_fault(std::string path, platform::sim::FsOp op, std::uint32_t code = 5, int times = -1) {
        platform::sim::with_world([&](platform::sim::World& w) {
            w.fsFaults.push_back(platform::sim::FsFault{std::move(path), op, code, times});
        });
    }
    static void clear_faults() {
        platform::sim::with_world([](platform::sim::World& w) { w.fsFaults.clear(); });
    }

    static void put_file(std::string_view path, std::string_view bytes) {
        // Everything before the last separator is the parent folder, which is created first so the
        // write can open the file.
        const auto at = path.find_last_of("\\/");
        ASSERT_TRUE(platform::create_folder_all(path.substr(0, at)).has_value());
        auto f = platform::open_file(path, platform::OpenMode::write_truncate);
        ASSERT_TRUE(f.has_value()) << f.error().text();
        ASSERT_TRUE(platform::write_file(*f, bytes).has_value());
    }
    static std::string read_all(std::string_view path) {
        // Reads at most 64 MiB (64 << 20 bytes). A missing file reads as "<missing>", so comparing
        // contents never needs an error check.
        auto bytes = platform::read_file_prefix(path, std::size_t{64} << 20);
        return bytes ? *bytes : std::string("<missing>");
    }
    // A settings file as it was written, read without the repair.
    static Result<settings::Settings> written_settings(std::string_view path) {
        return settings::parse_settings(read_all(path));
    }
    static bool exists(std::string_view path) { return platform::file_metadata(path).has_value(); }
    // A failed listing returns an empty list, so a missing folder and an empty one look the same.
    static std::vector<std::string> names_in(std::string_view folder) {
        auto names = platform::list_folder(folder);
        return names ? *names : std::vector<std::string>{};
    }
};

}  // namespace corvane::test
