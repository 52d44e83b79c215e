/*
 * Defines the answer schemas the model is asked to fill: a plan made of a summary and steps, an
 * organize answer made of plan options, and a brightness schedule. Each is built from the schema.h
 * builders and converted per provider elsewhere. answer_schema_for_kind chooses among them by
 * request kind. Step kinds, rule triggers and rule actions come from the lists in plan.h, so the
 * enums follow those lists.
 */
#include "ai/schemas.h"

#include <string>

#include "ai/plan.h"

namespace corvane::ai {

namespace {

// Unlike SchemaProperty, whose default is required, a property made here is optional unless the
// caller passes true.
SchemaProperty prop(std::string name, SchemaNode node, bool required = false) {
    SchemaProperty p;
    p.name = std::move(name);
    p.node = std::move(node);
    p.required = required;
    return p;
}

// Copies any range of string-like items into owned strings for an enum.
std::vector<std::string> words(auto const& list) {
    std::vector<std::string> out;
    for (std::string_view w : list) out.emplace_back(w);
    return out;
}

SchemaNode step_schema() {
    // One flat object covers every step kind. Only kind is required; every other member is
    // optional and its description names the kinds that use it, so the model fills just the
    // members its kind needs.
    SchemaNode target = schema_object({prop("exe", schema_text("Executable name, e.g. chrome.exe")),
                                       prop("titleContains", schema_text("Part of the window title (only if titles were provided)")),
                                       prop("hwnd", schema_integer("Window id (hwnd) from context.windows"))},
                                      "The window this step applies to");
    SchemaNode rule = schema_object(
        {prop("trigger", schema_enum(words(kRuleTriggers), "When the rule runs"), true),
         prop("exe", schema_text("Executable for appFocused/appStarted, e.g. zoom.exe")),
         prop("action", schema_enum(words(rule_action_choices()), "What the rule does"), true),
         prop("arg", schema_text(R"(applyDisplayProfile/restoreWindowLayout: profile name; moveToMonitor: monitor index; setBrightness: "70" or "2:70"; applyZoneLayout: "2:thirds")"))},
        "addRule: the trigger rule to add");
    return schema_object(
        {prop("kind", schema_enum(words(kStepKinds), "What this step does"), true),
         prop("monitor", schema_integer("1-based monitor index from context.monitors")),
         prop("target", std::move(target)),
         prop("rect", rect_fraction_schema("placeWindow: target rectangle relative to the monitor work area")),
         prop("action", schema_text("windowAction: one of context.windowActions")),
         prop("value", schema_number("setBrightness: 0..100. setDim: percent 0..90. focusFade: opacity percent 10..90, 0 = off. blackout: 1 = on, 0 = off")),
         prop("name", schema_text("applyDisplayProfile/restoreWindowProfile: an existing profile name. saveWindowProfile: a NEW profile name. applyZoneLayout/setZoneLayoutForMonitor: a zone layout id (or the name of the new layout when zones are given)")),
         prop("rule", std::move(rule)),
         prop("text", schema_text("notice: a short message for the user")),
         prop("zones", schema_array(rect_fraction_schema("A zone"),
                                    "setZoneLayoutForMonitor: zones of a new layout (2..12 zones, fractions of the work area)"))},
        "One step");
}

}  // namespace

std::vector<SchemaProperty> plan_answer_schema() {
    // Returned as bare properties so the same pair can form both the plain plan object and each
    // organize option.
    return {prop("summary", schema_text("One or two sentences describing the result, in the user's language"), true),
            prop("steps", schema_array(step_schema(), "At most 60 steps, executed in order"), true)};
}

SchemaNode organize_answer_schema() {
    return schema_object({prop("options", schema_array(schema_object(plan_answer_schema(), "An alternative arrangement"),
                                                       "Exactly three alternative plans"),
                               true)});
}

SchemaNode schedule_answer_schema() {
    SchemaNode point = schema_object({prop("time", schema_text("24h local time HH:MM"), true),
                                      prop("value", schema_number("Brightness 0..100"), true)});
    return schema_object({prop("summary", schema_text("One sentence, in the user's language"), true),
                          prop("points", schema_array(std::move(point), "3..12 points over the day"), true)});
}

SchemaNode answer_schema_for_kind(std::string_view kind) {
    // Any kind other than organize or schedule, including an empty one, gets the plain plan
    // schema.
    if (kind == "organize") return organize_answer_schema();
    if (kind == "schedule") return schedule_answer_schema();
    return schema_object(plan_answer_schema());
}

}  // namespace corvane::ai
