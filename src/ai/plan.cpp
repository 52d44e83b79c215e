/*
 * Lets the generic record codec read and write the plan records, answers membership questions
 * against the fixed lists of kinds, actions and triggers, writes a checked plan as compact JSON by
 * hand, and turns layout names into ids. Each RecordTable specialisation pairs a JSON key with a
 * member, and the explicit instantiations below build the codecs in this unit for read_plan and
 * read_plan_text. write_checked_plan and put_step append straight to one string. Each JSON object
 * they open keeps its own `first` flag, which put_key consults so that commas fall only between
 * members.
 */
#include "ai/plan.h"

#include <algorithm>

#include "json/reader.h"
#include "json/writer.h"
#include "settings/record_table.h"
#include "text/unicode.h"

namespace corvane::settings {

// Each table's keys are spelled exactly like the members they name, so the JSON keys match the C++
// record fields.
template <>
struct RecordTable<ai::Frac> {
    using R = ai::Frac;
    static constexpr auto fields =
        std::make_tuple(field("x", &R::x), field("y", &R::y), field("w", &R::w), field("h", &R::h));
};

template <>
struct RecordTable<ai::Target> {
    using R = ai::Target;
    static constexpr auto fields = std::make_tuple(field("exe", &R::exe), field("titleContains", &R::titleContains),
                                                   field("hwnd", &R::hwnd));
};

template <>
struct RecordTable<ai::PlanRule> {
    using R = ai::PlanRule;
    static constexpr auto fields = std::make_tuple(field("trigger", &R::trigger), field("exe", &R::exe),
                                                   field("action", &R::action), field("arg", &R::arg));
};

template <>
struct RecordTable<ai::Step> {
    using R = ai::Step;
    static constexpr auto fields = std::make_tuple(
        field("kind", &R::kind), field("monitor", &R::monitor), field("target", &R::target),
        field("rect", &R::rect), field("action", &R::action), field("value", &R::value), field("name", &R::name),
        field("rule", &R::rule), field("text", &R::text), field("zones", &R::zones));
};

template <>
struct RecordTable<ai::Plan> {
    using R = ai::Plan;
    static constexpr auto fields =
        std::make_tuple(field("kind", &R::kind), field("summary", &R::summary), field("steps", &R::steps));
};

// These explicit instantiation definitions pair with the `extern template` declarations in the
// header: other units that include it do not instantiate the codecs themselves and link against
// these.
template struct RecordCodec<ai::Frac>;
template struct RecordCodec<ai::Target>;
template struct RecordCodec<ai::PlanRule>;
template struct RecordCodec<ai::Step>;
template struct RecordCodec<ai::Plan>;

}  // namespace corvane::settings

namespace corvane::ai {

namespace {

// A linear, exact and case-sensitive search; "Maximize" is not "maximize".
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Writes the key without escaping, so callers pass only fixed ASCII literals. The shared `first`
// flag puts a comma before every key but the first of its object.
void put_key(std::string& out, bool& first, std::string_view key) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
}

// Only the value goes through the JSON string writer, which escapes it.
void put_text(std::string& out, bool& first, std::string_view key, std::string_view text) {
    put_key(out, first, key);
    json::write_string(out, text);
}

// All four members are always written, as floating-point numbers, in x, y, w, h order.
void put_frac(std::string& out, const Frac& f) {
    out += "{\"x\":";
    json::write_f64(out, f.x);
    out += ",\"y\":";
    json::write_f64(out, f.y);
    out += ",\"w\":";
    json::write_f64(out, f.w);
    out += ",\"h\":";
    json::write_f64(out, f.h);
    out += '}';
}

// The pixel counterpart of put_frac: the same four keys, written as integers.
void put_rect(std::string& out, const settings::Rect& r) {
    out += "{\"x\":";
    json::write_i64(out, r.x);
    out += ",\"y\":";
    json::write_i64(out, r.y);
    out += ",\"w\":";
    json::write_i64(out, r.w);
    out += ",\"h\":";
    json::write_i64(out, r.h);
    out += '}';
}

// Writes the step's members in record order, each only when present, then the check's verdict. For
// example, an ok notice step with text "hi" becomes {"kind":"notice","text":"hi","ok":true}.
// Nested objects use their own `inner` flag, so their first key gets no comma while the outer
// object's comma state is left alone.
void put_step(std::string& out, const CheckedStep& c) {
    const Step& s = c.step;
    bool first = true;
    out += '{';
    put_text(out, first, "kind", s.kind);
    if (s.monitor) {
        put_key(out, first, "monitor");
        json::write_f64(out, *s.monitor);
    }
    if (s.target) {
        put_key(out, first, "target");
        bool inner = true;
        out += '{';
        if (s.target->exe) put_text(out, inner, "exe", *s.target->exe);
        if (s.target->titleContains) put_text(out, inner, "titleContains", *s.target->titleContains);
        if (s.target->hwnd) {
            put_key(out, inner, "hwnd");
            json::write_i64(out, *s.target->hwnd);
        }
        out += '}';
    }
    if (s.rect) {
        put_key(out, first, "rect");
        put_frac(out, *s.rect);
    }
    if (s.action) put_text(out, first, "action", *s.action);
    if (s.value) {
        put_key(out, first, "value");
        json::write_f64(out, *s.value);
    }
    if (s.name) put_text(out, first, "name", *s.name);
    if (s.rule) {
        put_key(out, first, "rule");
        bool inner = true;
        out += '{';
        put_text(out, inner, "trigger", s.rule->trigger);
        if (s.rule->exe) put_text(out, inner, "exe", *s.rule->exe);
        put_text(out, inner, "action", s.rule->action);
        if (s.rule->arg) put_text(out, inner, "arg", *s.rule->arg);
        out += '}';
    }
    if (s.text) put_text(out, first, "text", *s.text);
    if (s.zones) {
        put_key(out, first, "zones");
        out += '[';
        for (std::size_t i = 0; i < s.zones->size(); ++i) {
            if (i) out += ',';
            put_frac(out, (*s.zones)[i]);
        }
        out += ']';
    }
    // "ok" is always written, after every step member and before the check's own optional fields.
    put_key(out, first, "ok");
    out += c.ok ? "true" : "false";
    if (c.error) {
        put_key(out, first, "error");
        bool inner = true;
        out += '{';
        put_text(out, inner, "code", c.error->code);
        put_text(out, inner, "detail", c.error->detail);
        out += '}';
    }
    if (c.hwnd) {
        put_key(out, first, "hwnd");
        json::write_i64(out, *c.hwnd);
    }
    if (c.exe) put_text(out, first, "exe", *c.exe);
    out += '}';
}

}  // namespace

