// What the window tools of one running program hold: the foreground hook and its channel, the hook
// thread's links, the window switcher and the cursor thread's calls.
#pragma once

#include <memory>

#include "window_tools/cursor.h"
#include "window_tools/foreground.h"
#include "window_tools/hook_thread.h"
#include "window_tools/switcher.h"

namespace corvane::window_tools {

struct WindowToolsState {
    std::shared_ptr<ForegroundHook> foreground_hook = std::make_shared<ForegroundHook>();
    std::shared_ptr<ForegroundChannel> foreground_channel = std::make_shared<ForegroundChannel>();
    std::shared_ptr<WinHooks> hooks = std::make_shared<WinHooks>();
    std::shared_ptr<SwitcherState> switcher = std::make_shared<SwitcherState>();
    CursorOps cursor;
};

}  // namespace corvane::window_tools
