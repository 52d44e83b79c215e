// Plan validation on a simulated two-monitor desk (Code.exe twice, a minimised browser, a maximised chat,
// a player filling the right-hand monitor, and two windows of the program's own executable names): every
// code with its detail, the normalised members, the allowed kinds per plan kind, what earlier steps carry
// over to later ones, and the edges of steps, rules and zone layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/validate.h"
#include "ai/ai_world.h"

namespace corvane::ai {
namespace {

// Runs validate_plan against an AiWorld built from a loaded two-monitor scene plus one window
// profile and one display profile. For each step it checks the ok flag, the code and detail, the
// resolved window and exe, and the cleaned step. Helpers wrap a single step in a "command" plan,
// where every step kind is allowed, so those rows test the step rules alone. Steps are checked in
// order, and later ones see earlier black-outs, saved profiles and created zone layouts. Only a
// plan over the step limit fails as a whole; other faults mark steps and clear valid. The handles
// are the two Code.exe windows and the chat window.
constexpr std::int64_t kCodeMain = 82000, kCodeNotes = 82100, kChat = 82500;

class Validation : public test::AiWorldTest {
protected:
    void SetUp() override {
        AiWorldTest::SetUp();
        // The scene file supplies the windows and monitors; the profiles added below are the only
        // names the profile checks can find.
        load("ai_two_monitors_own_exes.json");
        edit_settings([](settings::Settings& s) {
            s.windowProfiles.push_back(settings::WindowProfile{});
            s.windowProfiles.back().name = "Evening";
            s.displayProfiles.push_back(settings::DisplayProfile{});
            s.displayProfiles.back().name = "Docked";
        });
        // Taken after the settings edits; tests then change desk's rule count and zone layouts
        // directly.
        desk = world();
    }
    // Expects the plan to pass as a whole and returns a default CheckedPlan otherwise, so the test
    // can read fields after a failed expectation.
    CheckedPlan check(const std::string& text) {
        auto checked = validate_plan(plan_of(text), desk);
        EXPECT_TRUE(checked.has_value()) << text;
        return checked ? *checked : CheckedPlan{};
    }
    // One step in a plan of the kind "command".
    CheckedStep check_step(const std::string& step) {
        CheckedPlan p = check(R"({"kind":"command","steps":[)" + step + "]}");
        EXPECT_EQ(p.steps.size(), 1u) << step;
        // Returns a default CheckedStep when no step came back, for the same reason.
        return p.steps.empty() ? CheckedStep{} : p.steps[0];
    }
    AiWorld desk;
};

// One step's JSON with the expected error code, empty when it should pass, and its detail.
struct Verdict {
    std::string step;
    std::string code;  // empty: ok
    std::string detail;
};

TEST_F(Validation, TheWorldLeavesOutTheProgramsOwnWindows) {
    std::vector<std::string> exes;
    for (const auto& w : desk.windows) exes.push_back(w.exe);
    // The program's own windows are left out, leaving five windows in z-order.
    EXPECT_EQ(exes, (std::vector<std::string>{"Code.exe", "Code.exe", "chrome.exe", "chat.exe", "player.exe"}));
    EXPECT_EQ(desk.monitors.size(), 2u);
    EXPECT_EQ(desk.windowProfiles, std::vector<std::string>{"Evening"});
    EXPECT_EQ(desk.displayProfiles, std::vector<std::string>{"Docked"});
    // The plan cannot name them either.
    EXPECT_EQ(check_step(R"({"kind":"minimizeWindow","target":{"exe":"TESSALY.EXE"}})").error,
              (StepError{"noWindow", "tessaly.exe"}));
    // A handle of one of those windows is refused the same way, with "hwnd" and the number as
    // detail.
    EXPECT_EQ(check_step(R"({"kind":"minimizeWindow","target":{"hwnd":82300}})").error,
              (StepError{"noWindow", "hwnd 82300"}));
}

TEST_F(Validation, EachCodeWithItsDetail) {
    // Seventy characters is refused as a profile name (badName), and 261 as a rule argument
    // (tooLong).
    const std::string long_name(70, 'n');
    const std::string long_arg(261, 'a');
    // Kinds are trimmed but compared with case. Monitors are whole numbers from 1 to the two
    // present, and 1e20 is printed as a full integer. 100.5 is refused for brightness and 95 for
    // dim. focusFade takes 0 and 10 but not 5 or 90.5, and blackout takes 0 or 1. A target needs
    // an exe or a handle, and a handle with an exe must name the same window.
    const Verdict rows[] = {
        {R"({"kind":" notice ","text":" hi "})", "", ""},
        {R"({"kind":"Notice","text":"hi"})", "unknownKind", "Notice"},
        {R"({"text":"hi"})", "unknownKind", ""},
        {R"({"kind":"notice"})", "missingField", "text"},
        {R"({"kind":"notice","text":" \t "})", "missingField", "text"},
        {R"({"kind":"setBrightness","value":50})", "", ""},
        {R"({"kind":"setBrightness","value":50,"monitor":9})", "badMonitor", "9"},
        {R"({"kind":"setBrightness","value":100.5})", "badValue", "100.5"},
        {R"({"kind":"setBrightness"})", "missingField", "value"},
        {R"({"kind":"setDim","monitor":2.5,"value":10})", "badMonitor", "2.5"},
        {R"({"kind":"setDim","monitor":0,"value":10})", "badMonitor", "0"},
        {R"({"kind":"setDim","monitor":-1,"value":10})", "badMonitor", "-1"},
        {R"({"kind":"setDim","monitor":1e20,"value":10})", "badMonitor", "100000000000000000000"},
        {R"({"kind":"setDim","value":10})", "missingField", "monitor"},
        {R"({"kind":"setDim","monitor":2,"value":95})", "badValue", "95"},
        {R"({"kind":"setDim","monitor":2,"value":90})", "", ""},
        {R"({"kind":"focusFade","value":5})", "badValue", "5"},
        {R"({"kind":"focusFade","value":0})", "", ""},
        {R"({"kind":"focusFade","value":10})", "", ""},
        {R"({"kind":"focusFade","value":90.5})", "badValue", "90.5"},
        {R"({"kind":"blackout","monitor":1,"value":2})", "badValue", "2"},
        {R"({"kind":"blackout","monitor":1,"value":0})", "", ""},
        {R"({"kind":"blackout","monitor":1})", "missingField", "value"},
        {R"({"kind":"moveWindow","monitor":1})", "missingField", "target"},
        {R"({"kind":"moveWindow","monitor":1,"target":{}})", "missingField", "target.exe"},
        {R"({"kind":"moveWindow","monitor":1,"target":{"exe":"  "}})", "missingField", "target.exe"},
        {R"({"kind":"moveWindow","monitor":1,"target":{"hwnd":12345}})", "noWindow", "hwnd 12345"},
        {R"({"kind":"moveWindow","monitor":1,"target":{"hwnd":82100,"exe":"chrome.exe"}})", "noWindow",
         "hwnd 82100 is not chrome.exe"},
        {R"({"kind":"moveWindow","monitor":1,"target":{"exe":"zoom.exe"}})", "noWindow", "zoom.exe"},
        {R"({"kind":"moveWindow","monitor":3,"target":{"exe":"code.exe"}})", "badMonitor", "3"},
        {R"({"kind":"placeWindow","monitor":1,"target":{"exe":"code.exe"}})", "missingField", "rect"},
        {R"({"kind":"placeWindow","monitor":1,"target":{"exe":"code.exe"},"rect":{"x":0.9,"y":0,"w":0.5,"h":1}})",
         "badRect", "0.90,0.00 0.50\u00D71.00"},
        {R"({"kind":"placeWindow","monitor":1,"target":{"exe":"code.exe"},"rect":{"x":0,"y":0,"w":0.04,"h":1}})",
         "badRect", "0.00,0.00 0.04\u00D71.00"},
        {R"({"kind":"placeWindow","monitor":1,"target":{"exe":"code.exe"},"rect":{"x":0.5,"y":0,"w":0.501,"h":1}})",
         "", ""},
        {R"({"kind":"windowAction","target":{"exe":"code.exe"}})", "missingField", "action"},
        {R"({"kind":"windowAction","action":"openApp","target":{"exe":"code.exe"}})", "badAction", "openApp"},
        {R"({"kind":"windowAction","action":" maximize "})", "missingField", "target"},
        {R"({"kind":"windowAction","action":"gatherWindows"})", "", ""},
        {R"({"kind":"applyZoneLayout","monitor":1})", "missingField", "name"},
        {R"({"kind":"applyZoneLayout","monitor":1,"name":" halves "})", "", ""},
        {R"({"kind":"applyZoneLayout","monitor":1,"name":"Halves"})", "noLayout", "Halves"},
        {R"({"kind":"setZoneLayoutForMonitor","monitor":1,"name":"thirds"})", "", ""},
        {R"({"kind":"setZoneLayoutForMonitor","monitor":1,"zones":[]})", "missingField", "name"},
        {R"({"kind":"setZoneLayoutForMonitor","monitor":1,"name":"nope"})", "noLayout", "nope"},
        {R"({"kind":"saveWindowProfile"})", "missingField", "name"},
        {R"({"kind":"saveWindowProfile","name":")" + long_name + R"("})", "badName", long_name},
        {R"({"kind":"saveWindowProfile","name":" EVENING "})", "exists", " EVENING "},
        {R"({"kind":"restoreWindowProfile","name":"Morning"})", "noProfile", "Morning"},
        {R"({"kind":"restoreWindowProfile","name":"evening"})", "", ""},
        {R"({"kind":"applyDisplayProfile","name":"docked"})", "", ""},
        {R"({"kind":"applyDisplayProfile","name":"Undocked"})", "noProfile", "Undocked"},
        {R"({"kind":"applyDisplayProfile","name":"a\u0007b\u0000"})", "noProfile", "ab"},
        {R"({"kind":"addRule"})", "missingField", "rule"},
        {R"({"kind":"addRule","rule":{"trigger":"bogus","action":"maximize"}})", "badRule", "trigger bogus"},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"openApp"}})", "badAction", "openApp"},
        {R"({"kind":"addRule","rule":{"trigger":"appStarted","action":"maximize"}})", "missingField", "rule.exe"},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"maximize","arg":")" + long_arg + R"("}})",
         "tooLong", "rule.arg"},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"setBrightness","arg":"2:170"}})", "badRule",
         "setBrightness 2:170"},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"setBrightness","arg":" 70 "}})", "", ""},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"setBrightness","arg":"1:70"}})", "", ""},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"setBrightness","arg":"3:70"}})", "badRule",
         "setBrightness 3:70"},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"setBrightness","arg":"1:x"}})", "badRule",
         "setBrightness 1:x"},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"moveToMonitor","arg":"+2"}})", "", ""},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"moveToMonitor","arg":"2.0"}})", "badRule",
         "moveToMonitor 2.0"},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"applyZoneLayout","arg":"9:halves"}})",
         "badMonitor", "9"},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"applyZoneLayout","arg":"2:halves"}})", "", ""},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"applyZoneLayout","arg":"2:Halves"}})", "badRule",
         "applyZoneLayout 2:Halves"},
        {R"({"kind":"addRule","rule":{"trigger":"monitorConnected","action":"applyDisplayProfile","arg":"DOCKED"}})",
         "", ""},
        {R"({"kind":"addRule","rule":{"trigger":"startup","action":"restoreWindowLayout","arg":"Night"}})", "badRule",
         "restoreWindowLayout Night"},
    };
    // Rects must lie inside the monitor and not be too narrow: 0.9 + 0.5 overshoots and width 0.04
    // is refused, while 0.5 + 0.501 passes. Zone layout names match exactly, while profile names
    // ignore case. Control characters are dropped before the lookup, so the detail shows "ab".
    for (const Verdict& r : rows) {
        const CheckedStep c = check_step(r.step);
        if (r.code.empty()) {
            // On failure the message prints the unexpected code and detail.
            EXPECT_TRUE(c.ok) << r.step << " -> " << (c.error ? c.error->code + " " + c.error->detail : "");
            EXPECT_FALSE(c.error.has_value()) << r.step;
        } else {
            EXPECT_FALSE(c.ok) << r.step;
            EXPECT_EQ(c.error, (StepError{r.code, r.detail})) << r.step;
            // A refused step resolves neither a handle nor an exe, even when its target names a
            // real window, as with hwnd 82100 paired with another exe.
            EXPECT_FALSE(c.hwnd.has_value()) << r.step;
            EXPECT_FALSE(c.exe.has_value()) << r.step;
        }
    }
}

