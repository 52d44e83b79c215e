/*
 * Keeps the simulated credential store as the desk's credentials list, read and changed only under
 * the world lock. Each operation first asks take_fault whether the world has a fault set for its
 * operation name and target, and if so fails with that code before touching the list. Targets are
 * matched ignoring ASCII case. read_credentials_part and credentials_part_value turn that list
 * into the world's "credentials" JSON part and back, with the blob written as hexadecimal digits
 * and the persist value as a name.
 */
#include <algorithm>
#include <cctype>

#include "platform/credentials.h"
#include "platform/sim/credentials_part.h"
#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"

namespace corvane::platform {

namespace {

// ranges::equal also requires equal lengths; bytes compare after tolower, so "Srv" matches "SRV".
bool same_target(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A value means the world holds a fault for this operation and target, and the operation fails
// with that code.
std::optional<std::int32_t> fault(std::string_view op, std::string_view target) {
    return sim::take_fault(sim::desk(), op, "", {std::string(target)});
}

constexpr std::pair<std::string_view, CredPersist> kPersistNames[] = {
    {"session", CredPersist::session}, {"localMachine", CredPersist::local_machine},
    {"enterprise", CredPersist::enterprise}};

}  // namespace

OsStatus cred_open() {
    auto lock = sim::lock_world();
    if (auto code = fault("credOpen", "")) return os_fail(static_cast<std::uint32_t>(*code));
    return {};
}

OsResult<GenericCredential> cred_read(std::string_view target) {
    auto lock = sim::lock_world();
    if (auto code = fault("credRead", target)) return os_fail(static_cast<std::uint32_t>(*code));
    for (const GenericCredential& c : sim::desk().credentials)
        if (same_target(c.target, target)) return c;
    return os_fail(win_error::not_found);
}

OsStatus cred_write(const GenericCredential& credential) {
    auto lock = sim::lock_world();
    if (auto code = fault("credWrite", credential.target)) return os_fail(static_cast<std::uint32_t>(*code));
    // The fault check comes first, so a set fault wins over the empty-target error.
    if (credential.target.empty()) return os_fail(win_error::invalid_parameter);
    auto& list = sim::desk().credentials;
    for (GenericCredential& c : list)
        if (same_target(c.target, credential.target)) {
            // The old blob's bytes are zeroed before the entry is overwritten; the entry then
            // takes the new target's spelling.
            std::fill(c.blob.begin(), c.blob.end(), std::uint8_t{0});
            c = credential;
            return {};
        }
    // A new target is appended, so the list keeps the order of first writes.
    list.push_back(credential);
    return {};
}

OsStatus cred_delete(std::string_view target) {
    auto lock = sim::lock_world();
    if (auto code = fault("credDelete", target)) return os_fail(static_cast<std::uint32_t>(*code));
    auto& list = sim::desk().credentials;
    auto it = std::ranges::find_if(list, [&](const GenericCredential& c) { return same_target(c.target, target); });
    if (it == list.end()) return os_fail(win_error::not_found);
    // Only the first matching entry is removed.
    list.erase(it);
    return {};
}

namespace sim {

// Each entry must be an object whose target, user, comment and blob are strings and whose persist
// is one of the names above; an unknown key, a non-string value or an empty or missing target
// fails the whole part with one message. A missing persist keeps GenericCredential's default.
Result<std::vector<GenericCredential>> read_credentials_part(const json::Value& part) {
    const std::string bad = "The world part \"credentials\" must be a list of {target, user, blob, persist, comment}"
                            " with the blob in pairs of hexadecimal digits.";
    if (!part.is_array()) return fail(bad);
    std::vector<GenericCredential> out;
    for (const json::Value& e : part.as_array()) {
        if (!e.is_object()) return fail(bad);
        GenericCredential c;
        for (const auto& [key, v] : e.as_object()) {
            if (key == "persist") {
                if (!v.is_string()) return fail(bad);
                auto it = std::ranges::find(kPersistNames, v.as_string(), [](const auto& p) { return p.first; });
                if (it == std::end(kPersistNames)) return fail(bad);
                c.persist = it->second;
                continue;
            }
            if (!v.is_string()) return fail(bad);
            const std::string& s = v.as_string();
            if (key == "target") {
                c.target = s;
            } else if (key == "user") {
                c.user = s;
            } else if (key == "comment") {
                c.comment = s;
            } else if (key == "blob") {
                // Two digits make one byte in either case: "0aFF" gives 10 and 255; an odd length
                // or a non-hex digit fails.
                if (s.size() % 2 != 0) return fail(bad);
                for (std::size_t i = 0; i < s.size(); i += 2) {
                    auto digit = [](char ch) -> int {
                        if (ch >= '0' && ch <= '9') return ch - '0';
                        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
                        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
                        return -1;
                    };
                    const int hi = digit(s[i]), lo = digit(s[i + 1]);
                    if (hi < 0 || lo < 0) return fail(bad);
                    c.blob.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
                }
            } else {
                return fail(bad);
            }
        }
        if (c.target.empty()) return fail(bad);
        out.push_back(std::move(c));
    }
    return out;
}

json::Value credentials_part_value(const std::vector<GenericCredential>& credentials) {
    json::Array list;
    for (const GenericCredential& c : credentials) {
        // Written in lowercase, so a blob read as "0AFF" is written back as "0aff".
        static constexpr char digits[] = "0123456789abcdef";
        std::string blob;
        for (std::uint8_t b : c.blob) {
            blob += digits[b >> 4];
            blob += digits[b & 15];
        }
        // A persist value that matches no entry of the table is written as "enterprise".
        std::string_view persist = "enterprise";
        for (const auto& [name, p] : kPersistNames)
            if (p == c.persist) persist = name;
        list.push_back(json::Object{{"target", c.target},
                                    {"user", c.user},
                                    {"blob", std::move(blob)},
                                    {"persist", std::string(persist)},
                                    {"comment", c.comment}});
    }
    return json::Value(std::move(list));
}

}  // namespace sim

}  // namespace corvane::platform
