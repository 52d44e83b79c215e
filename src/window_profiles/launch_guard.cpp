/*
 * Decides whether a profile entry may start its program, and starts it. approve_profile_launch
 * validates an entry's program path, hashes the file and records an approval of path, arguments,
 * folder and digest under the profile's key. launch_entry later finds an approval that fits the
 * entry, hashes the file again and starts the process only when the digests match. The remaining
 * functions keep the entries' launchApproved copies and the stored lists in step with a profile's
 * current entries. All access to the store goes through its lock.
 */
#include "window_profiles/launch_guard.h"

#include <fmt/core.h>

#include <algorithm>

#include "platform/fs.h"
#include "platform/hash.h"
#include "platform/process.h"
#include "store/sanitize_text.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"
#include "window_profiles/exe_path.h"
#include "window_profiles/profile_lookup.h"

namespace corvane::window_profiles {

namespace {

constexpr std::size_t kHashChunk = 65536;

// The program's name as error texts show it.
std::string exe_text(const settings::ProfileEntry& entry) {
    return store::clean_text(entry.exe, 64, store::Trim::no);
}

// Each byte becomes two digits, high half first, so 0xA7 gives "a7" and a 32-byte SHA-256 gives 64
// characters.
std::string hex(const platform::Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::uint8_t b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

// The working folder of a start: the approved one, which must exist as a folder (starting the program
// anywhere else could make it act on other files), or the program's own folder.
Result<std::optional<std::string>> working_folder(const settings::ProfileEntry& entry, std::string_view program) {
    // With no approved folder, the program's parent folder is used, and a path without a parent
    // gives no folder at all.
    if (entry.workingDir.empty()) {
        const std::string_view parent = store::parent_of(program);
        if (parent.empty()) return std::optional<std::string>{};
        return std::optional<std::string>(std::string(parent));
    }
    auto valid = validate_path(entry.workingDir);
    if (!valid) return fail(valid.error());
    auto meta = platform::file_metadata(*valid);
    // A missing folder gets its own message, apart from other metadata errors.
    if (!meta && meta.error().not_found())
        return fail(fmt::format("Cannot start {}: its working folder does not exist", exe_text(entry)));
    if (!meta)
        return fail(fmt::format("Cannot start {}: its working folder cannot be read: {}", exe_text(entry),
                                meta.error().text()));
    if (meta->kind != platform::FileKind::folder)
        return fail(fmt::format("Cannot start {}: its working folder is not a folder", exe_text(entry)));
    return std::optional<std::string>(std::move(*valid));
}

}  // namespace

// The digest and the approval time take no part in the comparison, so approving the same program,
// arguments and folder again replaces the earlier approval.
bool same_launch_approval(const settings::LaunchApproval& a, const settings::LaunchApproval& b) {
    return equals_ignore_ascii_case(a.exePath, b.exePath) && a.args == b.args &&
           equals_ignore_ascii_case(a.workingDir, b.workingDir);
}

bool approval_fits_entry(const settings::LaunchApproval& a, const settings::ProfileEntry& e) {
    return equals_ignore_ascii_case(a.exePath, e.exePath) && a.args == e.launchArgs &&
           equals_ignore_ascii_case(a.workingDir, e.workingDir);
}

std::optional<settings::LaunchApproval> find_launch_approval(LaunchApprovalStore& store,
                                                             std::string_view profile_name,
                                                             const settings::ProfileEntry& entry) {
    // An entry without a program path never matches, even if an approval with an empty path is
    // stored.
    if (entry.exePath.empty()) return std::nullopt;
    auto lock = lock_launch_approvals(store);
    auto list = store.approvals.find(profile_key(profile_name));
    if (list == store.approvals.end()) return std::nullopt;
    for (const settings::LaunchApproval& a : list->second)
        if (approval_fits_entry(a, entry)) return a;
    return std::nullopt;
}

void refresh_launch_approved(LaunchApprovalStore& store, settings::WindowProfile& profile) {
    auto lock = lock_launch_approvals(store);
    auto list = store.approvals.find(profile_key(profile.name));
    for (settings::ProfileEntry& e : profile.entries) {
        // Every entry is cleared first, so an approval removed from the store does not linger on
        // the profile.
        e.launchApproved.reset();
        if (e.exePath.empty() || list == store.approvals.end()) continue;
        for (const settings::LaunchApproval& a : list->second)
            if (approval_fits_entry(a, e)) {
                e.launchApproved = a;
                break;
            }
    }
}

void keep_matching_approvals(LaunchApprovalStore& store, const settings::WindowProfile& profile) {
    auto lock = lock_launch_approvals(store);
    auto list = store.approvals.find(profile_key(profile.name));
    if (list == store.approvals.end()) return;
    const std::size_t dropped = std::erase_if(list->second, [&](const settings::LaunchApproval& a) {
        return std::none_of(profile.entries.begin(), profile.entries.end(),
                            [&](const settings::ProfileEntry& e) { return approval_fits_entry(a, e); });
    });
    // The file is rewritten only when something was dropped. The lock taken above covers the save.
    if (dropped > 0) save_launch_approvals(store);
}

std::vector<bool> launch_permissions(LaunchApprovalStore& store, const settings::WindowProfile& profile) {
    std::vector<bool> out;
    out.reserve(profile.entries.size());
    for (const settings::ProfileEntry& e : profile.entries)
        out.push_back(e.launchIfMissing && find_launch_approval(store, profile.name, e).has_value());
    return out;
}

Result<std::string> check_entry_program(const settings::ProfileEntry& entry) {
    if (entry.exePath.empty()) return fail("The program path of this window is unknown");
    auto program = check_exe_path(entry.exePath);
    if (!program) return program;
    // Only the working folder's path form is checked here. Whether it exists and is a folder is
    // checked at launch time.
    if (!entry.workingDir.empty())
        if (auto folder = validate_path(entry.workingDir); !folder) return fail(folder.error());
    return program;
}

Result<std::string> hash_program_file(std::string_view path) {
    auto meta = platform::file_metadata(path);
    if (!meta) return fail("The program does not exist");
    if (meta->kind != platform::FileKind::file) return fail("The program path is not a file");
    if (meta->size > kMaxProgramBytes) return fail("The program file is too large");
    auto file = platform::open_file(path, platform::OpenMode::read);
    if (!file) return fail(fmt::format("Cannot read the program: {}", file.error().text()));
    auto hash = platform::create_sha256_hash();
    if (!hash) return fail(fmt::format("Cannot read the program: {}", hash.error().text()));
    // The file is read in 64 KiB chunks until a read returns zero bytes. Any read or hash error
    // ends the whole hash with a "Cannot read the program" message.
    std::string chunk(kHashChunk, '\0');
    while (true) {
        auto n = platform::read_file(*file, chunk);
        if (!n) return fail(fmt::format("Cannot read the program: {}", n.error().text()));
        if (*n == 0) break;
        if (auto fed = platform::hash_data(*hash, std::string_view(chunk.data(), *n)); !fed)
            return fail(fmt::format("Cannot read the program: {}", fed.error().text()));
    }
    auto digest = platform::finish_hash(*hash);
    if (!digest) return fail(fmt::format("Cannot read the program: {}", digest.error().text()));
    return hex(*digest);
}

std::vector<std::string> split_launch_args(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    bool started = false;
    bool quoted = false;
    std::size_t i = 0;
    while (i < text.size() && out.size() < kMaxLaunchArgs) {
        // A run of backslashes is collapsed only before a quote. For example, three backslashes
        // and a quote give one backslash and a literal quote, while two backslashes and a quote
        // give one backslash and the quote then toggles quoting. Backslashes not before a quote
        // are copied as they are.
        if (text[i] == '\\') {
            std::size_t n = 0;
            while (i < text.size() && text[i] == '\\') ++i, ++n;
            started = true;
            if (i < text.size() && text[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (text[i] == '"') {
            // Quotes are never copied. Setting started means "" still yields an empty argument.
            quoted = !quoted;
            started = true;
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t len = decode_utf8_at(text, i, c);
        // Unquoted white space ends the current argument. Runs of white space yield nothing more,
        // because started is then false.
        if (is_white_space(c) && !quoted) {
            if (started) out.push_back(std::move(current));
            current.clear();
            started = false;
        } else {
            current.append(text.substr(i, len));
            started = true;
        }
        i += len;
    }
    // Collection stops once kMaxLaunchArgs arguments exist, and the rest of the text is not
    // examined.
    if (started && out.size() < kMaxLaunchArgs) out.push_back(std::move(current));
    return out;
}

// The checks run in this order: approval, program path, current digest against the approved one,
// then working folder. The digest is taken right before the start, so a file replaced since
// approval is refused. The process id is not kept.
Status launch_entry(LaunchApprovalStore& store, std::string_view profile_name, const settings::ProfileEntry& entry) {
    const auto approval = find_launch_approval(store, profile_name, entry);
    if (!approval) return fail(fmt::format("Launching {} was not approved", exe_text(entry)));
    auto program = check_entry_program(entry);
    if (!program) return fail(program.error());
    auto digest = hash_program_file(*program);
    if (!digest) return fail(digest.error());
    if (*digest != approval->sha256)
        return fail(fmt::format("{} changed since it was approved; approve it again", exe_text(entry)));
    auto folder = working_folder(entry, *program);
    if (!folder) return fail(folder.error());
    platform::ProcessStart start{*program, split_launch_args(entry.launchArgs), *folder};
    if (auto pid = platform::create_process(start); !pid)
        return fail(fmt::format("Cannot start {}: {}", exe_text(entry), pid.error().text()));
    return {};
}

Result<settings::WindowProfile> approve_profile_launch(store::AppState& state, LaunchApprovalStore& approvals,
                                                       std::string_view name, std::uint32_t entry_index) {
    // The profile is a clone, so the stored profile itself is not changed here.
    auto profile = find_window_profile_clone(state, name);
    if (!profile) return profile;
    if (entry_index >= profile->entries.size()) return fail("Invalid window index");
    const settings::ProfileEntry& entry = profile->entries[entry_index];
    auto program = check_entry_program(entry);
    if (!program) return fail(program.error());
    auto digest = hash_program_file(*program);
    if (!digest) return fail(digest.error());
    const settings::LaunchApproval approval{entry.exePath, entry.launchArgs, entry.workingDir, *digest,
                                            store::utc_now_iso()};
    {
        auto lock = lock_launch_approvals(approvals);
        auto& list = approvals.approvals[profile_key(profile->name)];
        // Any approval with the same program, arguments and folder is removed before the push, so
        // the list holds one per combination and the newest ends up last.
        std::erase_if(list, [&](const settings::LaunchApproval& a) { return same_launch_approval(a, approval); });
        list.push_back(approval);
        std::size_t total = 0;
        for (const auto& [key, l] : approvals.approvals) total += l.size();
        if (total > kMaxLaunchApprovals) {
            // The oldest approval of the profile with the most; on equal counts the later key.
            auto longest = approvals.approvals.end();
            for (auto it = approvals.approvals.begin(); it != approvals.approvals.end(); ++it)
                if (longest == approvals.approvals.end() || it->second.size() >= longest->second.size()) longest = it;
            longest->second.erase(longest->second.begin());
        }
        save_launch_approvals(approvals);
    }
    // Called after the block ends, because refresh_launch_approved takes the same non-recursive
    // mutex itself.
    refresh_launch_approved(approvals, *profile);
    return profile;
}

}  // namespace corvane::window_profiles
