// Windows path texts in the simulation.
#include "platform/sim/paths.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace corvane::platform::sim {
namespace {

// parse_win_path treats both slash kinds as separators everywhere, including inside the "\\?\"
// prefix.
bool is_sep(char c) {
    return c == '\\' || c == '/';
}

// These are the characters refused inside a path component, along with control bytes below 0x20. A
// ':' is accepted only as the drive's colon, which is checked by position rather than by this
// test.
bool bad_name_char(unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

}  // namespace

// Parts are joined with "\" and there is no trailing separator except at the root: drive 'D' with
// parts {"a","b"} gives "D:\a\b", and with no parts gives "D:\".
std::string WinPath::text() const {
    std::string out{drive, ':', '\\'};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    return out;
}

OsResult<WinPath> parse_win_path(std::string_view p) {
    if (p.size() >= 4 && is_sep(p[0]) && is_sep(p[1]) && (p[2] == '?' || p[2] == '.') && is_sep(p[3])) {
        p.remove_prefix(4);
        // Only "UNC" and "unc" are matched here; any other spelling goes on to the drive check
        // below.
        if (p.size() >= 4 && (p.substr(0, 3) == "UNC" || p.substr(0, 3) == "unc") && is_sep(p[3]))
            return os_fail(win_error::bad_netpath);
    } else if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
        return os_fail(win_error::bad_netpath);
    }
    // The path must begin with a letter, a colon and a separator. "C:" alone or the drive-relative
    // "C:a" fail with path_not_found.
    if (p.size() < 3 || !std::isalpha(static_cast<unsigned char>(p[0])) || p[1] != ':' || !is_sep(p[2]))
        return os_fail(win_error::path_not_found);
    WinPath out;
    out.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    std::size_t i = 3;
    // The loop runs while i <= size so that the text after the last separator is still taken.
    // Trace of "C:\a\\..\b": "a" is pushed, "" is skipped, ".." pops "a", and "b" is pushed,
    // giving C:\b.
    while (i <= p.size()) {
        std::size_t j = i;
        while (j < p.size() && !is_sep(p[j]))
            ++j;
        std::string_view part = p.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // ".." at the root is dropped instead of failing, so "C:\..\x" gives "C:\x".
            if (!out.parts.empty()) out.parts.pop_back();
        } else {
            if (std::any_of(part.begin(), part.end(), [](char c) { return bad_name_char(c); }))
                return os_fail(win_error::invalid_name);
            out.parts.emplace_back(part);
        }
        i = j + 1;
    }
    return out;
}

// Decodes UTF-8 one code point at a time with ICU. A malformed sequence (c < 0) is copied byte for
// byte, so no input is lost. Each valid code point is folded and re-encoded in at most 4 bytes;
// for example "ÄB" becomes "äb".
std::string fold_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        int32_t start = i;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out.append(text.substr(start, i - start));
            continue;
        }
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        char buf[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), n, 4, c, error);
        (void)error;
        out.append(buf, n);
    }
    return out;
}

// "*" also runs across separators: "*.log" matches "C:/Logs/A.LOG" once both are folded and given
// backslashes.
bool path_glob_match(std::string_view pattern, std::string_view text) {
    std::string p = fold_case(pattern), t = fold_case(text);
    std::replace(p.begin(), p.end(), '/', '\\');
    std::replace(t.begin(), t.end(), '/', '\\');
    // Iterative matcher with one backtrack point for the last "*".
    std::size_t pi = 0, ti = 0, star = std::string::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" matches "abc".
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

// Faults are checked in list order; the first whose op and path glob both match wins. A times
// value above 0 counts down and the fault is erased when it reaches zero. A times value of 0 or
// less never removes the fault.
std::optional<OsError> take_fs_fault(World& w, FsOp op, const std::string& path_text) {
    for (auto it = w.fsFaults.begin(); it != w.fsFaults.end(); ++it) {
        if (it->op != op || !path_glob_match(it->path, path_text)) continue;
        // The error is built before the erase, which invalidates the iterator.
        OsError e = os_error(it->code);
        if (it->times > 0 && --it->times == 0) w.fsFaults.erase(it);
        return e;
    }
    return std::nullopt;
}

std::string_view fs_op_word(FsOp op) {
    switch (op) {
        case FsOp::create:
            return "create";
        case FsOp::open:
            return "open";
        case FsOp::write:
            return "write";
        case FsOp::flush:
            return "flush";
        case FsOp::rename:
            return "rename";
        case FsOp::remove:
            return "remove";
        case FsOp::metadata:
            return "metadata";
        case FsOp::list:
            return "list";
        case FsOp::create_folder:
            return "createFolder";
        case FsOp::lock:
            return "lock";
    }
    // This line is reached only for a value outside the enumerators.
    return "write";
}

}  // namespace corvane::platform::sim
