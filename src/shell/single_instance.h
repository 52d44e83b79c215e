// One running instance: a later start hands its command line and working folder to the running one and
// ends; the running one acts on it (on_second_instance).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "result.h"

namespace corvane::shell {

enum class StartRole { first, handed_over };

// The later starts the running instance has seen, oldest first.
struct SecondStarts {
    std::mutex mutex;
    std::vector<std::vector<std::string>> seen;  // argument lists without the program path
};

struct App;

// `argv` includes the program path. Becomes the running instance, or hands the start to the running one;
// when that one is still starting or is quitting, waits for it to listen or to end. Fails when neither
// worked in time, saying which it was.
[[nodiscard]] Result<StartRole> claim_single_instance(const std::vector<std::string>& argv, const std::string& cwd);
// Starts taking later starts; only once the program is whole (its state, its links, its front end), so
// that no later start runs against a half-made one. Later starts wait meanwhile.
void hear_later_starts(App& app);
// Stops hearing later starts; the claim stays held until release_single_instance. Before `app` goes.
void close_hand_overs();
void release_single_instance();

// What the running instance does with a later start: nothing for a lone "--mcp-launch"; otherwise the
// arguments go to the command line, and the main window is shown when no command was taken.
void on_second_instance(App& app, std::vector<std::string> argv, std::string cwd);

// The argument lists (without the program path) of the later starts seen so far, oldest first.
std::vector<std::vector<std::string>> second_starts(App& app);

// The hand-over message and its reading.
std::string encode_hand_over(const std::vector<std::string>& argv, const std::string& cwd);
[[nodiscard]] Result<std::pair<std::vector<std::string>, std::string>> decode_hand_over(
    std::string_view message);

}  // namespace corvane::shell
