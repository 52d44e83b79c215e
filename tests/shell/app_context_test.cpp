/*
 * Checks how the shell gates page requests by window label. It covers whether the stored pages
 * assemble into an app context, and confirms that the label "main" may call each of the 125
 * program commands and nothing else. It also covers how command names become allow- and deny-
 * permission words, which facility operations each label may use, which addresses the opener
 * accepts, and how a request name is routed. Labels and names match exactly, with no trimming or
 * case folding.
 */
#include "shell/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corvane::shell {
namespace {

TEST(AppContext, TheStoredPagesOfThisBuildAssemble) {
    auto context = build_app_context();
    EXPECT_TRUE(context.has_value()) << context.error();
}

TEST(PermissionTable, MainMayCallEveryProgramCommandAndNothingElse) {
    auto names = page_command_names();
    ASSERT_EQ(names.size(), 125u);
    // Sorting puts any duplicate beside its twin, so a failed adjacent_find over the sorted list
    // proves the names are all distinct.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    for (std::string_view n : names) {
        EXPECT_TRUE(command_permitted("main", n)) << n;
        EXPECT_GE(n.size(), 7u);
        EXPECT_LE(n.size(), 24u);
        EXPECT_NE(n.size(), 23u) << n;
    }
}

TEST(PermissionTable, RefusedCalls) {
    struct Case {
        const char* label;
        const char* command;
    };
    // Each case must be refused. A close spelling of a granted pair, off by label, case, separator
    // or a trailing space, is not enough, and a facility request given as a command name is not
    // checked as one here.
    const Case cases[] = {
        {"overlay-1", "get_settings"},   // small windows hold no capability
        {"panel", "set_brightness"},     //
        {"Main", "get_settings"},        // labels are exact
        {"", "get_settings"},            //
        {"main", "ai_login_wait"},       // registered, never granted
        {"main", "Get_settings"},        // names are exact
        {"main", "get-settings"},        // a permission word is not a command
        {"main", "get_settings "},       //
        {"main", "plugin:dialog|open"},  // facilities are checked apart
        {"main", "no_such_command"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(command_permitted(c.label, c.command)) << c.label << " / " << c.command;
}

TEST(PermissionTable, PermissionWords) {
    // The word is "allow-" or "deny-" followed by the command name with its underscores turned
    // into hyphens and digits kept, as "ddc18_dim_reset" gives "deny-ddc18-dim-reset".
    EXPECT_EQ(allow_permission("get_settings"), "allow-get-settings");
    EXPECT_EQ(deny_permission("ddc18_dim_reset"), "deny-ddc18-dim-reset");
}

TEST(PermissionTable, FacilityOperations) {
    struct Case {
        const char* label;
        FacilityOp op;
        bool allowed;
    };
    // For "main" only some operations of each facility are granted, such as listening but not
    // emitting, and opening dialogs but not message boxes. The other labels are refused even
    // operations "main" holds.
    const Case cases[] = {
        {"main", FacilityOp::event_listen, true},       {"main", FacilityOp::event_unlisten, true},
        {"main", FacilityOp::event_emit, false},        {"main", FacilityOp::window_show, true},
        {"main", FacilityOp::window_close, true},       {"main", FacilityOp::window_set_size, false},
        {"main", FacilityOp::dialog_open, true},        {"main", FacilityOp::dialog_save, true},
        {"main", FacilityOp::dialog_message, false},    {"main", FacilityOp::autostart_is_enabled, true},
        {"main", FacilityOp::autostart_enable, false},  {"main", FacilityOp::global_shortcut_register, false},
        {"main", FacilityOp::tray_set_menu, false},     {"main", FacilityOp::opener_open_path, false},
        {"overlay-1", FacilityOp::event_listen, false}, {"switcher", FacilityOp::window_show, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(facility_permitted(c.label, c.op), c.allowed)
            << c.label << " op " << static_cast<int>(c.op);
}

TEST(Opener, AllowList) {
    struct Case {
        const char* address;
        bool allowed;
    };
    // An address passes only if it matches the whole allow pattern; a near miss in scheme, host or
    // path, or one stray space, newline or backslash, fails.
    const Case cases[] = {
        {"https://tessaly.app/", true},
        {"https://tessaly.app/help/zones?x=1#y", true},
        {"https://oskamere.com/terms", true},
        {"mailto:hello@oskamere.com", true},
        {"mailto:hello@oskamere.com?subject=Report", true},
        {"https://status.oskamere.com/webview-runtime?lang=de", true},
        {"http://tessaly.app/", false},                // the product's site over plain HTTP
        {"https://tessaly.app.evil.example/", false},  // another host that begins like ours
        {"https://evil.example/https://tessaly.app/", false},
        {"https://tessaly.app", false},  // no path: not the pattern
        {"https://status.oskamere.com/other", false},
        {"mailto:someone@else.example", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"https://tessaly.app/a b", false},  // white space never matches
        {"https://tessaly.app/\n", false},
        {"https://tessaly.app/\\..\\x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opener_address_allowed(c.address), c.allowed) << c.address;
        // The facility check for opening a URL agrees with the allow list for "main", and refuses
        // any other label even for an allowed address.
        EXPECT_EQ(facility_permitted("main", FacilityOp::opener_open_url, c.address), c.allowed) << c.address;
        EXPECT_FALSE(facility_permitted("overlay-1", FacilityOp::opener_open_url, c.address));
    }
}

TEST(Opener, GlobMatch) {
    // The pattern must cover the whole text: "*" stands for any run of characters, the empty run
    // included, so "a*" matches "a". But "a*b" fails on "ab c" because nothing covers the trailing
    // " c".
    EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
    EXPECT_TRUE(glob_match("*", ""));
    EXPECT_FALSE(glob_match("a*b", "ab c"));
    EXPECT_TRUE(glob_match("a*", "a"));
    EXPECT_FALSE(glob_match("a?", "ab"));  // only "*" is special
}

}  // namespace
}  // namespace corvane::shell

namespace corvane::shell {
namespace {

// A name starting with "plugin:" is checked as the named facility operation, with an unknown
// facility refused; any other name falls to the program command check.
TEST(PermissionTable, ShellRequestsByName) {
    struct Case {
        const char* label;
        const char* name;
        bool allowed;
    };
    const Case cases[] = {
        {"main", "plugin:event|listen", true},
        {"overlay-1", "plugin:event|listen", false},
        {"main", "plugin:event|emit", false},
        {"main", "plugin:dialog|open", true},
        {"main", "plugin:dialog|message", false},
        {"main", "plugin:autostart|is_enabled", true},
        {"main", "plugin:autostart|enable", false},
        {"main", "plugin:opener|open_url", true},
        {"overlay-1", "plugin:opener|open_url", false},
        {"main", "plugin:opener|open_path", false},
        {"main", "plugin:unknown|thing", false},
        {"main", "get_settings", true},
        {"main", "ai_login_wait", false},
        {"panel", "get_settings", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_request_permitted(c.label, c.name), c.allowed) << c.label << " " << c.name;
}

}  // namespace
}  // namespace corvane::shell
