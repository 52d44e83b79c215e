#include "window_profiles/profile_lookup.h"

#include <fmt/core.h>

#include <mutex>

#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::window_profiles {

const settings::WindowProfile* find_window_profile(const std::vector<settings::WindowProfile>& profiles,
                                                   std::string_view name) {
    const std::string_view wanted = trim_white_space(name);
    for (const settings::WindowProfile& p : profiles)
        if (equals_ignore_ascii_case(p.name, wanted)) return &p;
    return nullptr;
}

Result<settings::WindowProfile> find_window_profile_clone(store::AppState& state, std::string_view name) {
    auto valid = validate_name(name);
    if (!valid) return fail(valid.error());
    {
        std::lock_guard lock(state.settings_mutex);
        if (const settings::WindowProfile* p = find_window_profile(state.settings.windowProfiles, *valid))
            return *p;
    }
    return fail(fmt::format("Window profile \"{}\" not found", *valid));
}

}  // namespace corvane::window_profiles
