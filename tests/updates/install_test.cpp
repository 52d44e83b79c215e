// The installer's download, verification and start against the scripted fake over TLS under the real
// download host: an install with its progress, arguments and exit; refusals that leave no download
// folder; the version resource's size limits; the held file; a second verification that fails because
// the verdict changed; the parked download installed without a fetch; one install at a time.
#include <gtest/gtest.h>

#include "updates/commands.h"
#include "updates/download.h"
#include "updates/installer.h"
#include "updates/install_kind.h"
#include "updates/install_world.h"

namespace corvane::updates {
namespace {

using test::FakeRoute;
using test::kRelease;

class Install : public test::InstallWorld {};

// Each effect of the full path is checked through its trace: the launch on the fake desk, the
// fixture's backup and exit counters, the recorded state, the download folder and the emitted
// progress events.
TEST_F(Install, AnInstallDownloadsVerifiesStartsTheInstallerAndExits) {
    auto done = install_update(*unit, kRelease);
    ASSERT_TRUE(done) << done.error();

    const auto runs = launches();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].program.starts_with(test::kTempFolder + "\\Tessaly-update-")) << runs[0].program;
    EXPECT_TRUE(runs[0].program.ends_with("\\Tessaly-1.15.0-setup-x64.exe")) << runs[0].program;
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"/P", "/R", "/UPDATE"}));
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(unit->install_in_progress.load()) << "a started installer keeps the install";
    EXPECT_EQ(state().autoRecord.installing, kRelease);
    EXPECT_FALSE(state().autoRecord.installingAutomatic);
    // The installer's folder stays for the installer; the clean-up at a later start removes it.
    EXPECT_EQ(download_folders().size(), 1u);
    // The launched file holds exactly the served bytes, so the download wrote the whole body
    // unchanged into the folder it started.
    EXPECT_EQ(read_all(runs[0].program), bytes);

    const auto p = progress();
    // Check comes first, verify second to last and install last, with download events between
    // them, so fewer than four events would mean a stage was skipped.
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p.front().stage, "check");
    EXPECT_EQ(p[p.size() - 2].stage, "verify");
    EXPECT_EQ(p.back().stage, "install");
    // Starting at 0 means the first download event must itself be at least kProgressStep bytes in.
    std::uint64_t last = 0;
    std::vector<std::uint64_t> received;
    for (const auto& e : p)
        if (e.stage == "download") {
            EXPECT_EQ(e.total, bytes.size());
            received.push_back(e.received);
        }
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), bytes.size()) << "the end of the body is reported once more";
    // The loop stops before the final event, because that closing report of the full size may come
    // less than a step after the one before it; with the 300 KiB body and 256 KiB steps the events
    // are 262144 and 307200, and only 262144 - 0 is checked.
    for (std::size_t i = 0; i + 1 < received.size(); ++i) {
        EXPECT_GE(received[i] - last, kProgressStep) << "events come at most every 256 KiB";
        last = received[i];
    }
    // Every verification state was closed again.
    EXPECT_EQ(platform::sim::with_world([](platform::sim::World& w) { return w.trust.open.size(); }), 0u);
}

// The next call of `op` on the version resource fails with ERROR_ACCESS_DENIED.
void fail_next_call(const std::string& op) {
    // The fault is injected into the simulated authenticode desk with "times": 1, so only the next
    // call of that operation fails and the following case in a loop starts without it.
    auto r = platform::sim::patch_world(*json::Reader(
        R"({"authenticode": {"faults": [{"op": ")" + op + R"(", "code": 5, "times": 1}]}})").read_value());
    ASSERT_TRUE(r) << r.error();
}

