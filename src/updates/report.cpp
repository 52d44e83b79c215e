/*
 * Anonymises text that may leave the machine and keeps the single on-disk crash note.
 * anonymize_report_text runs a fixed chain: error-text redaction, quoted contents collapsed to
 * "…", space-separated pieces whose core looks like an e-mail address turned into "<email>",
 * whole-word matches of the USERNAME, USER and COMPUTERNAME values, and finally the folder name
 * after each user-profile prefix. Note texts pass through that chain before record_crash_note
 * writes them; read_crash_note reads a note back under a size cap. record_crash_note and
 * delete_crash_note do nothing while the ReportState path is empty. report_panic logs a redacted
 * line, flushes the log, then records a "panic" note.
 */
#include "updates/report.h"

#include <array>

#include "platform/env.h"
#include "platform/fs.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "text/unicode.h"

namespace corvane::updates {
namespace {

// Log target of the error line written by report_panic.
constexpr std::string_view kReportLog = "corvane_lib::report";

// A letter or digit of any script; the underscore, the hyphen and punctuation are not.
bool is_word_char(char32_t c) {
    return is_alphanumeric(c);
}

// The scalar that ends just before byte `pos`, or none at the start.
std::optional<char32_t> scalar_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return std::nullopt;
    // Walks back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, never below 0 and at
    // most four bytes back; e.g. for "é" (C3 A9) with pos 2, start moves from 1 to 0 and the
    // decode gives é.
    std::size_t start = pos - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && pos - start < 4)
        --start;
    char32_t c = 0;
    decode_utf8_at(text, start, c);
    return c;
}

// The scalar that starts at `pos`; callers pass a scalar edge, and at or past the end there is
// none.
std::optional<char32_t> scalar_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    char32_t c = 0;
    decode_utf8_at(text, pos, c);
    return c;
}

// True at or past the end, or where the byte is not a continuation byte, so a match that passes it
// never splits a scalar.
bool is_boundary(std::string_view text, std::size_t pos) {
    return pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

// Step 2: the contents of each pair of quotation marks become "…".
std::string hide_quoted(std::string_view text) {
    // ASCII quotes, guillemets and curly quotes. `say "hi there" now` becomes `say "…" now`; an
    // opening mark with no closing mark later is copied as it is and the scan goes on after it.
    constexpr std::array<std::pair<char32_t, char32_t>, 3> pairs{
        {{U'"', U'"'}, {U'\u00AB', U'\u00BB'}, {U'\u201C', U'\u201D'}}};
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        // The returned length is the byte count of the scalar, so the raw bytes of the opening
        // mark are copied unchanged.
        const std::size_t len = decode_utf8_at(text, pos, c);
        out.append(text.substr(pos, len));
        pos += len;
        for (const auto& [open, close] : pairs) {
            if (c != open) continue;
            std::string closing;
            append_utf8(closing, close);
            // The search starts after the opening mark, so for the ASCII quote, where both marks
            // are the same, it finds the next quote rather than the opening one.
            const std::size_t found = text.find(closing, pos);
            if (found == std::string_view::npos) break;
            out += "\u2026";
            out += closing;
            // Nothing between the marks is looked at, so any marks nested inside are hidden with
            // the rest.
            pos = found + closing.size();
            break;
        }
    }
    return out;
}

// The piece without its leading and trailing non-word characters.
std::string_view word_core(std::string_view piece) {
    std::size_t begin = 0;
    while (begin < piece.size()) {
        char32_t c = 0;
        const std::size_t len = decode_utf8_at(piece, begin, c);
        if (is_word_char(c)) break;
        begin += len;
    }
    std::size_t end = piece.size();
    while (end > begin) {
        const std::size_t start = [&] {
            std::size_t s = end - 1;
            // Steps back to the lead byte of the last scalar but never before `begin`.
            while (s > begin && !is_boundary(piece, s))
                --s;
            return s;
        }();
        char32_t c = 0;
        decode_utf8_at(piece, start, c);
        if (is_word_char(c)) break;
        end = start;
    }
    return piece.substr(begin, end - begin);
}

