#include "ai/ai_state.h"

#include "store/state.h"

namespace corvane::ai {

void wipe(std::string& text) {
    // Through a volatile pointer so that the stores are not dropped as dead; the whole capacity, since
    // an earlier, longer content may still sit behind the current end.
    volatile char* p = text.data();
    const std::size_t n = text.capacity();
    for (std::size_t i = 0; i < n; ++i) p[i] = 0;
    text.clear();
}

ProviderCall::~ProviderCall() {
    if (key) wipe(*key);
}

void set_usage_path(AiState& ai, std::string path) {
    std::lock_guard lock(ai.usage_path_lock);
    ai.usage_path = std::move(path);
}

std::optional<std::string> usage_path(AiState& ai) {
    std::lock_guard lock(ai.usage_path_lock);
    return ai.usage_path;
}

Result<settings::Settings> ensure_ai_enabled(store::AppState& state) {
    settings::Settings snapshot = store::settings_snapshot(state);
    if (!snapshot.ai.enabled) return fail("AI is disabled. Turn it on in the AI page first.");
    return snapshot;
}

}  // namespace corvane::ai
