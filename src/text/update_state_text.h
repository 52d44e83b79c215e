// update_state.json: the update machinery's memory between runs (the last check, the release it found,
// the skipped version and the automatic update's record), its strict reader and its writer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct Release {
    std::string version;
    std::string date;
    std::string setup;
    std::string portable;
    std::optional<std::string> setupSha256;
    std::optional<std::string> portableSha256;
    std::map<std::string, std::string> notes;  // by language code, in byte order
    bool operator==(const Release&) const = default;
};

struct AutoRecord {
    std::string version;
    std::uint32_t failures = 0;
    std::uint64_t lastAttemptDay = 0;
    std::string lastError;
    std::uint64_t lastErrorUnix = 0;
    std::uint64_t postponedUntil = 0;
    std::string cancelled;
    std::string installing;
    bool installingAutomatic = false;
    std::string updatedNotice;
    bool operator==(const AutoRecord&) const = default;
};

struct UpdateState {
    std::uint64_t lastCheckUnix = 0;
    std::string skipped;
    std::optional<Release> last;
    AutoRecord autoRecord;  // "auto" in the file
    bool operator==(const UpdateState&) const = default;
};

// Files of this size or more are not read.
inline constexpr std::size_t kUpdateStateReadCap = 262144;

// The state the text holds, or none when it is not in the file's format: objects (or arrays holding the
// values in table order) with unknown keys skipped, a key given twice refused, integers non-negative and
// within their width, texts only strings, nothing after the value but white space.
std::optional<UpdateState> parse_update_state(std::string_view text);

// The file's text: two-space indentation, keys in table order, notes in byte order, no final line break.
std::string update_state_json(const UpdateState& state);

// The JSON value of a release, as the update check answers it.
std::string release_json(const Release& release);

}  // namespace corvane
