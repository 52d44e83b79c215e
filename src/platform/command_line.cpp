/*
 * Turns an argument list into one command-line text, and reads such a text back the way a started
 * program's C runtime splits it. build_command_line escapes each argument through append_quoted so
 * that split_command_line returns the same arguments after the program name. Quotes are added only
 * when an argument is empty or holds whitespace or a double quote.
 */
#include "platform/command_line.h"

namespace corvane::platform {

namespace {

bool needs_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// Example: the argument x\" needs quotes. The one backslash before the quote becomes three, plus
// the escaped quote, giving "x\\\"". Splitting that reads three backslashes before a quote as one
// backslash and a literal quote, so x\" comes back.
void append_quoted(std::string& out, std::string_view arg) {
    if (!needs_quotes(arg)) {
        out += arg;
        return;
    }
    out.push_back('"');
    for (std::size_t i = 0; i < arg.size();) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == '\\') ++i, ++slashes;
        if (i == arg.size()) {
            // Before the closing quote every backslash is doubled, so none of them escapes it.
            out.append(slashes * 2, '\\');
            break;
        }
        if (arg[i] == '"') {
            out.append(slashes * 2 + 1, '\\');
            out.push_back('"');
        } else {
            out.append(slashes, '\\');
            out.push_back(arg[i]);
        }
        ++i;
    }
    out.push_back('"');
}

}  // namespace

// The program path is quoted but not escaped, matching split_command_line, which reads the name
// with toggling quotes and no escapes.
std::string build_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string out;
    out.push_back('"');
    out += program;
    out.push_back('"');
    for (const std::string& a : args) {
        out.push_back(' ');
        append_quoted(out, a);
    }
    return out;
}

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // The program name: quotes toggle, nothing is escaped.
    std::string name;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
        if (line[i] == '"')
            quoted = !quoted;
        else
            name.push_back(line[i]);
        ++i;
    }
    // The name is stored even when empty, so the result always has at least one element.
    out.push_back(std::move(name));

    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        quoted = false;
        while (i < line.size()) {
            const char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                std::size_t slashes = 0;
                while (i < line.size() && line[i] == '\\') ++i, ++slashes;
                if (i < line.size() && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                // i already points past the backslashes, so no ++i here.
                continue;
            }
            if (c == '"') {
                // Two quotes inside a quoted part give a literal quote and keep the part open.
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

}  // namespace corvane::platform
