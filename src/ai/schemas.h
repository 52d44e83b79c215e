// The answer schemas of the planning requests: one plan, three alternative plans (organize) and a
// brightness schedule, as trees that the provider layer writes in each provider's dialect.
#pragma once

#include <string_view>
#include <vector>

#include "ai/schema.h"

namespace corvane::ai {

// The two properties of a plan object: summary and steps.
std::vector<SchemaProperty> plan_answer_schema();
// {options: three plan objects}.
SchemaNode organize_answer_schema();
// {summary, points: [{time, value}]}.
SchemaNode schedule_answer_schema();
// The schema a plan request of this kind asks for.
SchemaNode answer_schema_for_kind(std::string_view kind);

}  // namespace corvane::ai
