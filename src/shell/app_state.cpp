#include "shell/app_state.h"

#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "updates/versions.h"

namespace corvane::shell {
namespace {

App& slot() {
    static App* a = new App;
    return *a;
}

}  // namespace

App& app() {
    return slot();
}

void set_app(App fresh) {
    slot() = std::move(fresh);
}

settings::Settings settings_snapshot(AppState& state) {
    std::lock_guard lock(state.settings_mutex);
    return state.settings;
}

Status persist_settings(AppState& state) {
    std::lock_guard save(state.save_lock);
    std::uint64_t count;
    settings::Settings copy;
    {
        std::lock_guard lock(state.settings_mutex);
        count = state.change_count.load();
        copy = state.settings;
    }
    if (count != 0 && count <= state.last_saved_count) return {};
    if (!state.may_write)
        return fail("Cannot save settings: settings.json could not be read at start and is kept as it is");
    if (auto written = store::write_settings_file(state.settings_path, copy); !written) {
        CV_ERROR("corvane_lib::state", "cannot save settings: {}", redact_error_text(written.error()));
        return fail(written.error());
    }
    state.last_saved_count = count;
    return {};
}

Status modify_settings(AppState& state, const std::function<void(settings::Settings&)>& change) {
    {
        std::lock_guard lock(state.settings_mutex);
        settings::Settings copy = state.settings;
        change(copy);
        state.settings = std::move(copy);
        state.change_count.fetch_add(1);
    }
    return persist_settings(state);
}

Result<settings::Settings> replace_settings(AppState& state, settings::Settings incoming) {
    {
        std::lock_guard lock(state.settings_mutex);
        incoming.ui.lastSeenVersion =
            max_version_text(state.settings.ui.lastSeenVersion, incoming.ui.lastSeenVersion);
        incoming.mcp = state.settings.mcp;
        state.settings = std::move(incoming);
        state.change_count.fetch_add(1);
    }
    if (auto saved = persist_settings(state); !saved) return fail(saved.error());
    return settings_snapshot(state);
}

}  // namespace corvane::shell
