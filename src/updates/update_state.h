// The update state on disk: the set-once path of update_state.json, the one lock every read-change-write
// holds, and the reader and writer. There is no copy in memory: each user reads the file anew under the
// lock, changes what it needs and writes the whole file back.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "text/update_state_text.h"

namespace corvane::updates {

inline constexpr std::string_view kUpdateStateFile = "update_state.json";

// Sets the path once (the data folder joined with update_state.json); a second call is ignored. Until it
// is set, reads give the default state and writes do nothing.
void set_update_state_path(std::string path);
// The path, empty while unset.
const std::string& update_state_path();

// The process-wide lock of update_state.json; a holder that failed does not block later users.
std::mutex& update_state_lock();

// The state in the file (the caller holds the lock). A missing or unreadable file gives the default
// state. A file that is there but not in the format (damaged, too large) is moved aside with a warning
// first, so that the next write does not replace what the user chose.
UpdateState read_update_state();
// Writes the whole state (the caller holds the lock); failures are logged, never returned. A damaged file
// that could not be moved aside is left alone.
void write_update_state(const UpdateState& state);
// The same, telling whether the state reached the disk (the commands that must say so).
[[nodiscard]] bool write_update_state_checked(const UpdateState& state, std::string& error);

// The skipped version, read under the lock.
std::string read_skipped_version();

// Test seam: forgets the path (tests set it again per case).
void reset_update_state_path_for_tests();

}  // namespace corvane::updates
