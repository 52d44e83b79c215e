/*
 * Reads and writes the launch-approval document and keeps the in-memory store in step with it. The
 * readers pull from a streaming JSON reader, from the document down to the map, each profile's
 * list and each approval, and any failure is returned as a message. load_launch_approvals reads
 * the file once at start and sorts it into usable, unusable or out of reach. save_launch_approvals
 * moves an unusable file aside before the first write and then writes the whole map. The editing
 * functions take the store's lock and then save.
 */
#include "window_profiles/launch_approvals.h"

#include <fmt/core.h>

#include <array>
#include <set>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "text/unicode.h"

namespace corvane::window_profiles {

namespace {

constexpr std::string_view kLaunchApprovalsLog = "corvane_lib::launch_guard";
constexpr std::array<std::string_view, 5> kApprovalKeys = {"exePath", "args", "workingDir", "sha256",
                                                           "approvedAt"};

// Index i names the field at kApprovalKeys[i], so both arrays must list the fields in the same
// order.
std::string* approval_field(settings::LaunchApproval& a, std::size_t i) {
    std::array<std::string*, 5> fields = {&a.exePath, &a.args, &a.workingDir, &a.sha256, &a.approvedAt};
    return fields[i];
}

// Rejects numbers, nulls and nested values, so an approval's fields are never filled from a
// non-text.
Result<std::string> read_text(json::Reader& r) {
    if (r.peek() != json::Next::string) return fail(r.error("an approval holds only texts"));
    return r.read_string();
}

// Accepts two shapes. In the array form texts are positional and map onto kApprovalKeys in order,
// and a shorter array leaves the remaining fields empty. In the object form unknown keys are
// skipped, a repeated known key fails, and a missing key leaves its field empty.
Result<settings::LaunchApproval> read_approval(json::Reader& r) {
    settings::LaunchApproval a;
    if (r.peek() == json::Next::array) {
        if (auto s = r.begin_array(); !s) return fail(s.error());
        for (std::size_t i = 0;; ++i) {
            auto more = r.next_element();
            if (!more) return fail(more.error());
            if (!*more) break;
            // A sixth element fails instead of being ignored, because no field index exists for
            // it.
            if (i >= kApprovalKeys.size()) return fail(r.error("an approval has at most five texts"));
            auto t = read_text(r);
            if (!t) return fail(t.error());
            *approval_field(a, i) = std::move(*t);
        }
        return a;
    }
    if (r.peek() != json::Next::object) return fail(r.error("an approval must be an object"));
    if (auto s = r.begin_object(); !s) return fail(s.error());
    // Records field indexes rather than key texts, so a duplicate is caught by position in
    // kApprovalKeys.
    std::set<std::size_t> seen;
    while (true) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        std::size_t i = 0;
        while (i < kApprovalKeys.size() && kApprovalKeys[i] != **key) ++i;
        // Unknown keys are skipped whole, nested values included, so extra fields written
        // elsewhere do not break the read.
        if (i == kApprovalKeys.size()) {
            if (auto s = r.skip_value(); !s) return fail(s.error());
            continue;
        }
        if (!seen.insert(i).second) return fail(r.error(fmt::format("duplicate field `{}`", **key)));
        auto t = read_text(r);
        if (!t) return fail(t.error());
        *approval_field(a, i) = std::move(*t);
    }
    return a;
}

// Profile names are stored as the file spells them, without passing through profile_key.
Result<ApprovalMap> read_map(json::Reader& r) {
    if (r.peek() != json::Next::object) return fail(r.error("\"profiles\" must be an object"));
    if (auto s = r.begin_object(); !s) return fail(s.error());
    ApprovalMap map;
    while (true) {
        auto name = r.next_key();
        if (!name) return fail(name.error());
        if (!*name) break;
        if (r.peek() != json::Next::array) return fail(r.error("the approvals of a profile must be a list"));
        if (auto s = r.begin_array(); !s) return fail(s.error());
        std::vector<settings::LaunchApproval> list;
        while (true) {
            auto more = r.next_element();
            if (!more) return fail(more.error());
            if (!*more) break;
            auto a = read_approval(r);
            if (!a) return fail(a.error());
            list.push_back(std::move(*a));
        }
        // A name given twice keeps its later list.
        map[std::move(**name)] = std::move(list);
    }
    return map;
}

}  // namespace

std::unique_lock<std::mutex> lock_launch_approvals(LaunchApprovalStore& store) {
    return std::unique_lock(store.mutex);
}

// For example, "  Work " and "WORK" both become "work" and so share one approval list.
std::string profile_key(std::string_view profile_name) {
    return to_lower_full(trim_white_space(profile_name));
}

Result<ApprovalMap> parse_launch_approvals(std::string_view text) {
    json::Reader r(text);
    ApprovalMap map;
    const json::Next top = r.peek();
    // Both top-level shapes are accepted. An empty array, or an object without "profiles", gives
    // an empty map.
    if (top == json::Next::array) {
        if (auto s = r.begin_array(); !s) return fail(s.error());
        for (std::size_t i = 0;; ++i) {
            auto more = r.next_element();
            if (!more) return fail(more.error());
            if (!*more) break;
            // A second element fails, so the array form carries exactly one map or none.
            if (i > 0) return fail(r.error("the document holds one map"));
            auto m = read_map(r);
            if (!m) return fail(m.error());
            map = std::move(*m);
        }
    } else if (top == json::Next::object) {
        if (auto s = r.begin_object(); !s) return fail(s.error());
        bool seen = false;
        while (true) {
            auto key = r.next_key();
            if (!key) return fail(key.error());
            if (!*key) break;
            // Other top-level keys are skipped, but only one "profiles" is allowed.
            if (**key != "profiles") {
                if (auto s = r.skip_value(); !s) return fail(s.error());
                continue;
            }
            if (seen) return fail(r.error("duplicate field `profiles`"));
            seen = true;
            auto m = read_map(r);
            if (!m) return fail(m.error());
            map = std::move(*m);
        }
    } else {
        return fail(r.error("the approvals document must be an object"));
    }
    // The reader's own finish check must also pass after the top value, otherwise the whole parse
    // fails.
    if (auto s = r.finish(); !s) return fail(s.error());
    return map;
}