bool is_address(std::string_view core) {
    const std::size_t at = core.find('@');
    if (at == std::string_view::npos) return false;
    const std::string_view rest = core.substr(at + 1);
    return !rest.empty() && rest.find('.') != std::string_view::npos && rest.front() != '.';
}

// Replaces non-overlapping matches from left to right. `what` must not be empty, since an empty
// match would never advance `pos`; hide_addresses only passes a core that contains '@'.
std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t found = text.find(what, pos);
        if (found == std::string_view::npos) break;
        out.append(text.substr(pos, found - pos));
        out.append(with);
        pos = found + what.size();
    }
    out.append(text.substr(pos));
    return out;
}

// Step 3: pieces between spaces whose core is an address.
std::string hide_addresses(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        // Splits at single spaces only: tabs and line feeds stay inside a piece, and two spaces in
        // a row give an empty piece, which is kept so the spacing survives.
        const std::size_t space = text.find(' ', pos);
        const std::string_view piece =
            text.substr(pos, space == std::string_view::npos ? std::string_view::npos : space - pos);
        const std::string_view core = word_core(piece);
        if (is_address(core))
            out += replace_all(piece, core, "<email>");
        else
            out.append(piece);
        if (space == std::string_view::npos) break;
        out += ' ';
        pos = space + 1;
    }
    return out;
}

// A name worth hiding: three characters or more, or two of which one is not ASCII.
bool long_enough(std::string_view value) {
    // Counts scalars, not bytes: "Bob" is hidden, "Al" is not, while two non-ASCII scalars such as
    // "李明" are hidden.
    const std::u32string scalars = decode_utf8(value);
    if (scalars.size() >= 3) return true;
    if (scalars.size() != 2) return false;
    return scalars[0] > 0x7F || scalars[1] > 0x7F;
}

