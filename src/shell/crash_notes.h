// The pending crash note (crash_note.json in the data folder): the last abnormal failure of the program,
// recorded by the panic hook and by command wrappers whose body failed internally.
#pragma once

#include <string>
#include <string_view>

namespace corvane::shell {

// Where notes go and the version they name; set once at start-up. Until the path is set, recording does
// nothing.
struct CrashNotes {
    std::string path;
    std::string version;
};

// Writes {time, version, kind, message, location, asked: false}, replacing any earlier note. The message
// is cut to 500 characters and the location to 200, after paths and control characters are removed. A
// note that cannot be written is dropped silently.
void record_crash_note(const CrashNotes& notes, std::string_view kind, std::string_view message,
                       std::string_view location);
// The cleaning applied to a note's texts.
std::string clean_note_text(std::string_view text, std::size_t max_chars);

}  // namespace corvane::shell