TEST_F(Validation, TargetsResolveToTheWindowInZOrder) {
    struct Row {
        const char* target;
        std::int64_t hwnd;
    };
    // An exe match ignores path and case and picks the window highest in z-order, kCodeMain. A
    // blank titleContains is ignored, while " Notes " is trimmed and selects kCodeNotes. A bare
    // handle resolves directly, and a handle with an exe must agree with it, ignoring case.
    const Row rows[] = {
        {R"({"exe":"code.exe"})", kCodeMain},
        {R"({"exe":"C:\\Tools\\CODE.EXE"})", kCodeMain},
        {R"({"exe":"code.exe","titleContains":"  "})", kCodeMain},
        {R"({"exe":"code.exe","titleContains":" Notes "})", kCodeNotes},
        {R"({"hwnd":82100})", kCodeNotes},
        {R"({"hwnd":82500,"exe":"CHAT.exe"})", kChat},
    };
    for (const Row& r : rows) {
        const CheckedStep c = check_step(std::string(R"({"kind":"moveWindow","monitor":1,"target":)") + r.target + "}");
        ASSERT_TRUE(c.ok) << r.target;
        EXPECT_EQ(c.hwnd, r.hwnd) << r.target;
        // c.exe is the window's own executable name as the scene spells it, not the plan's
        // spelling.
        EXPECT_EQ(c.exe, r.hwnd == kChat ? "chat.exe" : "Code.exe") << r.target;
    }
    // A notice and a no-target action resolve no window.
    for (const char* step : {R"({"kind":"notice","text":"x","target":{"exe":"code.exe"}})",
                             R"({"kind":"windowAction","action":"identifyMonitors","target":{"exe":"code.exe"}})"}) {
        const CheckedStep c = check_step(step);
        EXPECT_TRUE(c.ok) << step;
        EXPECT_FALSE(c.hwnd.has_value()) << step;
    }
}