// Each predicate is plain exact membership in the lists from the header.
bool is_step_kind(std::string_view kind) { return listed(kStepKinds, kind); }
bool is_ai_window_action(std::string_view id) { return listed(kAiWindowActions, id); }
bool is_no_target_action(std::string_view id) { return listed(kNoTargetActions, id); }
bool is_rule_trigger(std::string_view trigger) { return listed(kRuleTriggers, trigger); }
// A rule action is accepted when it is in either list, so all 36 window actions are also valid
// rule actions.
bool is_rule_action(std::string_view action) {
    return listed(kRuleOwnActions, action) || listed(kAiWindowActions, action);
}

// Five own actions followed by the 36 window actions, 41 entries, in list order.
std::vector<std::string_view> rule_action_choices() {
    std::vector<std::string_view> out(kRuleOwnActions.begin(), kRuleOwnActions.end());
    out.insert(out.end(), kAiWindowActions.begin(), kAiWindowActions.end());
    return out;
}

Result<Plan> read_plan(const json::Value& value) { return json::Codec<Plan>::from_value(value); }

Result<Plan> read_plan_text(std::string_view text) { return json::read_document<Plan>(text); }

// Top-level keys always come in the order kind, summary, steps, valid, preview; steps and preview
// are written even when empty, as [].
std::string write_checked_plan(const CheckedPlan& plan) {
    std::string out;
    bool first = true;
    out += '{';
    put_text(out, first, "kind", plan.kind);
    put_text(out, first, "summary", plan.summary);
    put_key(out, first, "steps");
    out += '[';
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        if (i) out += ',';
        put_step(out, plan.steps[i]);
    }
    out += ']';
    put_key(out, first, "valid");
    out += plan.valid ? "true" : "false";
    put_key(out, first, "preview");
    out += '[';
    for (std::size_t i = 0; i < plan.preview.size(); ++i) {
        const PreviewEntry& e = plan.preview[i];
        if (i) out += ',';
        bool inner = true;
        out += '{';
        put_key(out, inner, "hwnd");
        json::write_i64(out, e.hwnd);
        put_text(out, inner, "exe", e.exe);
        put_key(out, inner, "from");
        put_rect(out, e.from);
        put_key(out, inner, "to");
        put_rect(out, e.to);
        put_key(out, inner, "minimized");
        out += e.minimized ? "true" : "false";
        out += '}';
    }
    // One literal closes both the preview array and the plan object.
    out += "]}";
    return out;
}

// Example: "  My Layout #2!" is lower-cased, spaces, '#' and '!' mark pending separators, and only
// ASCII letters and digits are kept, giving "my-layout-2" and "ai-my-layout-2". A dash is added
// only before a kept character that follows a non-empty slug. As a result, separators at the
// start, at the end or in a run never produce leading, trailing or doubled dashes.
std::string make_ai_layout_id(std::string_view name) {
    const std::u32string lowered = decode_utf8(to_lower_full(name));
    std::string slug;
    bool pending_dash = false;
    for (char32_t c : lowered) {
        if (is_ascii_letter(c) || is_ascii_digit(c)) {
            if (pending_dash && !slug.empty()) slug.push_back('-');
            pending_dash = false;
            slug.push_back(static_cast<char>(c));
        } else {
            pending_dash = true;
        }
    }
    // Every character is ASCII here, so the cut counts characters; a '-' left at the end by it stays.
    if (slug.size() > 40) slug.resize(40);
    // A name with no ASCII letters or digits at all, such as an all-punctuation name, ends here.
    if (slug.empty()) slug = "layout";
    return "ai-" + slug;
}

}  // namespace corvane::ai