// Step 4 for one name: whole-word matches become the placeholder.
std::string hide_name(std::string_view text, std::string_view value, std::string_view placeholder) {
    // Matching ignores case only when lower-casing keeps the byte lengths of both texts, so
    // offsets in the lowered text are also offsets in `text`; otherwise it matches exactly.
    const std::string lower_text = to_lower_full(text);
    const std::string lower_value = to_lower_full(value);
    const bool folded = lower_text.size() == text.size() && lower_value.size() == value.size();
    const std::string_view haystack = folded ? std::string_view(lower_text) : text;
    const std::string_view needle = folded ? std::string_view(lower_value) : value;
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    // An empty value never matches, and the loop does not run.
    while (!needle.empty()) {
        const std::size_t found = haystack.find(needle, pos);
        if (found == std::string_view::npos) break;
        const std::size_t end = found + needle.size();
        // The search always moves past a match, including one that is skipped, so matches never
        // overlap.
        pos = end;
        // Lower-casing may move character edges while keeping the total length: a match that does not
        // start and end on edges of the text itself is left as it is.
        if (!is_boundary(text, found) || !is_boundary(text, end)) continue;
        const auto before = scalar_before(text, found);
        const auto after = scalar_at(text, end);
        // Whole words only: a letter or digit right before or after rejects the match, so "ann" is
        // left inside "joanna" but replaced in "ann.".
        if ((before && is_word_char(*before)) || (after && is_word_char(*after))) continue;
        out.append(text.substr(copied, found - copied));
        out.append(placeholder);
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

// Step 5: the folder name after each profile-folder prefix.
std::string hide_profile_folders(std::string text) {
    // The name runs up to the next backslash, slash, space, double quote or the end:
    // "C:\Users\kim\AppData" becomes "C:\Users\<user>\AppData".
    for (std::string_view prefix : {std::string_view("\\Users\\"), std::string_view("/Users/"),
                                    std::string_view("/home/")}) {
        std::size_t pos = 0;
        for (;;) {
            const std::size_t found = text.find(prefix, pos);
            if (found == std::string::npos) break;
            const std::size_t start = found + prefix.size();
            std::size_t end = text.find_first_of("\\/ \"", start);
            if (end == std::string::npos) end = text.size();
            const std::string_view name = std::string_view(text).substr(start, end - start);
            // A name already equal to "<user>", for instance one left by the name step, is not
            // rewritten again.
            if (!name.empty() && name != "<user>") text.replace(start, end - start, "<user>");
            // Resuming at the start of the name moves past this prefix, so each occurrence is
            // handled once.
            pos = start;
        }
    }
    return text;
}

}  // namespace

std::string anonymize_report_text(std::string_view text) {
    // Quoted contents are hidden before the address and name steps, so those steps only see what
    // lies outside the quotes.
    std::string out = redact_error_text(text);
    out = hide_quoted(out);
    out = hide_addresses(out);
    constexpr std::array<std::pair<std::string_view, std::string_view>, 3> names{
        {{"USERNAME", "<user>"}, {"USER", "<user>"}, {"COMPUTERNAME", "<pc>"}}};
    for (const auto& [variable, placeholder] : names) {
        // The variables are read on every call; an unset value or one that is not valid UTF-8 is
        // skipped, and a surrounding-whitespace-only difference does not matter because the value
        // is trimmed.
        const auto value = platform::get_env_var(variable);
        if (!value || !valid_utf8(*value)) continue;
        const std::string_view trimmed = trim_white_space(*value);
        if (!long_enough(trimmed)) continue;
        out = hide_name(out, trimmed, placeholder);
    }
    return hide_profile_folders(std::move(out));
}

std::string clean_note_text(std::string_view text, std::size_t max_chars) {
    // Anonymising runs before the cut, and control characters go before counting, so `max_chars`
    // counts only the scalars that remain.
    const std::string cleaned = remove_control_chars(anonymize_report_text(text));
    return std::string(take_scalars(cleaned, max_chars));
}

// The result of the atomic write is discarded, so a failed write leaves the previous file in
// place.
void write_crash_note(std::string_view path, const CrashNote& note) {
    (void)store::write_file_atomic(path, crash_note_json(note));
}

void record_crash_note(const ReportState& reports, std::string_view kind, std::string_view message,
                       std::string_view location) {
    // An empty path means notes are off, and nothing is written.
    if (reports.crash_note_path.empty()) return;
    CrashNote note;
    note.time = store::utc_now_iso();
    note.version = reports.version;
    note.kind = std::string(kind);
    note.message = clean_note_text(message, kNoteMessageChars);
    note.location = clean_note_text(location, kNoteLocationChars);
    write_crash_note(reports.crash_note_path, note);
}

NoteRead read_crash_note(std::string_view path) {
    // A file that cannot be opened counts as "no note", not as unreadable.
    auto file = platform::open_file(path, platform::OpenMode::read);
    if (!file) return {};
    std::string bytes;
    std::array<char, 16384> buffer{};
    // At most kNoteReadCap bytes are read; a file of exactly 65536 bytes fills the string, stops
    // the loop and is then reported unreadable, while 65535 bytes reach end of file and get
    // parsed.
    while (bytes.size() < kNoteReadCap) {
        const std::size_t want = std::min(buffer.size(), kNoteReadCap - bytes.size());
        auto n = platform::read_file(*file, std::span<char>(buffer.data(), want));
        // A read error marks the note unreadable, so the caller can delete it.
        if (!n) return {std::nullopt, true};
        if (*n == 0) break;
        bytes.append(buffer.data(), *n);
    }
    if (bytes.size() >= kNoteReadCap) return {std::nullopt, true};
    auto note = parse_crash_note(bytes);
    if (!note) return {std::nullopt, true};
    return {std::move(note), false};
}

void delete_crash_note(const ReportState& reports) {
    if (reports.crash_note_path.empty()) return;
    (void)platform::remove_file(reports.crash_note_path);
}

void report_panic(const ReportState& reports, std::string_view payload, std::string_view location,
                  std::string_view thread) {
    // The log line carries the redacted payload, while the note gets the raw payload, which
    // clean_note_text anonymises and cuts.
    CV_ERROR(kReportLog, "panic in thread {} at {}: {}", thread, location.empty() ? "<unknown>" : location,
             redact_error_text(payload));
    // The log is flushed before the note is written, so the panic line is on disk before the file
    // work starts.
    logging::flush_log();
    record_crash_note(reports, "panic", fmt::format("{} (thread {})", payload, thread), location);
}

}  // namespace corvane::updates
