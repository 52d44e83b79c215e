// Answer schemas written once as trees and converted into each provider's dialect of JSON schema.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "json/value.h"

namespace corvane::ai {

enum class SchemaKind { string, number, integer, enum_, array, object };

struct SchemaProperty;

struct SchemaNode {
    SchemaKind kind = SchemaKind::string;
    std::string description;
    std::vector<std::string> values;         // enum
    std::shared_ptr<const SchemaNode> items;  // array
    std::vector<SchemaProperty> properties;  // object, in declaration order
};

struct SchemaProperty {
    SchemaNode node;
    std::string name;
    bool required = true;
};

// standard: "anthropic", "ollama"; strict: "openai", "openrouter"; gemini: "gemini".
enum class SchemaDialect { standard, strict, gemini };

SchemaDialect dialect_for_provider(std::string_view provider);

// The node as a JSON schema object of the dialect. Members are written in the order given; request
// bodies sort them as they are sent.
json::Value convert_schema_for_provider(const SchemaNode& node, SchemaDialect dialect);

// An object of four required numbers x, y, w, h in fractions of a monitor's work area.
SchemaNode rect_fraction_schema(std::string description);

// Small builders for schema trees.
SchemaNode schema_text(std::string description = {});
SchemaNode schema_number(std::string description = {});
SchemaNode schema_integer(std::string description = {});
SchemaNode schema_enum(std::vector<std::string> values, std::string description = {});
SchemaNode schema_array(SchemaNode items, std::string description = {});
SchemaNode schema_object(std::vector<SchemaProperty> properties, std::string description = {});

}  // namespace corvane::ai
