// The simulated registry: keys and values of the world, compared without regard to case.
#include "platform/registry.h"

#include "platform/sim/paths.h"
#include "platform/sim/registry_paths.h"
#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

std::string full_key(RegRoot root, std::string_view key) {
    return sim::normalize_reg_key(std::string(root == RegRoot::current_user ? "HKCU\\" : "HKLM\\") +
                                  std::string(key));
}

bool denied(const sim::World& w, const std::string& key) {
    std::string folded = sim::fold_case(key);
    for (const auto& d : w.registryDenied)
        if (sim::fold_case(sim::normalize_reg_key(d)) == folded) return true;
    return false;
}

}  // namespace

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

OsStatus reg_set_value(RegRoot root, std::string_view key, std::string_view name, const RegValue& value) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    std::string k = full_key(root, key);
    if (denied(w, k)) return os_fail(win_error::access_denied);
    sim::set_reg_value(w, k, std::string(name), value);
    return {};
}

OsStatus reg_delete_value(RegRoot root, std::string_view key, std::string_view name) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    std::string k = full_key(root, key);
    auto it = w.registry.find(sim::fold_case(k));
    if (it == w.registry.end()) return os_fail(win_error::file_not_found);
    if (denied(w, k)) return os_fail(win_error::access_denied);
    std::string folded = sim::fold_case(name);
    if (it->second.values.erase(folded) == 0) return os_fail(win_error::file_not_found);
    it->second.names.erase(folded);
    return {};
}

namespace sim {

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

void set_reg_value(World& w, const std::string& key, const std::string& name, const RegValue& value) {
    auto& k = w.registry[fold_case(key)];
    if (k.path.empty()) k.path = key;
    std::string folded = fold_case(name);
    k.values[folded] = value;
    if (!k.names.count(folded)) k.names[folded] = name;
}

}  // namespace sim
}  // namespace corvane::platform
