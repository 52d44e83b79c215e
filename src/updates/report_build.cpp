/*
 * Builds problem-report documents and sends them. build_report gathers a crash summary from the
 * pending note for kind "crash", an anonymised log excerpt when asked, the cut version and Windows
 * texts, then checks kind, message length and e-mail and builds a JSON object with its keys in a
 * fixed order; that document and its input are stored as ReportState::last under last_mutex.
 * send_report reuses the stored document when the input is equal, otherwise builds a new one,
 * checks the endpoint, POSTs the compact JSON and maps the HTTP status to "report:…" codes,
 * deleting the crash note after a 2xx crash report. report_input_from_value turns the page's
 * object into a ReportInput.
 */
#include "updates/report_build.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

#include "json/writer.h"
#include "platform/fs.h"
#include "store/http.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "updates/windows_version.h"

namespace corvane::updates {
namespace {

constexpr std::string_view kReportBuildLog = "corvane_lib::report";
// The accepted `lang` values; any other value is sent as "en".
constexpr std::array<std::string_view, 12> kLanguages{"en", "ko", "ja",    "zh-CN", "zh-TW", "es",
                                                      "fr", "de", "pt-BR", "ru",    "it",    "vi"};

// Removes control characters, then keeps at most `max_chars` scalars.
std::string cut_clean(std::string_view text, std::size_t max_chars) {
    const std::string cleaned = remove_control_chars(text);
    return std::string(take_scalars(cleaned, max_chars));
}

// Control characters go, except tab and line feed.
std::string clean_message(std::string_view text) {
    // Unlike cut_clean, tab and line feed are kept, so a message keeps its line breaks.
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        const std::size_t len = decode_utf8_at(text, pos, c);
        if (c == U'\t' || c == U'\n' || !is_control_char(c)) out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

// Stands in for the page's message in a crash report. A missing path, file or unreadable note
// gives the plain sentence; otherwise the first line names version, kind and time, followed by
// "\n" + message and "\nat " + location when present.
std::string crash_summary(const ReportState& reports) {
    std::optional<CrashNote> note;
    if (!reports.crash_note_path.empty()) note = read_crash_note(reports.crash_note_path).note;
    if (!note) return "Tessaly stopped unexpectedly.";
    std::string text =
        fmt::format("Tessaly {} stopped unexpectedly ({}) at {}.", note->version, note->kind, note->time);
    if (!note->message.empty()) text += "\n" + note->message;
    if (!note->location.empty()) text += "\nat " + note->location;
    // Cut to kReportMessageChars scalars, so the later trim and control-character removal can only
    // shorten it and it always passes build_report's length check.
    return std::string(take_scalars(text, kReportMessageChars));
}

std::string log_excerpt(const ReportState& reports) {
    if (!reports.log_folder) return {};
    // Flushed first so the newest lines are in the file before its tail is read.
    logging::flush_log();
    std::vector<std::string> lines = read_log_tail(store::join_path(*reports.log_folder, "corvane.log"));
    // When the current file has fewer than 200 lines, the rotated file's tail is put in front so
    // the excerpt can still reach 200 lines.
    if (lines.size() < kReportLogLines) {
        std::vector<std::string> older = read_log_tail(store::join_path(*reports.log_folder, "corvane.1.log"));
        older.insert(older.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        lines = std::move(older);
    }
    // Keeps the newest 200 lines; the subtraction is valid because there are more than 200.
    if (lines.size() > kReportLogLines) lines.erase(lines.begin(), lines.end() - kReportLogLines);
    std::size_t total = 0;
    std::size_t first = lines.size();
    // Walks from the newest line back, charging each anonymised line its scalars plus one for its
    // line feed, and stops at the first line that would pass 16000; with lines costing 100 each,
    // the newest 160 are kept.
    while (first > 0) {
        // Only lines that are kept are anonymised; the raw lines before `first` are never joined
        // into the excerpt.
        std::string anonymised = anonymize_report_text(lines[first - 1]);
        const std::size_t cost = count_scalars(anonymised) + 1;
        if (total + cost > kReportLogChars) break;
        total += cost;
        lines[--first] = std::move(anonymised);
    }
    std::string excerpt;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) excerpt += '\n';
        excerpt += lines[i];
    }
    return excerpt;
}

// Whitespace, control characters and the listed specials are refused anywhere in an address.
bool forbidden_in_address(char32_t c) {
    return is_white_space(c) || is_control_char(c) ||
           std::u32string_view(U"<>\"(),;:\\[]").find(c) != std::u32string_view::npos;
}

// The fixed address parses, is already in its normal form, and is https.
bool endpoint_is_sound(std::string_view address) {
    // Parses the address with libcurl's URL API and reads it back; it is sound only if the
    // read-back text equals the input exactly and the scheme is https.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return false;
    const std::string text(address);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    char* normal = nullptr;
    char* scheme = nullptr;
    bool sound = curl_url_get(url.get(), CURLUPART_URL, &normal, 0) == CURLUE_OK &&
                 curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && normal == text &&
                 std::string_view(scheme) == "https";
    // Both strings are freed on every path after a successful parse; a get that failed leaves its
    // pointer null.
    curl_free(normal);
    curl_free(scheme);
    return sound;
}

}  // namespace

Result<ReportInput> report_input_from_value(const json::Value& value) {
    // Each known key overwrites its field, other keys are ignored, and a missing key leaves the
    // field empty or false.
    if (!value.is_object()) return fail("expected a map");
    ReportInput input;
    for (const auto& [key, v] : value.as_object()) {
        std::string* text = key == "kind"      ? &input.kind
                            : key == "message" ? &input.message
                            : key == "email"   ? &input.email
                            : key == "lang"    ? &input.lang
                                               : nullptr;
        if (text) {
            if (!v.is_string()) return fail(fmt::format("`{}` must be a string", key));
            *text = v.as_string();
        } else if (key == "includeLog") {
            if (!v.is_bool()) return fail("`includeLog` must be true or false");
            input.includeLog = v.as_bool();
        }
    }
    return input;
}

// Seeks to the last kLogTailBytes of the file; when the seek fails the result is empty, and a file
// whose size cannot be read is read from the start.
std::vector<std::string> read_log_tail(std::string_view path) {
    auto file = platform::open_file(path, platform::OpenMode::read);
    if (!file) return {};
    const std::uint64_t size = platform::file_size(*file).value_or(0);
    const std::uint64_t start = size > kLogTailBytes ? size - kLogTailBytes : 0;
    if (!platform::set_file_pointer(*file, start)) return {};
    std::string bytes;
    std::array<char, 65536> buffer{};
    while (bytes.size() < kLogTailBytes) {
        const std::size_t want = std::min<std::size_t>(buffer.size(), kLogTailBytes - bytes.size());
        auto n = platform::read_file(*file, std::span<char>(buffer.data(), want));
        if (!n || *n == 0) break;
        bytes.append(buffer.data(), *n);
    }
    // Decoding and re-encoding turns invalid bytes into replacement characters, so every line is
    // valid UTF-8.
    const std::string text = encode_utf8(decode_utf8(bytes));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // `<=` also yields the text after the last line feed: "a\nb\n" gives "a", "b", "" and the
    // empty last one is removed below.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        pos = end + 1;
    }
    // The text after the last line feed is a line only when it is not empty.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // When reading began in the middle of the file, the first line is a partial one and is
    // dropped.
    if (size > kLogTailBytes && !lines.empty()) lines.erase(lines.begin());
    return lines;
}

