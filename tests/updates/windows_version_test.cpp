// The Windows version text and the registry reader under it: families, release words, numbers that are
// not numbers, values that are not strings or do not fit the buffer, and what the stored data holds.
#include <gtest/gtest.h>

#include <array>

#include "json/reader.h"
#include "platform/registry.h"
#include "platform/sim/world.h"
#include "store/store_world.h"
#include "updates/windows_version.h"

namespace corvane::test {
namespace {

// Registry key, under the local machine root, that holds the build and release values.
constexpr std::string_view kKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Each row rewrites the two registry values in the simulated world before the version text is
// read.
class WindowsVersion : public StoreWorld {
protected:
    // Each value as world JSON; none: missing.
    static void set_values(std::optional<std::string> build, std::optional<std::string> release) {
        // Builds the inner JSON of the key from the given values, leaving out any that are absent.
        std::string values;
        if (build) values += "\"CurrentBuild\": " + *build;
        if (release) values += std::string(values.empty() ? "" : ", ") + "\"DisplayVersion\": " + *release;
        // Both values are first set to null, so a value this row leaves out does not keep what the
        // previous row stored. Only then are the row's values written.
        auto patched = platform::sim::patch_world(*json::Reader(
            R"({"registry": {"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion": )"
            R"({"CurrentBuild": null, "DisplayVersion": null}}})").read_value());
        ASSERT_TRUE(patched) << patched.error();
        auto set = platform::sim::patch_world(*json::Reader(
            R"({"registry": {"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion": {)" + values + "}}}")
                                                  .read_value());
        ASSERT_TRUE(set) << set.error();
    }
};

// Quotes a text as a JSON string without escaping, so the inputs here hold no quotes or
// backslashes.
std::string js_text(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// A build that reads as a number of 22000 or more gives Windows 11. Any other build, including
// text that is not a number, gives Windows 10 with the build shown as stored, a leading plus or
// zeros kept. The release is added only when non-empty. A missing, empty, dword or 128-unit build
// gives plain "Windows" whatever the release; expand_sz counts as a string.
TEST_F(WindowsVersion, TextFromBuildAndRelease) {
    struct Row {
        std::optional<std::string> build;  // world JSON of the value
        std::optional<std::string> release;
        const char* expected;
    };
    // A build of 127 units still reads in full; one of 128 does not.
    const std::string long_build = js_text(std::string(127, '1'));
    const std::string too_long = js_text(std::string(128, '1'));
    const Row rows[] = {
        {js_text("22000"), js_text("21H2"), "Windows 11 21H2 (build 22000)"},
        {js_text("21999"), js_text("22H2"), "Windows 10 22H2 (build 21999)"},
        {js_text("22631"), std::nullopt, "Windows 11 (build 22631)"},
        {js_text("22631"), js_text(""), "Windows 11 (build 22631)"},
        {js_text("+22000"), std::nullopt, "Windows 11 (build +22000)"},
        {js_text("00022000"), std::nullopt, "Windows 11 (build 00022000)"},
        {js_text("22000.1"), std::nullopt, "Windows 10 (build 22000.1)"},
        {js_text("22 000"), std::nullopt, "Windows 10 (build 22 000)"},
        {js_text("4294967296"), std::nullopt, "Windows 10 (build 4294967296)"},
        {js_text("-22000"), std::nullopt, "Windows 10 (build -22000)"},
        {js_text("+"), std::nullopt, "Windows 10 (build +)"},
        {std::nullopt, js_text("23H2"), "Windows"},
        {js_text(""), js_text("23H2"), "Windows"},
        {R"({"type": "dword", "value": 22631})", std::nullopt, "Windows"},
        {R"({"type": "expand_sz", "value": "22631"})", std::nullopt, "Windows 11 (build 22631)"},
        {long_build, std::nullopt, nullptr},
        {too_long, std::nullopt, "Windows"},
        // 2 2 0 0 0 NUL 9: the text ends at the zero unit.
        {R"({"type": "sz", "value": "", "utf16": "32003200300030003000000039000000"})", std::nullopt,
         "Windows 11 (build 22000)"},
        // An unpaired surrogate in the release becomes U+FFFD.
        {js_text("22631"), R"({"type": "sz", "value": "", "utf16": "320033000ad848000000"})",
         "Windows 11 23\uFFFDH (build 22631)"},
    };
    for (const Row& r : rows) {
        set_values(r.build, r.release);
        // A row with no expected text expects the Windows 10 text with the 127-digit build.
        const std::string expected =
            r.expected ? r.expected : "Windows 10 (build " + std::string(127, '1') + ")";
        EXPECT_EQ(updates::windows_version_text(), expected) << r.build.value_or("<missing>");
    }
}

// parse_build_number takes one optional leading plus, then digits only, up to 4294967295. Empty
// text, a lone sign, a minus, two pluses or a trailing space give no number.
TEST_F(WindowsVersion, BuildNumbers) {
    struct Row {
        const char* text;
        std::optional<std::uint32_t> number;
    };
    for (Row r : {Row{"22000", 22000u}, Row{"+1", 1u}, Row{"0", 0u}, Row{"4294967295", 4294967295u},
                  Row{"4294967296", std::nullopt}, Row{"", std::nullopt}, Row{"+", std::nullopt},
                  Row{"-", std::nullopt}, Row{"-1", std::nullopt}, Row{"++1", std::nullopt}, Row{"1 ", std::nullopt}})
        EXPECT_EQ(updates::parse_build_number(r.text), r.number) << r.text;
}

// reg_get_string_value takes the buffer size in bytes and writes back the size it needs. A 4-unit
// buffer is 8 bytes, too small for "22631", so the call returns more_data.
TEST_F(WindowsVersion, StringOnlyReadIntoAFixedBuffer) {
    set_values(js_text("22631"), R"({"type": "dword", "value": 5})");
    std::array<char16_t, 4> small{};
    std::uint32_t size = sizeof small;
    EXPECT_EQ(platform::reg_get_string_value(platform::RegRoot::local_machine, kKey, "CurrentBuild",
                                             platform::rrf_rt_reg_sz, small, size),
              platform::reg_error::more_data);
    EXPECT_EQ(size, 12u);  // five units and the zero
    std::array<char16_t, 8> room{};
    // size is reset because the previous call overwrote it.
    size = sizeof room;
    // With only string types allowed, a dword value is refused as unsupported_type, and an absent
    // value below as file_not_found.
    EXPECT_EQ(platform::reg_get_string_value(platform::RegRoot::local_machine, kKey, "DisplayVersion",
                                             platform::rrf_rt_reg_sz, room, size),
              platform::reg_error::unsupported_type);
    EXPECT_EQ(platform::reg_get_string_value(platform::RegRoot::local_machine, kKey, "Missing",
                                             platform::rrf_rt_reg_sz, room, size),
              platform::reg_error::file_not_found);
    // read_windows_nt_value gives nothing for a value that is not a string.
    EXPECT_EQ(updates::read_windows_nt_value("DisplayVersion"), std::nullopt);
}

}  // namespace
}  // namespace corvane::test
