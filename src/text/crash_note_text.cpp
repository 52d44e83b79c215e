/*
 * Reads and writes the crash note. parse_crash_note walks a JSON object key by key with a
 * streaming reader, filling the note's five text fields and its flag. crash_note_json writes the
 * same six keys back through the pretty writer.
 */
#include "text/crash_note_text.h"

#include <set>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace corvane {

std::optional<CrashNote> parse_crash_note(std::string_view text) {
    json::Reader reader(text);
    if (!reader.begin_object()) return std::nullopt;
    CrashNote note;
    std::set<std::string> seen;
    for (;;) {
        auto key = reader.next_key();
        if (!key) return std::nullopt;
        // An outer empty result is a read failure. An inner empty one is the end of the object,
        // which ends the loop.
        if (!*key) break;
        // A key already in `seen` refuses the whole note, so {"kind":"a","kind":"b"} gives none
        // rather than the last value.
        if (!seen.insert(**key).second) return std::nullopt;
        std::string* field = nullptr;
        if (**key == "time") field = &note.time;
        else if (**key == "version") field = &note.version;
        else if (**key == "kind") field = &note.kind;
        else if (**key == "message") field = &note.message;
        else if (**key == "location") field = &note.location;
        if (field) {
            auto value = reader.read_string();
            if (!value) return std::nullopt;
            *field = std::move(*value);
        } else if (**key == "asked") {
            auto value = reader.read_bool();
            if (!value) return std::nullopt;
            note.asked = *value;
        } else if (!reader.skip_value()) {
            return std::nullopt;
        }
    }
    if (!reader.finish()) return std::nullopt;
    // A note needs a time or a kind: {"version":"1"} alone is not a note, and neither is {}.
    if (note.time.empty() && note.kind.empty()) return std::nullopt;
    return note;
}

std::string crash_note_json(const CrashNote& note) {
    json::Object o;
    o.emplace_back("time", note.time);
    o.emplace_back("version", note.version);
    o.emplace_back("kind", note.kind);
    o.emplace_back("message", note.message);
    o.emplace_back("location", note.location);
    o.emplace_back("asked", note.asked);
    return json::to_pretty(json::Value(std::move(o)));
}

}  // namespace corvane
