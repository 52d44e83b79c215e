/*
 * Tests reading and rewriting of ProfileMonitor and DisplayProfile records: each case feeds text
 * to rewrite<T> and expects either the rewritten compact text or an error text. The cases cover
 * object and array forms, defaults for absent keys, type and range errors field by field, and a
 * written profile read back equal through three reading paths.
 */
#include "settings/display_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "record_test_util.h"

namespace corvane::settings {
namespace {

using test::Path;
using test::rewrite;
using test::RewriteCase;

// A default ProfileMonitor as written: fifteen fields in this order, with hdr null and enabled
// true as the only non-empty, non-zero defaults.
constexpr std::string_view default_profile_monitor_text =
    R"({"id":"","stableId":"","devicePath":"","edidName":"","x":0,"y":0,"width":0,"height":0,"refreshHz":0,)"
    R"("orientation":0,"primary":false,"enabled":true,"scalePct":0,"hdr":null,"scaling":""})";

// The array form fills fields by position: fourteen elements stop before scaling and give the
// defaults, sixteen are more than the fifteen fields and fail.
TEST(DisplayProfileRecords, Cases) {
    // hdr may be null in the object form, but enabled may not; width -1, refreshHz 59.94 and x
    // 2147483648, one past the i32 range, fail their integer types, while orientation 45 and
    // scaling "sideways" are kept as read.
    const RewriteCase cases[] = {
        {&rewrite<ProfileMonitor>, "{}", default_profile_monitor_text},
        {&rewrite<ProfileMonitor>, R"({"hdr":null})", default_profile_monitor_text},
        {&rewrite<ProfileMonitor>, R"(["","","","",0,0,0,0,0,0,false,true,0,null])", default_profile_monitor_text},
        {&rewrite<ProfileMonitor>, R"({"hdr":false})",
         R"({"id":"","stableId":"","devicePath":"","edidName":"","x":0,"y":0,"width":0,"height":0,"refreshHz":0,)"
         R"("orientation":0,"primary":false,"enabled":true,"scalePct":0,"hdr":false,"scaling":""})"},
        // A repeated key is an error even when its first value was null.
        {&rewrite<ProfileMonitor>, R"({"hdr":null,"hdr":true})", "duplicate field `hdr`", true, true},
        {&rewrite<ProfileMonitor>, R"({"enabled":null})", "expected a boolean", true},
        {&rewrite<ProfileMonitor>, R"({"width":-1})", "expected u32", true},
        {&rewrite<ProfileMonitor>, R"({"refreshHz":59.94})", "expected u32", true},
        {&rewrite<ProfileMonitor>, R"({"x":2147483648})", "expected i32", true},
        {&rewrite<ProfileMonitor>, R"({"hdr":1})", "expected a boolean", true},
        {&rewrite<ProfileMonitor>, R"({"x":-1920,"orientation":45,"scaling":"sideways"})",
         R"({"id":"","stableId":"","devicePath":"","edidName":"","x":-1920,"y":0,"width":0,"height":0,)"
         R"("refreshHz":0,"orientation":45,"primary":false,"enabled":true,"scalePct":0,"hdr":null,)"
         R"("scaling":"sideways"})"},
        // Twelve elements reach `enabled`; the last three keep their defaults.
        {&rewrite<ProfileMonitor>, R"(["\\\\.\\DISPLAY1","S","P","E",-1,2,1920,1080,60,90,true,false])",
         R"({"id":"\\\\.\\DISPLAY1","stableId":"S","devicePath":"P","edidName":"E","x":-1,"y":2,"width":1920,)"
         R"("height":1080,"refreshHz":60,"orientation":90,"primary":true,"enabled":false,"scalePct":0,)"
         R"("hdr":null,"scaling":""})"},
        {&rewrite<ProfileMonitor>, R"(["","","","",0,0,0,0,0,0,false,true,0,null,"",0])", "", true},
        {&rewrite<ProfileMonitor>, "null", "expected struct ProfileMonitor", true},
        {&rewrite<DisplayProfile>, "{}", R"({"name":"","createdAt":"","monitors":[]})"},
        {&rewrite<DisplayProfile>, R"(["Desk","2024-03-09T17:05:42Z",[{}]])",
         std::string_view(
             R"({"name":"Desk","createdAt":"2024-03-09T17:05:42Z","monitors":[)"
             R"({"id":"","stableId":"","devicePath":"","edidName":"","x":0,"y":0,"width":0,"height":0,)"
             R"("refreshHz":0,"orientation":0,"primary":false,"enabled":true,"scalePct":0,"hdr":null,)"
             R"("scaling":""}]})")},
        {&rewrite<DisplayProfile>, R"({"monitors":null})", "expected a sequence", true},
        {&rewrite<DisplayProfile>, R"({"monitors":{}})", "expected a sequence", true},
        {&rewrite<DisplayProfile>, R"({"monitors":[5]})", "expected struct ProfileMonitor", true},
        {&rewrite<DisplayProfile>, R"(["a","b",[],1])", "", true},
        {&rewrite<DisplayProfile>, R"("Desk")", "expected struct DisplayProfile", true},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// A profile with two monitors, one with every field set and one with negative x and hdr absent,
// must survive writing and reading unchanged.
TEST(DisplayProfileRecords, WrittenProfilesReadBackEqual) {
    DisplayProfile p{"Desk", "2024-03-09T17:05:42Z", {}};
    p.monitors.push_back(ProfileMonitor{"\\\\.\\DISPLAY1", "MON1", "\\\\?\\x", "Dell", 0, 0, 2560, 1440, 144,
                                        0, true, true, 125, true, "preferred"});
    p.monitors.push_back(ProfileMonitor{"\\\\.\\DISPLAY2", "MON2", "", "", -1920, 0, 1920, 1080, 60, 270,
                                        false, false, 0, std::nullopt, ""});
    const std::string text = to_compact_json(p);
    // The same written text is read through each of the three paths, so they must agree on every
    // field.
    for (Path path : {Path::text, Path::text_general, Path::value}) {
        auto back = test::read_with<DisplayProfile>(path, text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, p);
    }
}

}  // namespace
}  // namespace corvane::settings
