/*
 * Builds and stores the pending crash note. Its texts have paths redacted and control characters
 * removed, are cut to a length, and the note then replaces the file in one atomic write.
 */
#include "shell/crash_notes.h"

#include "json/value.h"
#include "json/writer.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "text/unicode.h"

namespace corvane::shell {

std::string clean_note_text(std::string_view text, std::size_t max_chars) {
    // Paths of the user's machine stay out of a note that may be sent with a report.
    std::string cleaned = remove_control_chars(redact_error_text(text));
    // The cut comes after cleaning, so the limit counts what remains, in Unicode scalars.
    return std::string(take_scalars(cleaned, max_chars));
}

void record_crash_note(const CrashNotes& notes, std::string_view kind, std::string_view message,
                       std::string_view location) {
    // An unset path records nothing.
    if (notes.path.empty()) return;
    json::Object note;
    note.emplace_back("time", store::utc_now_iso());
    note.emplace_back("version", notes.version);
    note.emplace_back("kind", std::string(kind));
    note.emplace_back("message", clean_note_text(message, 500));
    note.emplace_back("location", clean_note_text(location, 200));
    note.emplace_back("asked", false);
    (void)store::write_file_atomic(notes.path, json::to_pretty(json::Value(std::move(note))));
}

}  // namespace corvane::shell
