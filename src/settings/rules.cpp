/*
 * Gives the settings codec the key tables of trigger rules, their conditions and condition rules,
 * then instantiates the codec for each. Each table pairs a key with a member. A ConditionRule's
 * conditions key holds Condition records, read and written through the Condition table.
 */
#include "settings/rules.h"

#include "settings/record_table.h"

namespace corvane::settings {

template <>
struct RecordTable<Rule> {
    // exe and arg are the only optional members. omit_when_absent drops their keys when they hold
    // no value, so a rule with neither is written with four keys.
    static constexpr auto fields =
        std::make_tuple(field("id", &Rule::id), field("enabled", &Rule::enabled),
                        field("trigger", &Rule::trigger), field("exe", &Rule::exe, omit_when_absent),
                        field("action", &Rule::action), field("arg", &Rule::arg, omit_when_absent));
};

template <>
struct RecordTable<Condition> {
    using C = Condition;
    static constexpr auto fields =
        std::make_tuple(field("kind", &C::kind), field("from", &C::from), field("to", &C::to),
                        field("days", &C::days), field("power", &C::power), field("ssid", &C::ssid),
                        field("monitors", &C::monitors), field("fingerprint", &C::fingerprint));
};

template <>
struct RecordTable<ConditionRule> {
    using C = ConditionRule;
    static constexpr auto fields = std::make_tuple(
        field("id", &C::id), field("enabled", &C::enabled), field("name", &C::name),
        field("conditions", &C::conditions), field("action", &C::action), field("arg", &C::arg));
};

// Explicit instantiations: the codec code is generated here, after all three tables are
// specialized.
template struct RecordCodec<Rule>;
template struct RecordCodec<Condition>;
template struct RecordCodec<ConditionRule>;

}  // namespace corvane::settings
