/*
 * Table-driven checks of three hotkey text helpers. split_hotkey_parts cuts a text at every '+'
 * and trims each piece. normalize_hotkey_text returns the trimmed pieces rejoined with '+', or an
 * empty string when the text is not a usable hotkey. hotkey_match_key builds the key under which
 * two texts name the same combination. The last test reads a JSON table shared with the page's
 * tests, so the key built here and the one the page builds stay the same.
 */
#include "automation/hotkey_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/reader.h"
#include "support/support.h"

#include <string>
#include <vector>

namespace corvane {
namespace {

// Empty pieces are kept, not dropped. A leading or trailing '+' gives an empty first or last
// piece, "++" gives one in the middle, and an empty text gives one empty piece rather than none.
// The last row shows that trimming also removes the ideographic space, the no-break space, tabs
// and newlines.
TEST(SplitHotkeyParts, KeepsEveryTrimmedPiece) {
    struct Row {
        std::string text;
        std::vector<std::string> parts;
    };
    const Row rows[] = {
        {"", {""}},
        {"ctrl + alt + k", {"ctrl", "alt", "k"}},
        {"+K", {"", "K"}},
        {"Ctrl+", {"Ctrl", ""}},
        {"Ctrl++K", {"Ctrl", "", "K"}},
        {"\u3000Ctrl\u00a0+\tK\n", {"Ctrl", "K"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(split_hotkey_parts(row.text), row.parts) << row.text;
}

// Normalization checks only the text's shape: case and alias spelling stay as written, a repeated
// modifier passes, and an unknown key name such as Qwerty passes. A lone key is valid only as F1
// to F24, with leading zeros allowed. Win is not a modifier, and four modifiers pass while adding
// Meta fails. The 20-byte limit on a piece counts bytes: seven x's plus seven two-byte é make 21
// and fail, while "F" plus nineteen digits makes 20 and passes.
TEST(NormalizeHotkeyText, KeepsValidTextsAsWrittenAndEmptiesTheRest) {
    struct Row {
        std::string text;
        std::string normalized;  // empty: not a valid hotkey
    };
    const Row rows[] = {
        {"ctrl + alt + k", "ctrl+alt+k"},
        {"Shift+Ctrl+F5", "Shift+Ctrl+F5"},
        {"CmdOrCtrl+Option+K", "CmdOrCtrl+Option+K"},
        {"COMMANDORCONTROL+k", "COMMANDORCONTROL+k"},
        {"F13", "F13"},
        {"f7", "f7"},
        {"F05", "F05"},
        {"F24", "F24"},
        {"  F1  ", "F1"},
        {"Ctrl+Ctrl+K", "Ctrl+Ctrl+K"},
        {"Ctrl+Alt+Qwerty", "Ctrl+Alt+Qwerty"},
        {"Ctrl+Alt+Shift+Super+K", "Ctrl+Alt+Shift+Super+K"},
        {"Ctrl+\u00e9", "Ctrl+\u00e9"},
        {"Ctrl+" + std::string(20, 'x'), "Ctrl+" + std::string(20, 'x')},
        {"F0", ""},
        {"F25", ""},
        {"F", ""},
        {"F1a", ""},
        {"F+1", ""},
        {"F00000000000000000001", ""},  // 21 bytes
        {"F0000000000000000001", "F0000000000000000001"},
        {"K", ""},
        {"Space", ""},
        {"Enter", ""},
        {"Ctrl+Shift", ""},
        {"Win+K", ""},
        {"Ctrl+Alt+Shift+Super+Meta+K", ""},
        {"Ctrl+" + std::string(21, 'x'), ""},
        {"Ctrl+" + std::string(7, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", ""},  // 21 bytes
        {"Ctrl+", ""},
        {"+K", ""},
        {"Ctrl++K", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(normalize_hotkey_text(row.text), row.normalized) << row.text;
}

// The key trims and lowercases, maps control and CmdOrCtrl to ctrl, Option to alt, and Meta and
// Cmd to super, merges repeats, and sorts the modifiers as alt, ctrl, shift, super before the key.
// Win stays win. A key is built even for invalid texts such as "Ctrl+" or "K", so validity must be
// checked separately.
TEST(HotkeyMatchKey, FoldsCaseOrderAndAliases) {
    struct Row {
        std::string text;
        std::string key;
    };
    const Row rows[] = {
        {"Shift+CmdOrCtrl+F5", "ctrl+shift+f5"},
        {"CmdOrCtrl+Option+K", "alt+ctrl+k"},
        {"control+alt+k", "alt+ctrl+k"},
        {"Alt+Ctrl+K", "alt+ctrl+k"},
        {" alt +  CTRL+k ", "alt+ctrl+k"},
        {"Meta+Cmd+K", "super+k"},
        {"Ctrl+Ctrl+K", "ctrl+k"},
        {"Super+Shift+Ctrl+Alt+X", "alt+ctrl+shift+super+x"},
        {"Win+K", "win+k"},
        {"Ctrl+\u00c9", "ctrl+\u00c9"},
        {"Ctrl+\u00e9", "ctrl+\u00e9"},
        {"Ctrl+", "ctrl+"},
        {"K", "k"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(hotkey_match_key(row.text), row.key) << row.text;
    // Lowercasing stops at ASCII, so É and é keep different keys and these two texts do not count
    // as one combination.
    EXPECT_NE(hotkey_match_key("Ctrl+\u00c9"), hotkey_match_key("Ctrl+\u00e9"));
}

// The page's comparison key reads the same table (tests/e2e/pages/automation_pure_test.js).
TEST(HotkeyMatchKey, AgreesWithThePagesTable) {
    // The table is read from the source tree in binary mode; each row is a two-element array of a
    // text and its expected key.
    std::ifstream in(test::source_dir() + "/tests/automation/hotkey_match_keys.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto table = json::parse(text.str());
    // These two assertions make a missing, unparsable or empty table fail instead of passing with
    // no rows checked.
    ASSERT_TRUE(table && table->is_array()) << text.str();
    ASSERT_FALSE(table->as_array().empty());
    for (const json::Value& row : table->as_array()) {
        const auto& pair = row.as_array();
        EXPECT_EQ(hotkey_match_key(pair[0].as_string()), pair[1].as_string()) << pair[0].as_string();
    }
}

}  // namespace
}  // namespace corvane
