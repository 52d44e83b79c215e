/*
 * Keeps the update state in one JSON file whose path is set once per process. The path lives in a
 * PathSlot behind its own mutex; update_state_lock is a separate lock that callers hold across a
 * whole read-change-write. read_file sorts the file into missing, unreadable, damaged or ok. The
 * reader moves a damaged file aside and returns the default state, and the writer checks again so
 * that it never overwrites a damaged file it could not move. Writes replace the whole file through
 * store::write_file_atomic.
 */
#include "updates/update_state.h"

#include <fmt/format.h>

#include "platform/fs.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"

namespace corvane::updates {

namespace {

constexpr std::string_view kUpdateStateLog = "corvane_lib::updater";

// The path and whether it was set; `set` lets an empty path count as set, so later calls cannot
// change it.
struct PathSlot {
    std::mutex mutex;
    std::string path;
    bool set = false;
};

// A function-local static, created on first use; its initialisation is thread-safe by the
// language.
PathSlot& slot() {
    static PathSlot s;
    return s;
}

enum class FileRead { missing, unreadable, damaged, ok };

// Reads the file; `damaged` when it is there and readable but not in the format (or too large).
FileRead read_file(const std::string& path, UpdateState& out, std::string& reason) {
    auto meta = platform::file_metadata(path);
    if (!meta) return meta.error().not_found() ? FileRead::missing : FileRead::unreadable;
    if (meta->kind != platform::FileKind::file) return FileRead::unreadable;
    // At most kUpdateStateReadCap bytes are read, so a size that reaches the cap may hide more
    // data and is treated as too large; a file of exactly the cap is refused too.
    auto bytes = platform::read_file_prefix(path, kUpdateStateReadCap);
    if (!bytes) return FileRead::unreadable;
    if (bytes->size() >= kUpdateStateReadCap) {
        reason = "the file is too large";
        return FileRead::damaged;
    }
    auto state = parse_update_state(*bytes);
    if (!state) {
        reason = "it is not an update state";
        return FileRead::damaged;
    }
    out = std::move(*state);
    return FileRead::ok;
}

// Moves a damaged file aside; false when it is still in place.
bool move_aside(const std::string& path, std::string_view reason) {
    return store::move_damaged_file(path, reason).has_value();
}

}  // namespace

void set_update_state_path(std::string path) {
    PathSlot& s = slot();
    std::lock_guard lock(s.mutex);
    if (s.set) return;
    s.path = std::move(path);
    s.set = true;
}

// The lock covers only the lookup: the returned reference outlives it, and read_update_state and
// write_update_state_checked copy the string at once.
const std::string& update_state_path() {
    PathSlot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.path;
}

void reset_update_state_path_for_tests() {
    PathSlot& s = slot();
    std::lock_guard lock(s.mutex);
    s.path.clear();
    s.set = false;
}

std::mutex& update_state_lock() {
    static std::mutex m;
    return m;
}

UpdateState read_update_state() {
    const std::string path = update_state_path();
    UpdateState state;
    // With no path set, the file is never touched.
    if (path.empty()) return state;
    std::string reason;
    // Only a damaged file is moved aside, and a failed move is ignored here; missing and
    // unreadable files leave `state` at its default because read_file assigns only on ok.
    if (read_file(path, state, reason) == FileRead::damaged) {
        (void)move_aside(path, reason);
        return UpdateState{};
    }
    return state;
}

bool write_update_state_checked(const UpdateState& state, std::string& error) {
    const std::string path = update_state_path();
    if (path.empty()) return true;
    // A damaged file that a reader could not move aside is still the user's: move it now or leave it.
    UpdateState on_disk;
    std::string reason;
    // Re-reading protects a damaged file whose move failed during an earlier read: the write stops
    // rather than replace it.
    if (read_file(path, on_disk, reason) == FileRead::damaged && !move_aside(path, reason)) {
        error = "update_state.json is damaged and could not be moved aside";
        CV_WARN(kUpdateStateLog, "cannot save the update state: {}", error);
        return false;
    }
    if (auto s = store::write_file_atomic(path, update_state_json(state)); !s) {
        error = s.error();
        // Only the logged copy is redacted; the caller gets the raw error text.
        CV_WARN(kUpdateStateLog, "cannot save the update state: {}", redact_error_text(error));
        return false;
    }
    return true;
}

void write_update_state(const UpdateState& state) {
    std::string error;
    (void)write_update_state_checked(state, error);
}

// Takes update_state_lock itself; a caller already holding it would deadlock, since std::mutex is
// not recursive.
std::string read_skipped_version() {
    std::lock_guard lock(update_state_lock());
    return read_update_state().skipped;
}

}  // namespace corvane::updates
