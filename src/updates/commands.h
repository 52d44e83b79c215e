// The update page commands: update_check, update_install, update_skip, update_unskip, update_auto_status
// and update_auto_answer.
#pragma once

#include <memory>

#include "command_row.h"
#include "updates/auto_status.h"

namespace corvane::updates {

CommandRows update_command_rows(std::shared_ptr<UpdatesUnit> unit);

// update_install's work: owns the install while it downloads (or takes the parked download of that
// version), verifies and starts the installer; "An update is already being installed" while another
// owns it. A failure gives the install back.
[[nodiscard]] Status install_update(UpdatesUnit& unit, std::string_view version);

// update_auto_answer's work: "ack" clears the updated notice, "cancel" and "later" are taken while the
// notice shows; anything else is "Unknown answer". Gives the status.
[[nodiscard]] Result<json::Value> answer_auto_update(UpdatesUnit& unit, std::string_view answer);

}  // namespace corvane::updates
