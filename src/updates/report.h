// Crash notes and what may leave the machine: the pending note (crash_note.json) with its recorder,
// reader and deletion, the panic hook's report, and the anonymiser every outgoing text passes through.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "text/crash_note_text.h"

namespace corvane::updates {

// A report input as the page sends it, kept with the document built from it.
struct ReportInput {
    std::string kind;
    std::string message;
    std::string email;
    bool includeLog = false;
    std::string lang;
    bool operator==(const ReportInput&) const = default;
};

struct LastReport {
    ReportInput input;
    json::Value document;
};

// The report side of the updates unit. The three texts are set once at start-up, before any window or
// worker, and only read afterwards; until the path is set, notes are neither written, read nor deleted.
struct ReportState {
    std::string crash_note_path;
    std::string version;  // the program's version text, as notes and reports name it
    std::optional<std::string> log_folder;

    // The last report built (preview, crash prompt or send): what Send transmits when the input is the
    // same.
    std::mutex last_mutex;
    std::optional<LastReport> last;
};

inline constexpr std::size_t kNoteMessageChars = 500;
inline constexpr std::size_t kNoteLocationChars = 200;
// A note file this large or larger is not read.
inline constexpr std::size_t kNoteReadCap = 65536;

// Anonymised, without control characters, cut to `max_chars` scalars (what was removed does not count).
std::string clean_note_text(std::string_view text, std::size_t max_chars);

// Writes a fresh note {now, version, kind, cleaned message, cleaned location, asked false} over any
// earlier one. Silent: a note that cannot be written is dropped.
void record_crash_note(const ReportState& reports, std::string_view kind, std::string_view message,
                       std::string_view location);
// Writes the note as it is; a failure is dropped and the old file stays.
void write_crash_note(std::string_view path, const CrashNote& note);

// No note (no file, or the file cannot be opened), the note, or unreadable (a read failure, 64 KiB or
// more, or a text that is not a note).
struct NoteRead {
    std::optional<CrashNote> note;
    bool unreadable = false;
};
NoteRead read_crash_note(std::string_view path);
// Removes the note file; failures are ignored; nothing while the path is unset.
void delete_crash_note(const ReportState& reports);

// The panic hook's work: the error line "panic in thread {thread} at {location}: {payload}" (payload
// redacted), a flush of the log, and a "panic" note "{payload} (thread {thread})".
void report_panic(const ReportState& reports, std::string_view payload, std::string_view location,
                  std::string_view thread);

// Replaces paths, quoted texts, e-mail addresses, the user's and the computer's names and user-profile
// folder names by placeholders. Reads USERNAME, USER and COMPUTERNAME on each call; never fails.
std::string anonymize_report_text(std::string_view text);

}  // namespace corvane::updates
