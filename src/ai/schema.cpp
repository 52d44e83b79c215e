/*
 * Turns a provider-neutral schema tree into the JSON schema that each provider accepts, and
 * supplies small builders for such trees. convert_schema_for_provider recurses through array items
 * and object properties. The dialect decides how types are spelled, how optional properties are
 * expressed, and which object-level members are added. dialect_for_provider maps a provider name
 * to its dialect, and every unrecognised name falls back to standard.
 */
#include "ai/schema.h"

namespace corvane::ai {

namespace {

std::string_view type_name(SchemaKind kind, bool capitals) {
    // Enums are strings with a fixed list of values, so they share the string type; Gemini spells
    // every type in capitals.
    switch (kind) {
        case SchemaKind::string:
        case SchemaKind::enum_:
            return capitals ? "STRING" : "string";
        case SchemaKind::number:
            return capitals ? "NUMBER" : "number";
        case SchemaKind::integer:
            return capitals ? "INTEGER" : "integer";
        case SchemaKind::array:
            return capitals ? "ARRAY" : "array";
        case SchemaKind::object:
            return capitals ? "OBJECT" : "object";
    }
    // Reached only for a value outside the enumeration.
    return "string";
}

}  // namespace

SchemaDialect dialect_for_provider(std::string_view provider) {
    if (provider == "openai" || provider == "openrouter") return SchemaDialect::strict;
    if (provider == "gemini") return SchemaDialect::gemini;
    return SchemaDialect::standard;
}

json::Value convert_schema_for_provider(const SchemaNode& node, SchemaDialect dialect) {
    const bool gemini = dialect == SchemaDialect::gemini;
    json::Object out;
    out.emplace_back("type", json::Value(type_name(node.kind, gemini)));
    if (node.kind == SchemaKind::enum_) {
        json::Array values;
        for (const std::string& v : node.values) values.emplace_back(v);
        out.emplace_back("enum", json::Value(std::move(values)));
        // Gemini also marks an enum with format "enum".
        if (gemini) out.emplace_back("format", json::Value("enum"));
    }
    // An array node without items gets only its type.
    if (node.kind == SchemaKind::array && node.items)
        out.emplace_back("items", convert_schema_for_provider(*node.items, dialect));
    if (node.kind == SchemaKind::object) {
        json::Object properties;
        json::Array required, ordering;
        for (const SchemaProperty& p : node.properties) {
            json::Value converted = convert_schema_for_provider(p.node, dialect);
            // Strict mode needs every property listed as required, so an optional property is
            // instead allowed to be null. An optional text "exe" becomes
            // {"anyOf":[{"type":"string",...},{"type":"null"}]} and still appears in required.
            // Gemini marks such a property nullable, and the standard dialect simply leaves it out
            // of required.
            if (!p.required && dialect == SchemaDialect::strict) {
                converted = json::Value(json::Object{
                    {"anyOf", json::Value(json::Array{std::move(converted), json::Value(json::Object{{"type", "null"}})})}});
            } else if (!p.required && gemini) {
                converted.as_object().emplace_back("nullable", json::Value(true));
            }
            properties.emplace_back(p.name, std::move(converted));
            if (p.required || dialect == SchemaDialect::strict) required.emplace_back(p.name);
            ordering.emplace_back(p.name);
        }
        out.emplace_back("properties", json::Value(std::move(properties)));
        out.emplace_back("required", json::Value(std::move(required)));
        // Gemini gets the declared order in propertyOrdering; the other dialects close the object
        // to unknown members with additionalProperties false.
        if (gemini)
            out.emplace_back("propertyOrdering", json::Value(std::move(ordering)));
        else
            out.emplace_back("additionalProperties", json::Value(false));
    }
    // An empty description is left out rather than written.
    if (!node.description.empty()) out.emplace_back("description", json::Value(node.description));
    return json::Value(std::move(out));
}

// The fields follow aggregate order: kind, description, values, items, properties.
SchemaNode schema_text(std::string description) { return SchemaNode{SchemaKind::string, std::move(description), {}, {}, {}}; }
SchemaNode schema_number(std::string description) { return SchemaNode{SchemaKind::number, std::move(description), {}, {}, {}}; }
SchemaNode schema_integer(std::string description) {
    return SchemaNode{SchemaKind::integer, std::move(description), {}, {}, {}};
}
SchemaNode schema_enum(std::vector<std::string> values, std::string description) {
    return SchemaNode{SchemaKind::enum_, std::move(description), std::move(values), {}, {}};
}
SchemaNode schema_array(SchemaNode items, std::string description) {
    // The item node is moved into a shared const node, so copies of the array schema share one
    // item tree.
    return SchemaNode{SchemaKind::array, std::move(description), {}, std::make_shared<const SchemaNode>(std::move(items)), {}};
}
SchemaNode schema_object(std::vector<SchemaProperty> properties, std::string description) {
    return SchemaNode{SchemaKind::object, std::move(description), {}, {}, std::move(properties)};
}

SchemaNode rect_fraction_schema(std::string description) {
    // The 0..1 and 0.05..1 ranges appear only in the descriptions; the schema itself types the
    // four members as numbers with no bounds.
    return schema_object({{schema_number("Left edge, fraction of the monitor work area width (0..1)"), "x", true},
                          {schema_number("Top edge, fraction of the work area height (0..1)"), "y", true},
                          {schema_number("Width, fraction of the work area width (0.05..1)"), "w", true},
                          {schema_number("Height, fraction of the work area height (0.05..1)"), "h", true}},
                         std::move(description));
}

}  // namespace corvane::ai
