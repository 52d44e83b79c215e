/*
 * Checks for new releases and remembers the result. fetch_update_manifest GETs the manifest with a
 * 15-second client and a body cap, accepts only status 200 and parses it, requiring a parseable
 * version. check_for_update reads the saved state under update_state_lock; an automatic check may
 * answer from the cached `last` within a day, otherwise it fetches outside the lock, then re-reads
 * the state under the lock before recording lastCheckUnix and `last`. build_check_answer turns the
 * release into an UpdateCheckAnswer, and check_answer_json into JSON. skip_version and
 * unskip_version edit the `skipped` field under the same lock.
 */
#include "updates/updater.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "json/reader.h"
#include "platform/clock.h"
#include "store/http.h"
#include "store/logging.h"
#include "text/maker_endpoints.h"
#include "text/redaction.h"
#include "text/release_manifest_text.h"
#include "text/unicode.h"
#include "updates/update_state.h"
#include "updates/versions.h"

namespace corvane::updates {

namespace {

constexpr std::string_view kUpdaterLog = "corvane_lib::updater";
constexpr std::uint64_t kDaySeconds = 86400;

}  // namespace

std::string manifest_url() { return fmt::format("https://{}/latest.json", kDownloadHost); }

Result<Release> fetch_update_manifest() {
    auto client = http::build_http_client(std::chrono::seconds(15));
    if (!client) return fail(client.error());
    http::RequestBuilder request = http::request("GET", manifest_url());
    request.max_body = kManifestBodyCap;
    auto response = http::send(*client, request);
    if (!response) {
        // An oversized body gets its own message; every other transport error goes through
        // network_error_text.
        if (response.error().kind == http::TransportErrorKind::too_large) return fail("The response is too large");
        return fail(http::network_error_text(response.error()));
    }
    if (response->status != 200) return fail(fmt::format("The update server answered {}", response->status));
    // The manifest is accepted only when its version parses with parse_version.
    return parse_release_manifest(response->body,
                                  [](std::string_view v) { return parse_version(v).has_value(); });
}

json::Value check_answer_json(const UpdateCheckAnswer& a) {
    json::Value release;
    if (a.release) {
        // The release goes through its JSON text and back; if that parse fails, `release` stays a
        // default json::Value.
        auto parsed = json::parse(release_json(*a.release));
        if (parsed) release = std::move(*parsed);
    }
    return json::Object{{"current", json::Value(a.current)},       {"checked", json::Value(a.checked)},
                        {"available", json::Value(a.available)},   {"release", std::move(release)},
                        {"skipped", json::Value(a.skipped)},       {"portable", json::Value(a.portable)},
                        {"canInstall", json::Value(a.canInstall)}, {"reason", json::Value(a.reason)}};
}

UpdateCheckAnswer build_check_answer(std::string_view current, const std::optional<Release>& release,
                                     bool checked, std::string_view skipped, bool portable) {
    UpdateCheckAnswer a;
    a.current = std::string(current);
    a.checked = checked;
    a.release = release;
    a.portable = portable;
    // Both versions must parse and the release must be strictly newer. Example: current "1.4.0",
    // release "1.5.0" is available, and a skipped "v1.5.0" matches it because the comparison is on
    // parsed versions. When nothing is available, skipped, canInstall and reason keep their
    // defaults.
    a.available = release && version_is_newer(release->version, current);
    if (a.available) {
        a.skipped = versions_equal(release->version, skipped);
        const bool has_checksum = release->setupSha256.has_value();
        a.canInstall = has_checksum && !portable;
        // "portable" wins over "noChecksum": a portable build without a checksum reports
        // "portable".
        a.reason = portable ? "portable" : !has_checksum ? "noChecksum" : "";
    }
    return a;
}

Result<UpdateCheckAnswer> check_for_update(const CheckContext& context, bool manual) {
    const std::string& current = context.running_version;
    const bool auto_check = context.auto_check();
    UpdateState state;
    {
        std::lock_guard lock(update_state_lock());
        state = read_update_state();
    }
    if (!manual) {
        // Automatic check with autoCheck off: no release and checked false, so nothing is
        // available.
        if (!auto_check) return build_check_answer(current, std::nullopt, false, "", context.portable());
        const std::uint64_t now = platform::unix_now_secs();
        // The check `now >= lastCheckUnix` keeps the unsigned subtraction from wrapping. Example:
        // last 1000, now 50000 gives 49000 < 86400, a cached answer; a last check at 2000000 with
        // now 1000000 skips the cache and fetches.
        if (now >= state.lastCheckUnix && now - state.lastCheckUnix < kDaySeconds)
            return build_check_answer(current, state.last, false, state.skipped, context.portable());
    }
    // The network request runs without update_state_lock, so other users of the file are not held
    // up by it.
    auto fetched = fetch_update_manifest();
    std::string skipped;
    {
        std::lock_guard lock(update_state_lock());
        // Re-read instead of reusing `state`, so that changes written during the fetch, such as a
        // skip, are kept.
        UpdateState fresh = read_update_state();
        fresh.lastCheckUnix = platform::unix_now_secs();
        // A failed fetch still advances lastCheckUnix, so automatic checks also wait a day after a
        // failure.
        if (!fetched) {
            write_update_state(fresh);
            CV_WARN(kUpdaterLog, "update check failed: {}", redact_error_text(fetched.error()));
            return fail(fetched.error());
        }
        CV_INFO(kUpdaterLog, "update check: latest {} (running {})", fetched->version, current);
        fresh.last = *fetched;
        write_update_state(fresh);
        // A manual check leaves `skipped` empty, which never matches a version, so the answer
        // always reports skipped false.
        if (!manual) skipped = fresh.skipped;
    }
    return build_check_answer(current, *fetched, true, skipped, context.portable());
}

Status skip_version(std::string_view version) {
    if (!parse_version(version)) return fail("Invalid version");
    std::lock_guard lock(update_state_lock());
    UpdateState state = read_update_state();
    // The trimmed text is stored as given, a leading "v" included.
    const std::string text(trim_white_space(version));
    if (state.skipped == text) return {};  // nothing changes, nothing is written
    state.skipped = text;
    std::string error;
    if (!write_update_state_checked(state, error)) return fail(fmt::format("Cannot save the update state: {}", error));
    return {};
}

Status unskip_version() {
    std::lock_guard lock(update_state_lock());
    UpdateState state = read_update_state();
    // Nothing skipped: success without a write.
    if (state.skipped.empty()) return {};
    state.skipped.clear();
    std::string error;
    if (!write_update_state_checked(state, error)) return fail(fmt::format("Cannot save the update state: {}", error));
    return {};
}

}  // namespace corvane::updates
