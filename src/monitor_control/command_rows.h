// The page commands of monitor control: set_brightness, ddc18_read, ddc18_set and the input commands.
#pragma once

#include <memory>
#include <string_view>

#include "command_row.h"
#include "monitor_control/monitor_control_state.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::monitor_control {

struct CommandContext {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<MonitorControlState> control;
    display::MonitorNumbering numbering() const;
};

// A command argument that is an unsigned 32-bit whole number.
[[nodiscard]] Result<std::uint32_t> read_u32(const CommandArgs& args, std::string_view key);
// An optional flag: absent or null reads as false.
[[nodiscard]] Result<bool> read_optional_flag(const CommandArgs& args, std::string_view key);

CommandRows brightness_command_rows(const CommandContext& context);
CommandRows ddc18_command_rows(const CommandContext& context);
CommandRows input_command_rows(const CommandContext& context);
CommandRows dimming_command_rows(const CommandContext& context);

// All of them.
CommandRows monitor_control_command_rows(std::shared_ptr<store::AppState> state,
                                         std::shared_ptr<MonitorControlState> control);

}  // namespace corvane::monitor_control