TEST_F(Validation, MembersAreNormalisedBeforeTheChecks) {
    // Kind, action and text are trimmed and lose control characters. Name loses only the control
    // character and keeps its outer spaces. The rule's exe is cut to its file name and lowercased,
    // and a blank arg becomes absent.
    const CheckedStep rule = check_step(
        R"({"kind":" addRule\t","action":"  x ","text":" note\u0001 ","name":" N\u0002ame ","rule":{"trigger":" appStarted ","exe":" C:\\Apps\\Zoom.EXE ","action":" maximize ","arg":"  "}})");
    ASSERT_TRUE(rule.ok) << (rule.error ? rule.error->code : "");
    EXPECT_EQ(rule.step.kind, "addRule");
    EXPECT_EQ(rule.step.action, "x");
    EXPECT_EQ(rule.step.text, "note");
    EXPECT_EQ(rule.step.name, " Name ");
    EXPECT_EQ(rule.step.rule, (PlanRule{"appStarted", "zoom.exe", "maximize", std::nullopt}));

    const CheckedStep target = check_step(
        R"({"kind":"moveWindow","monitor":1,"target":{"exe":" D:\\Bin\\Code.EXE ","titleContains":" Main\u0007 "}})");
    ASSERT_TRUE(target.ok);
    // titleContains keeps its outer spaces once the control character is gone, and the exe is
    // reduced as in rules.
    EXPECT_EQ(target.step.target, (Target{"code.exe", " Main ", std::nullopt}));

    std::string zones = "[";
    // A hundred zones are cut to the first 64. The step is refused with "64 zones", yet the cut
    // list is still kept on the step.
    for (int i = 0; i < 100; ++i) zones += std::string(i ? "," : "") + R"({"x":0,"y":0,"w":1,"h":1})";
    zones += "]";
    const CheckedStep hundred = check_step(R"({"kind":"setZoneLayoutForMonitor","monitor":1,"zones":)" + zones + "}");
    EXPECT_EQ(hundred.error, (StepError{"badZones", "64 zones"}));
    ASSERT_TRUE(hundred.step.zones.has_value());
    EXPECT_EQ(hundred.step.zones->size(), 64u);

    // The plan kind loses its control character and is cut to 20 characters. The summary is
    // trimmed of its outer spaces and newline and cut to 600 characters.
    const CheckedPlan plan = check(std::string(R"({"kind":"com\u0001mand-with-a-long-kind-text","summary":"  )") +
                                   std::string(700, 's') + R"(\n "})");
    EXPECT_EQ(plan.kind, "command-with-a-long-");
    EXPECT_EQ(plan.summary, std::string(600, 's'));
}

