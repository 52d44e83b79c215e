// The text of crash_note.json: the note record, its reader (every key optional, unknown keys ignored, a
// key given twice or a value of the wrong type refused) and its pretty writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct CrashNote {
    std::string time;
    std::string version;
    std::string kind;  // "panic" or "error"
    std::string message;
    std::string location;
    bool asked = false;
    bool operator==(const CrashNote&) const = default;
};

// The note, or none when the text is not a note: malformed JSON, a wrong type, a repeated key, or both
// `time` and `kind` empty.
std::optional<CrashNote> parse_crash_note(std::string_view text);
// The note as an object with its six keys in record order, indented by two spaces, no final line feed.
std::string crash_note_json(const CrashNote& note);

}  // namespace corvane
