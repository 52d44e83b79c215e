// The command line a started program receives: what the C runtime of the program makes of a line, and
// lines built from arguments that give back exactly those arguments.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::platform {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, HowAStartedProgramSplitsItsLine) {
    struct Row {
        const char* line;
        Args args;
    };
    const Row rows[] = {
        {R"("C:\Program Files\A\a.exe" one two)", {R"(C:\Program Files\A\a.exe)", "one", "two"}},
        // The program name takes its backslashes as they are, also before a quote.
        {R"(C:\A\a.exe\ x)", {R"(C:\A\a.exe\)", "x"}},
        {R"(a "b c" d)", {"a", "b c", "d"}},
        {"a \t  b\t", {"a", "b"}},
        {R"(a \"b)", {"a", R"("b)"}},
        {R"(a \\"b c")", {"a", R"(\b c)"}},
        {R"(a \\\"b)", {"a", R"(\"b)"}},
        {R"(a c:\dir\ x)", {"a", R"(c:\dir\)", "x"}},
        {R"(a "" b)", {"a", "", "b"}},
        // "" inside a quoted part is a literal quote.
        {R"(a "x""y")", {"a", R"(x"y)"}},
        {R"(a "unclosed tail)", {"a", "unclosed tail"}},
        {"a", {"a"}},
    };
    for (const Row& r : rows) EXPECT_EQ(split_command_line(r.line), r.args) << r.line;
}

TEST(CommandLine, BuiltLinesGiveBackTheirArguments) {
    const std::string program = R"(C:\Program Files\Tools\tool.exe)";
    const Args cases[] = {
        {},
        {"plain", "--flag=1"},
        {"", "two words", "tab\there", "line\nfeed", "vertical\vtab"},
        {R"("quoted")", R"(mid"dle)", R"(""")"},
        {R"(trailing\)", R"(trailing\\)", R"(C:\Some Dir\)", R"(\\server\share\)"},
        {R"(back\"quote)", R"(back\\"quote)", R"(\")", R"(\\)"},
        {"ünïcödé ✓", "\xC2\xA0nbsp"},
    };
    for (const Args& args : cases) {
        const std::string line = build_command_line(program, args);
        Args expected{program};
        expected.insert(expected.end(), args.begin(), args.end());
        EXPECT_EQ(split_command_line(line), expected) << line;
    }
    EXPECT_EQ(build_command_line(program, {"a", "b c", ""}), R"("C:\Program Files\Tools\tool.exe" a "b c" "")");
    EXPECT_EQ(build_command_line(program, {R"(x\y\)", R"(q"\)"}),
              R"("C:\Program Files\Tools\tool.exe" x\y\ "q\"\\")");
}

}  // namespace
}  // namespace corvane::platform
