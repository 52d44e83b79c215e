// A desk with a published release: the scripted fake serves "/latest.json" and the installer under the
// download host over TLS, and the desk knows the installer's content as signed by the maker with a
// version block of that release. Tests change the verdict, the block or the routes from here.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/trust_desk.h"
#include "platform/sim/world.h"
#include "store/store_world.h"
#include "support/http_fake.h"
#include "text/maker_endpoints.h"
#include "updates/auto_status.h"
#include "updates/update_state.h"

namespace corvane::test {

// kRelease is newer than the running version 1.14.0 set in SetUp, so the published release is
// installable by default.
inline const std::string kRelease = "1.15.0";
inline const std::string kInstallerPath = "/Tessaly-1.15.0-setup-x64.exe";
// The state file lives in the roaming folder SetUp creates before pointing the state path at it.
inline const std::string kStatePath = "C:\\Users\\user\\AppData\\Roaming\\Tessaly\\update_state.json";
inline const std::string kTempFolder = "C:\\Users\\user\\AppData\\Local\\Temp";

// Installer bytes of a given size (a recognisable start, then filler).
inline std::string installer_bytes(std::size_t size = 300 * 1024) {
    std::string out = "MZ Tessaly installer " + kRelease + "\n";
    for (std::size_t i = 0; out.size() < size; ++i)
        out.push_back(static_cast<char>('a' + i % 26));
    // Letters from a to z repeat until the size is reached; resize also cuts the header when the
    // size is smaller, so a size of 10 keeps just the first 10 header characters.
    out.resize(size);
    return out;
}

// One decoded "update-progress" event; total stays empty when the payload has no total or a null
// one.
struct ProgressEvent {
    std::string stage;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
};

class InstallWorld : public StoreWorld {
protected:
    HttpFake fake;
    std::string bytes = installer_bytes();
    std::shared_ptr<updates::UpdatesUnit> unit = std::make_shared<updates::UpdatesUnit>();
    bool portable = false;
    bool auto_check = true;
    bool auto_install = true;
    // The unit's emit hook can be called from another thread, as in the concurrent-install test,
    // so events is only touched under this mutex.
    std::mutex events_mutex;
    std::vector<std::pair<std::string, std::string>> events;  // name, payload
    // The backup and exit_app hooks only count their calls, so an install that ends the program
    // leaves the test process running.
    int exits = 0;
    int backups = 0;

    void SetUp() override {
        StoreWorld::SetUp();
        use_clock(platform::sim::ClockMode::manual);
        // Resetting here and again in TearDown keeps one test's state path from reaching the next.
        updates::reset_update_state_path_for_tests();
        ASSERT_TRUE(platform::create_folder_all("C:\\Users\\user\\AppData\\Roaming\\Tessaly").has_value());
        updates::set_update_state_path(kStatePath);
        // The fake's world patch for the download host is applied before publishing, so every
        // install in a test reaches the fake.
        ASSERT_TRUE(platform::sim::patch_world(fake.world_patch({std::string(kDownloadHost)})).has_value());
        publish(kRelease, bytes);
        sign(bytes, kRelease);
        unit->running_version = "1.14.0";
        // The hooks read the fixture's fields when called, so a test can change portable,
        // auto_check or auto_install after SetUp.
        unit->auto_check = [this] { return auto_check; };
        unit->auto_install = [this] { return auto_install; };
        unit->portable = [this] { return portable; };
        unit->emit = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(events_mutex);
            events.emplace_back(std::string(name), std::move(payload));
        };
        unit->backup = [this] { ++backups; };
        unit->exit_app = [this] { ++exits; };
    }
    void TearDown() override {
        // Any download still parked is discarded so its held file and folder do not outlast the
        // test.
        updates::discard_pending_download(unit->pending_download);
        updates::reset_update_state_path_for_tests();
        StoreWorld::TearDown();
    }

    // The manifest for `version` with the installer's checksum and the installer's bytes.
    void publish(const std::string& version, const std::string& body, std::optional<std::string> checksum = {}) {
        FakeRoute manifest;
        // The checksum defaults to the body's own hash, and the installer path carries the
        // version, so publish("1.14.0", ...) serves a different path from kRelease.
        manifest.body = fmt::format(
            R"({{"product": "Tessaly", "version": "{}", "setup": "https://{}/Tessaly-{}-setup-x64.exe", "setup_sha256": "{}"}})",
            version, kDownloadHost, version, checksum.value_or(platform::sim::sha256_hex(body)));
        fake.route("/latest.json", manifest);
        FakeRoute file;
        file.body = body;
        fake.route(fmt::format("/Tessaly-{}-setup-x64.exe", version), file);
    }

    // The desk's verdict and version block for some content, the version resource as large as the block
    // unless `resource_size` says otherwise.
    static void sign(const std::string& content, const std::string& product_version,
                     const std::string& signature = R"({"result": 0, "signer": "OSKAMERE"})",
                     std::optional<std::uint32_t> resource_size = std::nullopt) {
        // Verdict and version block are keyed by the content's digest, so any file with those
        // exact bytes gets them; a null resourceSize leaves the resource as large as the block.
        const std::string digest = platform::sim::sha256_hex(content);
        auto r = platform::sim::patch_world(*json::Reader(fmt::format(
            R"({{"authenticode": {{"signatures": {{"{0}": {1}}},
                "versionBlocks": {{"{0}": {{"translations": [[1033, 1200]],
                                           "strings": {{"040904b0": {{"ProductVersion": "{2}"}}}},
                                           "resourceSize": {3}}}}}}}}})",
            digest, signature, product_version,
            resource_size ? std::to_string(*resource_size) : std::string("null"))).read_value());
        ASSERT_TRUE(r) << r.error();
    }

    static UpdateState state() {
        // Reading under update_state_lock keeps the read from overlapping a write of the state
        // file.
        std::lock_guard lock(updates::update_state_lock());
        return updates::read_update_state();
    }

    // Download folders left in the temporary folder.
    static std::vector<std::string> download_folders() {
        std::vector<std::string> out;
        // A missing temp folder gives an empty list, and names without the download prefix are
        // ignored.
        auto names = platform::list_folder(kTempFolder);
        if (!names) return out;
        for (const auto& n : *names)
            if (n.starts_with("Tessaly-update-")) out.push_back(n);
        return out;
    }

    std::vector<ProgressEvent> progress() {
        std::lock_guard lock(events_mutex);
        std::vector<ProgressEvent> out;
        // Only "update-progress" events are decoded, in the order they were emitted.
        for (const auto& [name, payload] : events) {
            if (name != "update-progress") continue;
            auto v = json::Reader(payload).read_value();
            ProgressEvent e;
            e.stage = v->find("stage")->as_string();
            e.received = static_cast<std::uint64_t>(v->find("received")->as_i64());
            if (const json::Value* t = v->find("total"); t && !t->is_null())
                e.total = static_cast<std::uint64_t>(t->as_i64());
            out.push_back(e);
        }
        return out;
    }

    static std::vector<platform::sim::Launch> launches() {
        // The launches are copied out inside with_world, so the caller gets a snapshot.
        return platform::sim::with_world([](platform::sim::World& w) { return w.launches; });
    }
};

}  // namespace corvane::test