// Always writes the object form with all five fields, whichever shape was read.
std::string launch_approvals_json(const ApprovalMap& approvals) {
    json::Object profiles;
    for (const auto& [name, list] : approvals) {
        json::Array items;
        for (const settings::LaunchApproval& a : list)
            items.push_back(json::Value(json::Object{{"exePath", json::Value(a.exePath)},
                                                     {"args", json::Value(a.args)},
                                                     {"workingDir", json::Value(a.workingDir)},
                                                     {"sha256", json::Value(a.sha256)},
                                                     {"approvedAt", json::Value(a.approvedAt)}}));
        profiles.emplace_back(name, json::Value(std::move(items)));
    }
    return json::to_pretty(json::Value(json::Object{{"profiles", json::Value(std::move(profiles))}}));
}

// The file is inspected and parsed before the lock is taken, so the lock covers only the hand-over
// into the store. A missing file, or a path that is not a regular file, ends with an empty map and
// a set path.
void load_launch_approvals(LaunchApprovalStore& store, std::string_view data_folder) {
    const std::string path = store::join_path(data_folder, kLaunchApprovalsFile);
    ApprovalMap map;
    std::optional<std::string> unusable;
    std::optional<std::string> out_of_reach;  // there, but locked or busy
    if (auto meta = platform::file_metadata(path); !meta) {
        // Only "not found" counts as absent. Any other metadata error means the file may exist but
        // cannot be reached now.
        if (!meta.error().not_found()) out_of_reach = meta.error().text();
    } else if (meta->kind != platform::FileKind::file) {
        // Not a file that could be lost: writing over it fails on its own.
    } else if (meta->size > kLaunchApprovalsReadCap) {
        unusable = "it is too large";
    } else if (auto bytes = platform::read_file_prefix(path, kLaunchApprovalsReadCap + 1); !bytes) {
        // The read asks for one byte more than the cap, so a file that grew past the cap after the
        // size check still shows up as too large.
        out_of_reach = bytes.error().text();
    } else if (bytes->size() > kLaunchApprovalsReadCap) {
        unusable = "it is too large";  // it grew between the two looks
    } else if (!valid_utf8(*bytes)) {
        unusable = "it is not UTF-8 text";
    } else if (auto parsed = parse_launch_approvals(*bytes); !parsed) {
        unusable = parsed.error();
    } else {
        map = std::move(*parsed);
    }
    auto lock = lock_launch_approvals(store);
    store.approvals = std::move(map);
    store.unusable_file_reason = std::move(unusable);
    // An out-of-reach file leaves the path unset, which turns every later save into a no-op for
    // this run.
    if (out_of_reach) {
        // The file may hold good approvals that are merely out of reach now: this run saves none.
        store.path.reset();
        CV_WARN("corvane_lib::settings", "cannot read {}: {}; it is left in place and not written in this run",
                path, redact_error_text(*out_of_reach));
        return;
    }
    store.path = path;
}

// Requires the store's lock; every caller in this document holds it. A write failure keeps the map
// in memory and only logs.
void save_launch_approvals(LaunchApprovalStore& store) {
    if (!store.path) return;
    if (store.unusable_file_reason) {
        auto meta = platform::file_metadata(*store.path);
        // A file deleted since start-up needs no moving aside.
        const bool gone = !meta && meta.error().not_found();
        if (!gone && !store::move_damaged_file(*store.path, redact_error_text(*store.unusable_file_reason))) {
            CV_WARN(kLaunchApprovalsLog, "cannot save launch approvals: the unreadable {} could not be moved aside",
                    kLaunchApprovalsFile);
            return;
        }
        // Cleared only after the move succeeds, so a failed move is retried on the next save.
        store.unusable_file_reason.reset();
    }
    // The whole map is serialized and replaced in one atomic write, never patched.
    if (auto written = store::write_file_atomic(*store.path, launch_approvals_json(store.approvals)); !written)
        CV_WARN(kLaunchApprovalsLog, "cannot save launch approvals: {}", redact_error_text(written.error()));
}

// Erasing a key that is not present changes nothing, yet the file is still rewritten.
void forget_launch_approvals(LaunchApprovalStore& store, std::string_view profile_name) {
    auto lock = lock_launch_approvals(store);
    store.approvals.erase(profile_key(profile_name));
    save_launch_approvals(store);
}

// When both names give the same key, for example "Work" and "work ", nothing moves, but the file
// is still rewritten.
void move_launch_approvals(LaunchApprovalStore& store, std::string_view from, std::string_view to) {
    auto lock = lock_launch_approvals(store);
    const std::string old_key = profile_key(from), new_key = profile_key(to);
    if (old_key != new_key) {
        // extract gives an empty node handle when the old key is absent. The new key's list is
        // erased whatever happens, so renaming a profile without approvals still drops those kept
        // under the new name.
        auto list = store.approvals.extract(old_key);
        store.approvals.erase(new_key);
        if (!list.empty()) {
            list.key() = new_key;
            store.approvals.insert(std::move(list));
        }
    }
    save_launch_approvals(store);
}

}  // namespace corvane::window_profiles
