// The simulated registry: keys and values of the world, compared without regard to case.
#include "platform/registry.h"

#include <algorithm>

#include "platform/env.h"
#include "platform/utf16.h"

#include "platform/sim/paths.h"
#include "platform/sim/registry_paths.h"
#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

// Prefixes the root's short name and normalises the whole text, so "Software/X" under current_user
// becomes "HKCU\Software\X". The case is kept; callers fold it before looking it up in w.registry.
std::string full_key(RegRoot root, std::string_view key) {
    return sim::normalize_reg_key(std::string(root == RegRoot::current_user ? "HKCU\\" : "HKLM\\") +
                                  std::string(key));
}

// Each registryDenied entry is normalised and folded the same way before comparing, so
// "hkey_local_machine/Software/X" matches "HKLM\Software\X". Only the exact key counts; a denied
// key does not deny its subkeys.
bool denied(const sim::World& w, const std::string& key) {
    std::string folded = sim::fold_case(key);
    for (const auto& d : w.registryDenied)
        if (sim::fold_case(sim::normalize_reg_key(d)) == folded) return true;
    return false;
}

// %NAME% replaced by the environment variable's value; unknown names and a lone % stay.
std::string expand_environment(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('%', pos);
        const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        // With no closing % left, the loop stops and the rest, including any lone %, is copied
        // unchanged after it.
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        const auto value = get_env_var(text.substr(open + 1, close - open - 1));
        // An empty name (%%) is never expanded, even when get_env_var has an answer for it.
        if (value && close > open + 1) {
            out += *value;
            pos = close + 1;
        } else {
            // Only the opening % is emitted and the scan restarts just after it, so the closing %
            // can open the next pair: with A unset and B=x, "%A%B%" gives "%Ax".
            out += '%';
            pos = open + 1;
        }
    }
    out.append(text.substr(pos));
    return out;
}

// Raw bytes, when present, win over text and are read as little-endian UTF-16 pairs, and an odd
// last byte is dropped: {0x41,0x00,0x42} gives u"A".
std::u16string stored_units(const RegValue& v) {
    if (v.bytes.empty()) return utf16_from_utf8(v.text);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < v.bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(v.bytes[i] | (v.bytes[i + 1] << 8)));
    return units;
}

}  // namespace

// Finds the value under the world lock and copies it, then converts after the lock is released.
// rrf_rt_reg_sz reads sz as stored and expands expand_sz; expand_sz is returned unexpanded only
// when rrf_rt_reg_sz is absent and rrf_rt_reg_expand_sz is set. Every other type or flag mix gives
// unsupported_type.
std::int32_t reg_get_string_value(RegRoot root, std::string_view key, std::string_view name, std::uint32_t flags,
                                  std::span<char16_t> buffer, std::uint32_t& size_bytes) {
    RegValue value;
    {
        auto lock = sim::lock_world();
        auto& w = sim::world();
        auto it = w.registry.find(sim::fold_case(full_key(root, key)));
        if (it == w.registry.end()) return reg_error::file_not_found;
        auto v = it->second.values.find(sim::fold_case(name));
        if (v == it->second.values.end()) return reg_error::file_not_found;
        value = v->second;
    }
    std::u16string units;
    if (value.type == RegType::sz && (flags & rrf_rt_reg_sz)) {
        units = stored_units(value);
    } else if (value.type == RegType::expand_sz && (flags & rrf_rt_reg_sz)) {
        units = utf16_from_utf8(expand_environment(utf8_from_utf16(stored_units(value))));
    } else if (value.type == RegType::expand_sz && (flags & rrf_rt_reg_expand_sz)) {
        units = stored_units(value);
    } else {
        return reg_error::unsupported_type;
    }
    // Stored strings usually carry their zero; one is added when the data lacks it.
    if (units.empty() || units.back() != u'\0') units.push_back(u'\0');
    // size_bytes is in and out: on entry it is the caller's room, capped by the span. On return it
    // always holds the bytes needed, terminator included, even with more_data: "ab" needs 6 bytes,
    // so an input of 4 returns more_data and 6.
    const std::size_t needed = units.size() * sizeof(char16_t);
    const std::size_t room = std::min<std::size_t>(size_bytes, buffer.size() * sizeof(char16_t));
    size_bytes = static_cast<std::uint32_t>(needed);
    if (needed > room) return reg_error::more_data;
    std::copy(units.begin(), units.end(), buffer.begin());
    return reg_error::success;
}

// Reads are not checked against registryDenied; the caller gets a copy of the stored value.
OsResult<RegValue> reg_get_value(RegRoot root, std::string_view key, std::string_view name) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    std::string k = full_key(root, key);
    auto it = w.registry.find(sim::fold_case(k));
    if (it == w.registry.end()) return os_fail(win_error::file_not_found);
    auto v = it->second.values.find(sim::fold_case(name));
    if (v == it->second.values.end()) return os_fail(win_error::file_not_found);
    return v->second;
}

// The denial check runs before set_reg_value, so a denied key is never created.
OsStatus reg_set_value(RegRoot root, std::string_view key, std::string_view name, const RegValue& value) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    std::string k = full_key(root, key);
    if (denied(w, k)) return os_fail(win_error::access_denied);
    sim::set_reg_value(w, k, std::string(name), value);
    return {};
}

// A missing key reports file_not_found before the denial check, so a denied key that does not
// exist gives file_not_found.
OsStatus reg_delete_value(RegRoot root, std::string_view key, std::string_view name) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    std::string k = full_key(root, key);
    auto it = w.registry.find(sim::fold_case(k));
    if (it == w.registry.end()) return os_fail(win_error::file_not_found);
    if (denied(w, k)) return os_fail(win_error::access_denied);
    std::string folded = sim::fold_case(name);
    // Values and their spellings are both keyed by the folded name, so both maps lose the entry
    // together.
    if (it->second.values.erase(folded) == 0) return os_fail(win_error::file_not_found);
    it->second.names.erase(folded);
    return {};
}

namespace sim {

// Turns slashes into backslashes, drops leading and repeated separators and trims trailing ones,
// then shortens a known root case-insensitively: "/hklm//Software/" becomes "HKLM\Software". Other
// roots keep their cleaned text and case.
std::string normalize_reg_key(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '/') c = '\\';
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    auto first = out.find('\\');
    std::string root = sim::fold_case(out.substr(0, first));
    std::string rest = first == std::string::npos ? "" : out.substr(first);
    if (root == "hkey_current_user" || root == "hkcu") return "HKCU" + rest;
    if (root == "hkey_local_machine" || root == "hklm") return "HKLM" + rest;
    return out;
}

// Keys are stored by their folded text. path and names keep the first spelling seen, while later
// sets in any case overwrite the value itself.
void set_reg_value(World& w, const std::string& key, const std::string& name, const RegValue& value) {
    auto& k = w.registry[fold_case(key)];
    if (k.path.empty()) k.path = key;
    std::string folded = fold_case(name);
    k.values[folded] = value;
    if (!k.names.count(folded)) k.names[folded] = name;
}

}  // namespace sim
}  // namespace corvane::platform
