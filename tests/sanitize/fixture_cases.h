// Table fixtures of the settings repair: each file under tests/sanitize/fixtures/ is a list of cases
// {"case": what it shows, "in": a settings document, "out": what the repaired document must hold}.
// "out" is matched as a subset: objects by the keys they name (null meaning absent or null), lists
// element by element with equal lengths, numbers by value.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "settings/settings.h"
#include "store/sanitize.h"
#include "support/support.h"

namespace corvane::store::test {

inline std::string fixture_path(const std::string& name) {
    return corvane::test::source_dir() + "/tests/sanitize/fixtures/" + name;
}

inline std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

struct FixtureCase {
    std::string name;
    json::Value in;
    json::Value out;
};

inline std::vector<FixtureCase> load_cases(const std::string& file) {
    std::vector<FixtureCase> cases;
    auto doc = json::parse(read_text_file(fixture_path(file)));
    if (!doc || !doc->is_array()) return cases;
    for (const json::Value& c : doc->as_array()) {
        const json::Value* name = c.find("case");
        const json::Value* in = c.find("in");
        const json::Value* out = c.find("out");
        if (!name || !in || !out) continue;
        cases.push_back({name->as_string(), *in, *out});
    }
    return cases;
}

// Where `actual` departs from `expected`, as a path and both texts; nothing when it matches.
inline std::optional<std::string> subset_mismatch(const json::Value& expected, const json::Value* actual,
                                                  const std::string& path) {
    if (expected.is_null()) {
        if (!actual || actual->is_null()) return std::nullopt;
        return path + ": expected absent, got " + json::to_compact(*actual);
    }
    if (!actual) return path + ": missing, expected " + json::to_compact(expected);
    if (expected.is_number() && actual->is_number()) {
        if (expected.as_double() == actual->as_double()) return std::nullopt;
    } else if (expected.is_object() && actual->is_object()) {
        for (const auto& [key, value] : expected.as_object())
            if (auto m = subset_mismatch(value, actual->find(key), path + "." + key)) return m;
        return std::nullopt;
    } else if (expected.is_array() && actual->is_array()) {
        const json::Array& e = expected.as_array();
        const json::Array& a = actual->as_array();
        if (e.size() == a.size()) {
            for (std::size_t i = 0; i < e.size(); ++i)
                if (auto m = subset_mismatch(e[i], &a[i], path + "[" + std::to_string(i) + "]")) return m;
            return std::nullopt;
        }
    } else if (expected == *actual) {
        return std::nullopt;
    }
    return path + ": expected " + json::to_compact(expected) + ", got " + json::to_compact(*actual);
}

// The document as read, before any repair.
inline Result<settings::Settings> read_unrepaired(const json::Value& in) {
    return settings::settings_from_value(in);
}

inline settings::Settings sanitized(settings::Settings s) {
    sanitize(s);
    return s;
}

}  // namespace corvane::store::test