std::string report_windows_text() {
    const auto build = read_windows_nt_value("CurrentBuild");
    const auto number = build ? parse_build_number(*build) : std::nullopt;
    if (!number || *number == 0) return "Windows";
    // Builds of 22000 and above count as Windows 11: 22631 gives "Windows 11 22631", 19045 gives
    // "Windows 10 19045".
    return fmt::format("{} {}", *number >= 22000 ? "Windows 11" : "Windows 10", *number);
}

bool report_email_valid(std::string_view address) {
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    if (count_scalars(address) > 200) return false;
    const std::string_view domain = address.substr(at + 1);
    if (domain.find('.') == std::string_view::npos || domain.starts_with('.') ||
        domain.find('@') != std::string_view::npos)
        return false;
    if (address.ends_with('.')) return false;
    for (char32_t c : decode_utf8(address))
        if (forbidden_in_address(c)) return false;
    return true;
}

Result<json::Value> build_report(ReportState& reports, const ReportInput& input) {
    const bool crash = input.kind == "crash";
    // The summary replaces the page's message for a crash report; the excerpt is built only when
    // includeLog is set.
    const std::string summary = crash ? crash_summary(reports) : std::string();
    const std::string excerpt = input.includeLog ? log_excerpt(reports) : std::string();
    // Version and OS texts are cut to 32 and 64 scalars.
    const std::string version = cut_clean(reports.version, 32);
    const std::string os = cut_clean(report_windows_text(), 64);

    if (!crash && input.kind != "feedback") return fail("Invalid report kind");
    // Trimmed, then cleaned, and counted after cleaning, so removed control characters do not
    // count against the limit.
    const std::string message = clean_message(trim_white_space(crash ? summary : input.message));
    if (count_scalars(message) > kReportMessageChars)
        return fail(fmt::format("The message is too long (at most {} characters)", kReportMessageChars));
    const std::string email(trim_white_space(input.email));
    if (!email.empty() && !report_email_valid(email)) return fail("The e-mail address is not valid");
    const bool known = std::find(kLanguages.begin(), kLanguages.end(), input.lang) != kLanguages.end();

    // Keys go in alphabetical order; "email" and "log" are left out when empty.
    json::Object doc;
    if (!email.empty()) doc.emplace_back("email", email);
    doc.emplace_back("kind", input.kind);
    doc.emplace_back("lang", known ? input.lang : std::string("en"));
    if (!excerpt.empty()) doc.emplace_back("log", excerpt);
    doc.emplace_back("message", message);
    doc.emplace_back("os", os);
    doc.emplace_back("version", version);
    json::Value document(std::move(doc));
    {
        // Stored only on success; any failure above returns before this point and leaves the slot
        // as it was.
        std::lock_guard lock(reports.last_mutex);
        reports.last = LastReport{input, document};
    }
    return document;
}