// Every case must end with the exact refusal text, no download folder, no launch, no exit call and
// the in-progress flag given back, whichever step refused.
TEST_F(Install, RefusalsLeaveNoDownloadFolderAndGiveTheInstallBack) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string version;
        std::string error;
    };
    const std::string path = test::kInstallerPath;
    // route turns a response into an arrange step; it captures the response by value, so each
    // case's lambda serves its own body at the installer path when it runs.
    auto route = [&](FakeRoute r) { return [this, path, r] { fake.route(path, r); }; };
    FakeRoute partial;
    partial.status = 206;
    partial.body = bytes;
    FakeRoute moved;
    moved.status = 302;
    // The Location stays on the download host, so the refusal can come only from the 302 status
    // itself.
    moved.headers = {{"Location", "https://download.oskamere.com/elsewhere.exe"}};
    FakeRoute announced_too_much;
    announced_too_much.body = "x";
    // The body is a single byte while the announced length is kDownloadLimit + 1, so only the
    // announced length can cause this refusal.
    announced_too_much.content_length = kDownloadLimit + 1;
    FakeRoute short_body;
    short_body.body = bytes.substr(0, bytes.size() - 1);
    // The announced length is the full size but the body is one byte short, which must give the
    // incomplete-download error rather than a checksum mismatch.
    short_body.content_length = bytes.size();
    FakeRoute changed;
    changed.body = bytes;
    // Flipping the lowest bit of byte 100 keeps the length and changes the SHA-256, so only the
    // checksum comparison can fail.
    changed.body[100] ^= 1;
    // The cases cover a stale version request, status and size refusals, content mismatch,
    // signature and signer checks, where a signer name merely containing the maker's is refused,
    // the embedded version, a release not newer than 1.14.0, and faults in both version-resource
    // reads.
    const Case cases[] = {
        {"another version asked for", [] {}, "1.16.0",
         "A different version was published in the meantime; check for updates again"},
        {"a 206", route(partial), kRelease, "The download server answered 206"},
        {"a redirect is not followed", route(moved), kRelease, "The download server answered 302"},
        {"more than 100 MiB announced", route(announced_too_much), kRelease, "The download is larger than allowed"},
        {"a byte short", route(short_body), kRelease, "The download was incomplete"},
        {"other bytes", route(changed), kRelease, "The download does not match the published SHA-256 checksum"},
        {"unsigned", [this] { sign(bytes, kRelease, R"({"result": "0x800B0100"})"); }, kRelease,
         "Signature check failed: the file is not signed (0x800B0100)"},
        {"another publisher's name containing the maker's",
         [this] { sign(bytes, kRelease, R"({"result": 0, "signer": "Not OSKAMERE Ltd"})"); }, kRelease,
         "Signature check failed: signed by \"Not OSKAMERE Ltd\", not OSKAMERE"},
        {"another version inside", [this] { sign(bytes, "1.15.1"); }, kRelease,
         "The installer is version 1.15.1, but 1.15.0 was published"},
        {"no version", [this] { publish("1.14.0", bytes); }, "1.14.0", "This version is not newer than the installed one"},
        {"the version size unreadable", [] { fail_next_call("versionSize"); }, kRelease, "The file has no version information"},
        {"the version block unreadable", [] { fail_next_call("versionInfo"); }, kRelease,
         "Cannot read the version information: Access is denied. (os error 5)"},
    };
    for (const auto& c : cases) {
        // Publishing and signing again each round undoes the route or verdict the previous case
        // left behind before this case arranges its own.
        publish(kRelease, bytes);
        sign(bytes, kRelease);
        c.arrange();
        fake.clear_requests();
        auto r = install_update(*unit, c.version);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        EXPECT_TRUE(download_folders().empty()) << c.name;
        EXPECT_FALSE(unit->install_in_progress.load()) << c.name;
        EXPECT_TRUE(launches().empty()) << c.name;
        EXPECT_EQ(exits, 0) << c.name;
    }
}

// The version resource's size as the size query gives it: 1 to 4 MiB is read, whatever it holds.
TEST_F(Install, TheVersionResourceIsReadFrom1ByteTo4MiB) {
    struct Case {
        const char* name;
        std::uint32_t size;
        std::string error;  // empty: verified
    };
    // Size 1 gives only the first byte of the block, so the version strings cannot be found;
    // 4'194'304 is exactly 4 MiB and still read, while one byte more is treated like size 0, as no
    // version information.
    const Case cases[] = {
        {"a size of 0 given without an error", 0, "The file has no version information"},
        {"one byte, which cuts the block", 1, "The file has no product version"},
        {"the block followed by zero bytes up to 4 MiB", 4'194'304, ""},
        {"a byte over 4 MiB", 4'194'305, "The file has no version information"},
    };
    // The file is put straight into the temp folder, so verify_installer is exercised apart from
    // any download.
    const std::string path = test::kTempFolder + "\\Tessaly-1.15.0-setup-x64.exe";
    put_file(path, bytes);
    for (const auto& c : cases) {
        // Signing again with each size replaces the previous case's block for the same digest.
        sign(bytes, kRelease, R"({"result": 0, "signer": "OSKAMERE"})", c.size);
        // The expected checksum matches the file and the running version 1.14.0 is older than
        // kRelease, so only the resource size decides each case.
        auto held = verify_installer(path, platform::sim::sha256_hex(bytes), kRelease, "1.14.0");
        // A success maps to an empty string, so both outcomes compare against the case's error
        // text.
        EXPECT_EQ(held ? std::string() : held.error(), c.error) << c.name;
    }
}