TEST_F(Validation, AllowedKindsFollowThePlanKind) {
    struct Row {
        const char* plan_kind;
        std::vector<std::string_view> allowed;
    };
    // Kinds outside the four listed, including unknown, empty, spaced or differently cased ones,
    // allow every step kind.
    const std::vector<std::string_view> all(kStepKinds.begin(), kStepKinds.end());
    const Row rows[] = {
        {"focus",
         {"minimizeWindow", "placeWindow", "moveWindow", "windowAction", "focusFade", "setDim", "blackout", "notice"}},
        {"trigger", {"addRule", "notice"}},
        {"organize", {"placeWindow", "moveWindow", "minimizeWindow", "applyZoneLayout", "windowAction", "notice"}},
        {"layout",
         {"setZoneLayoutForMonitor", "applyZoneLayout", "placeWindow", "moveWindow", "saveWindowProfile", "notice"}},
        {"command", all},
        {"schedule", all},
        {"", all},
        {" focus", all},  // compared as given
        {"Focus", all},
    };
    for (const Row& r : rows) {
        for (std::string_view kind : kStepKinds) {
            // Each step carries only its kind, so it may fail on missing fields. Only notAllowed
            // counts as refused here.
            const CheckedPlan p = check(std::string(R"({"kind":")") + r.plan_kind + R"(","steps":[{"kind":")" +
                                        std::string(kind) + R"("}]})");
            const bool allowed = std::find(r.allowed.begin(), r.allowed.end(), kind) != r.allowed.end();
            const bool refused = p.steps[0].error && p.steps[0].error->code == "notAllowed";
            EXPECT_EQ(refused, !allowed) << r.plan_kind << " / " << kind;
        }
    }
}

