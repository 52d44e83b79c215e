// The AI assistant's unit state, held by the application object: the undo and focus slots, the last
// generated wallpaper set, the sign-in generation and the usage file's lock and path. Each slot has its
// own lock; no code takes two of them at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/decode_budget.h"
#include "platform/clock.h"
#include "result.h"
#include "settings/settings.h"
#include "store/detached.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::ai {

// The snapshot an executed plan leaves for undo; declared by the plan executor.
struct AiUndo;

// A running focus session: its end in whole seconds since 1970 UTC and its length in minutes, with what
// its plan may have changed, taken before it ran.
struct FocusSession {
    std::uint64_t endsAt = 0;
    std::uint32_t minutes = 0;
    std::uint64_t session = 0;  // the value of AiState::focus_generation its start produced
    std::shared_ptr<AiUndo> snapshot;
    // The end on the monotonic clock, which the timer goes by: a change of the wall clock neither cuts
    // the session short nor keeps it past its length. endsAt is what the pages show.
    platform::MonoTime deadline{};
};

// One saved picture of a generated wallpaper set.
struct GeneratedWallpaperEntry {
    std::string monitorId;
    std::string path;
};

struct GeneratedWallpaperSet {
    std::string id;
    std::vector<GeneratedWallpaperEntry> entries;
};

// What a provider call needs to know of the provider, prepared by the readiness check.
struct ProviderCall {
    std::string provider;
    std::string model;
    std::string effort;
    std::optional<std::string> key;  // absent for the local server

    ProviderCall() = default;
    ProviderCall(const ProviderCall&) = default;
    ProviderCall(ProviderCall&&) = default;
    ProviderCall& operator=(const ProviderCall&) = default;
    ProviderCall& operator=(ProviderCall&&) = default;
    // The key's buffer is wiped before it is released.
    ~ProviderCall();
};

// The token counts of one provider call, written as {"inputTokens", "outputTokens"}.
struct CallUsage {
    std::uint64_t inputTokens = 0;
    std::uint64_t outputTokens = 0;
    bool operator==(const CallUsage&) const = default;
};

struct AiState {
    // The undo snapshot of the last executed plan, or none.
    std::mutex undo_lock;
    std::shared_ptr<AiUndo> undo;

    // The running focus session, or none. `focus_generation` is raised by every start and every end, so
    // that the timer of an ended session knows it is stale.
    std::mutex focus_lock;
    std::optional<FocusSession> focus;
    std::atomic<std::uint64_t> focus_generation{0};
    // Set by a focus start from its running check until its session is stored, so that a second start
    // meanwhile is refused rather than replacing the first (whose changes would never be put back). The
    // program's exit waits for it and then keeps it set, so that no start begins after the exit's end
    // of the session.
    std::mutex focus_start_lock;
    std::condition_variable focus_start_done;
    bool focus_starting = false;
    // The focus timers ("ai-focus"); the program stops them and waits for them before it goes, as they
    // end sessions and send events through it.
    store::DetachedThreads focus_timers;
    // Starts a named thread (the shell's starter); empty: a plain detached thread.
    std::function<Status(std::string name, std::function<void()> body)> spawn_thread;

    // The last generated wallpaper set.
    std::mutex generated_lock;
    std::optional<GeneratedWallpaperSet> last_generated;
    // What decoding generated pictures may hold at once: the application's picture budget, which the
    // thumbnails share.
    std::shared_ptr<image::DecodeBudget> decode_budget;

    // Raised by every start of the provider sign-in; a waiting sign-in whose value is stale ends.
    std::atomic<std::uint64_t> sign_in_generation{0};

    // Serialises the read-change-write of the usage file. The path is set once at start-up; until
    // then nothing is recorded.
    std::mutex usage_lock;
    std::mutex usage_path_lock;
    std::optional<std::string> usage_path;

    // Sends an event to every page ("ai-progress"); empty: nothing is sent.
    std::function<void(std::string_view name, std::string payload_json)> emit_event;

    AiState() = default;
    AiState(const AiState&) = delete;
    AiState& operator=(const AiState&) = delete;
};

// Sets the usage file path (the data folder's "ai_usage.json"); start-up calls it once.
void set_usage_path(AiState& ai, std::string path);
// The usage file path, or none before start-up set it.
std::optional<std::string> usage_path(AiState& ai);

// A copy of the settings when the assistant is turned on; otherwise
// "AI is disabled. Turn it on in the AI page first."
[[nodiscard]] Result<settings::Settings> ensure_ai_enabled(store::AppState& state);

// Overwrites a text's whole buffer, spare capacity included, with zeros and empties it.
void wipe(std::string& text);

// A string that wipes its buffer when it goes: for keys, verifiers and bodies that carry them.
struct SecretText {
    std::string text;
    SecretText() = default;
    explicit SecretText(std::string t) : text(std::move(t)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept : text(std::move(other.text)) { wipe(other.text); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe(text);
            text = std::move(other.text);
            wipe(other.text);
        }
        return *this;
    }
    ~SecretText() { wipe(text); }
};

}  // namespace corvane::ai