Status send_report(ReportState& reports, const ReportInput& input) {
    // The empty-message check is made only on sending, so a preview of an empty feedback message
    // still builds.
    if (input.kind == "feedback" && trim_white_space(input.message).empty()) return fail("Please write a message");
    std::optional<json::Value> document;
    {
        std::lock_guard lock(reports.last_mutex);
        // Reused only when every input field is equal, so the send transmits what the preview
        // showed; the document is copied under the lock.
        if (reports.last && reports.last->input == input) document = reports.last->document;
    }
    if (!document) {
        auto built = build_report(reports, input);
        if (!built) return fail(built.error());
        document = std::move(*built);
    }
    // The endpoint is checked on every send, before any network work.
    if (!endpoint_is_sound(kReportEndpoint)) return fail("Invalid report URL");
    const std::string body = json::to_compact(*document);

    // The reason is logged redacted; the page only sees "report:network".
    auto network_failure = [](const std::string& text) -> Status {
        CV_WARN(kReportBuildLog, "report not sent: {}", redact_error_text(text));
        return fail("report:network");
    };
    auto client = http::build_http_client(kReportTimeout);
    if (!client) return network_failure(client.error());
    http::RequestBuilder request = http::with_json_body(http::request("POST", kReportEndpoint));
    request.body = body;
    // The answer body is read up to kReportAnswerRead and cut there instead of failing.
    request.max_body = kReportAnswerRead;
    request.cut_body_at_max = true;
    auto answer = http::send(*client, request);
    if (!answer) return network_failure(http::network_error_text(answer.error()));

    const long status = answer->status;
    // Any 2xx counts as accepted; only a crash report then deletes the note.
    if (status >= 200 && status <= 299) {
        CV_INFO(kReportBuildLog, "{} report sent", input.kind);
        if (input.kind == "crash") delete_crash_note(reports);
        return {};
    }
    if (status == 400) return fail("report:invalid");
    if (status == 429) return fail("report:rateLimited");
    return fail(fmt::format("report:server:{}", status));
}

}  // namespace corvane::updates