TEST_F(Validation, EarlierStepsCarryOverToLaterOnes) {
    struct Row {
        const char* what;
        const char* steps;
        std::vector<std::string> codes;  // per step, empty: ok
        std::vector<std::string> details;
    };
    // Blacking out both monitors is refused as allBlack with the second monitor's number. A
    // black-out ended with value 0 frees its monitor, and a refused step leaves nothing behind.
    // Profiles saved earlier are found by later restores and rules, ignoring case, and saving the
    // same name in other case gives exists.
    const Row rows[] = {
        {"both monitors black", R"({"kind":"blackout","monitor":1,"value":1},{"kind":"blackout","monitor":2,"value":1})",
         {"", "allBlack"}, {"", "2"}},
        {"ended black-out frees a monitor",
         R"({"kind":"blackout","monitor":1,"value":1},{"kind":"blackout","monitor":1,"value":0},{"kind":"blackout","monitor":2,"value":1})",
         {"", "", ""}, {"", "", ""}},
        {"a refused black-out is not carried",
         R"({"kind":"blackout","monitor":1,"value":1},{"kind":"blackout","monitor":2,"value":1},{"kind":"blackout","monitor":1,"value":0},{"kind":"blackout","monitor":2,"value":1})",
         {"", "allBlack", "", ""}, {"", "2", "", ""}},
        {"saved then restored", R"({"kind":"saveWindowProfile","name":"Work"},{"kind":"restoreWindowProfile","name":" work"},{"kind":"saveWindowProfile","name":"WORK"})",
         {"", "", "exists"}, {"", "", "WORK"}},
        {"a rule may restore a profile saved earlier",
         R"({"kind":"saveWindowProfile","name":"Work"},{"kind":"addRule","rule":{"trigger":"startup","action":"restoreWindowLayout","arg":"work"}})",
         {"", ""}, {"", ""}},
        {"created layout by name or id",
         R"({"kind":"setZoneLayoutForMonitor","monitor":1,"name":"Two Columns","zones":[{"x":0,"y":0,"w":1,"h":1}]},{"kind":"applyZoneLayout","monitor":2,"name":"two columns"},{"kind":"applyZoneLayout","monitor":2,"name":"ai-two-columns"},{"kind":"addRule","rule":{"trigger":"startup","action":"applyZoneLayout","arg":"1:TWO COLUMNS"}})",
         {"", "", "", ""}, {"", "", "", ""}},
        {"a layout created later is not known yet",
         R"({"kind":"applyZoneLayout","monitor":1,"name":"ai-later"},{"kind":"setZoneLayoutForMonitor","monitor":1,"name":"Later","zones":[{"x":0,"y":0,"w":1,"h":1}]})",
         {"noLayout", ""}, {"ai-later", ""}},
        {"thirteen zones", R"({"kind":"setZoneLayoutForMonitor","monitor":1,"name":"Many","zones":[)"
                           R"({"x":0,"y":0,"w":1,"h":1},{"x":0,"y":0,"w":1,"h":1},{"x":0,"y":0,"w":1,"h":1},)"
                           R"({"x":0,"y":0,"w":1,"h":1},{"x":0,"y":0,"w":1,"h":1},{"x":0,"y":0,"w":1,"h":1},)"
                           R"({"x":0,"y":0,"w":1,"h":1},{"x":0,"y":0,"w":1,"h":1},{"x":0,"y":0,"w":1,"h":1},)"
                           R"({"x":0,"y":0,"w":1,"h":1},{"x":0,"y":0,"w":1,"h":1},{"x":0,"y":0,"w":1,"h":1},)"
                           R"({"x":0,"y":0,"w":1,"h":1}]},{"kind":"applyZoneLayout","monitor":1,"name":"Many"})",
         {"badZones", "noLayout"}, {"13 zones", "Many"}},
        {"a bad zone", R"({"kind":"setZoneLayoutForMonitor","monitor":1,"zones":[{"x":0.5,"y":0,"w":0.6,"h":1}]})",
         {"badZones"}, {"1 zones"}},
    };
    // A created layout is then known by its name in any case or by its id ai-two-columns, but not
    // by steps before it. A layout refused for thirteen zones, or for a zone past the edge, is not
    // created; the detail counts the zones.
    for (const Row& r : rows) {
        const CheckedPlan p = check(std::string(R"({"kind":"command","steps":[)") + r.steps + "]}");
        ASSERT_EQ(p.steps.size(), r.codes.size()) << r.what;
        for (std::size_t i = 0; i < r.codes.size(); ++i) {
            const CheckedStep& c = p.steps[i];
            EXPECT_EQ(c.error ? c.error->code : "", r.codes[i]) << r.what << " step " << i;
            EXPECT_EQ(c.error ? c.error->detail : "", r.details[i]) << r.what << " step " << i;
        }
        // The plan is valid only when every step passed.
        EXPECT_EQ(p.valid, std::all_of(r.codes.begin(), r.codes.end(), [](const std::string& c) { return c.empty(); }))
            << r.what;
    }
}

