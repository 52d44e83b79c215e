// The update check: the release manifest fetched from the download host, what the main window and the
// automatic update are told about it, and the skip of one version.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "result.h"
#include "text/update_state_text.h"

namespace corvane::updates {

// The manifest's address on the download host.
std::string manifest_url();

// Fetches "/latest.json" (15 s in all, 64 KiB at most, status 200 only) and reads it strictly.
[[nodiscard]] Result<Release> fetch_update_manifest();

struct UpdateCheckAnswer {
    std::string current;
    bool checked = false;
    bool available = false;
    std::optional<Release> release;
    bool skipped = false;
    bool portable = false;
    bool canInstall = false;
    std::string reason;
};
json::Value check_answer_json(const UpdateCheckAnswer& answer);

UpdateCheckAnswer build_check_answer(std::string_view current, const std::optional<Release>& release,
                                     bool checked, std::string_view skipped, bool portable);

// What the check needs from the rest of the program.
struct CheckContext {
    std::string running_version;
    std::function<bool()> auto_check;  // updates.autoCheck, read under the settings lock
    std::function<bool()> portable;    // install_kind
};

// A manual check always asks the server; an automatic one honours updates.autoCheck and asks at most once
// a day (a last check in the future, from a clock set back, asks again). Every network check moves
// lastCheckUnix; a successful one replaces `last`.
[[nodiscard]] Result<UpdateCheckAnswer> check_for_update(const CheckContext& context, bool manual);

// Stores the trimmed text as the skipped version: "Invalid version" when it does not parse, "Cannot save
// the update state: {error}" when the write fails.
[[nodiscard]] Status skip_version(std::string_view version);
// Clears the skipped version; writes nothing when none is skipped. Fails when the write fails.
[[nodiscard]] Status unskip_version();

}  // namespace corvane::updates