TEST_F(Install, ABodyPastTheLimitWithoutAnnouncementStopsAfterThatPiece) {
    FakeRoute chunked;
    chunked.body = bytes;
    // A chunked body carries no announced length, so the limit can only be noticed while the
    // pieces are read.
    chunked.chunked = true;
    chunked.chunk_size = 16 * 1024;
    fake.route(test::kInstallerPath, chunked);
    // The last value is the size limit, here 307199 for the 307200-byte body, so the final
    // 12288-byte piece after eighteen 16 KiB pieces crosses it.
    DownloadContext context{"1.14.0", false, {}, bytes.size() - 1};
    auto r = download_update(context, kRelease);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The download is larger than allowed");
    EXPECT_TRUE(download_folders().empty());
    // At the limit itself the same body is taken.
    context.limit = bytes.size();
    auto taken = download_update(context, kRelease);
    ASSERT_TRUE(taken) << taken.error();
    // Discarding closes the held file and removes its folder, which the next line requires.
    discard_download(*taken);
    EXPECT_TRUE(download_folders().empty()) << "discarding removes the folder";
}

TEST_F(Install, TheHeldDownloadCannotBeChangedAndASecondVerificationRepeatsEveryCheck) {
    auto download = download_update(DownloadContext{"1.14.0", false, {}}, kRelease);
    ASSERT_TRUE(download) << download.error();
    ASSERT_TRUE(download->file && download->file->is_open());
    // The download keeps its file open, so opening it for writing or removing it fails with a
    // sharing violation and the folder cannot be removed either.
    auto write = platform::open_file(download->path, platform::OpenMode::write_truncate);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().code, platform::win_error::sharing_violation);
    auto removed = platform::remove_file(download->path);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().code, platform::win_error::sharing_violation);
    EXPECT_FALSE(remove_folder_tree(download->folder)) << "the folder stays while its file is held";
    EXPECT_EQ(read_all(download->path), bytes);

    // The certificate is revoked while the download waits: the start verifies again and refuses.
    sign(bytes, kRelease, R"({"result": "0x800B010C"})");
    InstallContext context;
    context.running_version = "1.14.0";
    context.exit_app = [this] { ++exits; };
    const std::string folder = download->folder;
    // start_update_install takes the download by move; on this refusal it still removes the folder
    // and records no install, launch or exit.
    auto started = start_update_install(context, std::move(*download), false);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Signature check failed: the signing certificate was revoked (0x800B010C)");
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(launches().empty());
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(state().autoRecord.installing.empty());
}

TEST_F(Install, AParkedDownloadOfThatVersionIsInstalledWithoutAFetch) {
    auto download = download_update(DownloadContext{"1.14.0", false, {}}, kRelease);
    ASSERT_TRUE(download) << download.error();
    // The verified download is parked on the unit and the request log cleared afterwards, so the
    // later install can be shown to fetch nothing, not even the manifest.
    put_pending_download(unit->pending_download, std::move(*download));
    fake.clear_requests();

    // Another version leaves the parked one in place.
    EXPECT_FALSE(pending_update(unit->pending_download, "1.16.0"));
    ASSERT_TRUE(pending_version(unit->pending_download));

    ASSERT_TRUE(install_update(*unit, "1.15.0"));
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(launches().size(), 1u);
    // Installing consumes the parked download, so no pending version remains.
    EXPECT_FALSE(pending_version(unit->pending_download));
}

TEST_F(Install, ASecondInstallIsRefusedWhileTheFirstRuns) {
    FakeRoute stalled;
    stalled.body = bytes;
    // The stall holds the body until the gate "go" opens, so the first install stays inside its
    // download while the second call runs.
    stalled.stalls = {{1000, 0, "go"}};
    fake.route(test::kInstallerPath, stalled);
    std::optional<Status> first;
    std::thread t([&] { first = install_update(*unit, kRelease); });
    // The first owns the install once its download is under way.
    while (fake.requests().size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two logged requests, the manifest and the installer, show the first call is already in its
    // download and so holds the install.
    auto second = install_update(*unit, kRelease);
    // The gate opens only after the second call has returned, so the first still held the install
    // when the second was refused.
    fake.open_gate("go");
    t.join();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "An update is already being installed");
    ASSERT_TRUE(first && *first) << (first && !*first ? first->error() : "");
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(Install, APortableCopyDownloadsNothing) {
    // The portable hook reads this field at call time, so setting it after SetUp is enough; the
    // refusal comes before any request reaches the fake.
    portable = true;
    auto r = install_update(*unit, kRelease);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "This is the portable version: download the new version from the website");
    EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace corvane::updates