TEST_F(Validation, LimitsOfStepsRulesAndZoneLayouts) {
    // Builds a command plan of n identical notices.
    auto notices = [](std::size_t n) {
        std::string steps;
        for (std::size_t i = 0; i < n; ++i) steps += std::string(i ? "," : "") + R"({"kind":"notice","text":"n"})";
        return std::string(R"({"kind":"command","steps":[)") + steps + "]}";
    };
    auto sixty = validate_plan(plan_of(notices(60)), desk);
    ASSERT_TRUE(sixty.has_value());
    EXPECT_EQ(sixty->steps.size(), 60u);
    // The step limit applies to the whole plan: 61 steps fail validate_plan itself with the count
    // in the message, while 60 pass.
    auto sixty_one = validate_plan(plan_of(notices(61)), desk);
    ASSERT_FALSE(sixty_one.has_value());
    EXPECT_EQ(sixty_one.error(), "The plan has 61 steps; at most 60 are allowed");

    // An empty object is a valid plan with no steps and no preview.
    auto empty = validate_plan(plan_of("{}"), desk);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->valid);
    EXPECT_TRUE(empty->steps.empty());
    EXPECT_TRUE(empty->preview.empty());

    const std::string two_rules =
        R"({"kind":"trigger","steps":[{"kind":"addRule","rule":{"trigger":"startup","action":"maximize"}},)"
        R"({"kind":"addRule","rule":{"trigger":"startup","action":"maximize"}}]})";
    // With 199 rules the first added rule makes 200 and the second is refused, while 198 leaves
    // room for both. The cap is therefore 200 rules, counting rules added earlier in the plan.
    desk.ruleCount = 199;
    CheckedPlan rules = check(two_rules);
    EXPECT_TRUE(rules.steps[0].ok);
    EXPECT_EQ(rules.steps[1].error, (StepError{"badRule", "too many rules"}));
    desk.ruleCount = 198;
    EXPECT_TRUE(check(two_rules).valid);

    const std::string one_zone = R"("zones":[{"x":0,"y":0,"w":1,"h":1}])";
    const std::string layouts = R"({"kind":"layout","steps":[{"kind":"setZoneLayoutForMonitor","monitor":1,"name":"A",)" +
                                one_zone + R"(},{"kind":"setZoneLayoutForMonitor","monitor":1,"name":"B",)" + one_zone +
                                R"(},{"kind":"setZoneLayoutForMonitor","monitor":1,"name":"a",)" + one_zone +
                                R"(},{"kind":"setZoneLayoutForMonitor","monitor":1,"name":"Old",)" + one_zone + "}]}";
    // Fills the world to 99 layouts, adds ai-old as the hundredth, then drops the first filler so
    // 99 remain with ai-old among them.
    while (desk.zoneLayouts.size() < 99)
        desk.zoneLayouts.push_back({"filler-" + std::to_string(desk.zoneLayouts.size()), "F", {{0, 0, 1, 1}}});
    desk.zoneLayouts.push_back({"ai-old", "Old", {{0, 0, 1, 1}}});  // 100 in the settings now
    desk.zoneLayouts.erase(desk.zoneLayouts.begin());              // back to 99
    // Only layouts already in the settings count as replacements: Old maps onto ai-old and passes
    // at the cap. "a" matches a layout made earlier in this plan, yet it is still counted as new
    // and refused.
    CheckedPlan made = check(layouts);
    ASSERT_EQ(made.steps.size(), 4u);
    EXPECT_TRUE(made.steps[0].ok);  // the hundredth layout
    EXPECT_EQ(made.steps[1].error, (StepError{"badZones", "too many zone layouts"}));
    EXPECT_EQ(made.steps[2].error, (StepError{"badZones", "too many zone layouts"}));  // ai-a is new
    EXPECT_TRUE(made.steps[3].ok);  // a replacement is never refused for the count
}

}  // namespace
}  // namespace corvane::ai
