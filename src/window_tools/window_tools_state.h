// What the window tools of one running program hold: the foreground hook and its channel, the worker's
// game-mode record, the hook thread's links, the window switcher and the cursor thread's calls, plus the
// slots the automation side fills for the calls this subsystem makes into it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "window_tools/cursor.h"
#include "window_tools/foreground.h"
#include "window_tools/switcher14.h"
#include "window_tools/winhooks14.h"

namespace corvane::window_tools {

struct WindowToolsState {
    std::shared_ptr<ForegroundHook> foreground_hook = std::make_shared<ForegroundHook>();
    std::shared_ptr<ForegroundChannel> foreground_channel = std::make_shared<ForegroundChannel>();
    std::shared_ptr<GameModeRecord> game = std::make_shared<GameModeRecord>();
    std::shared_ptr<WinHooks> hooks = std::make_shared<WinHooks>();
    std::shared_ptr<SwitcherState> switcher = std::make_shared<SwitcherState>();
    CursorOps cursor;

    // Filled by the automation side once it has them; empty: the game-mode thread does nothing.
    std::function<void(std::string scene)> run_game_mode;
    std::function<void()> restore_game_mode;
};

}  // namespace corvane::window_tools
