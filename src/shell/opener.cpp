/*
 * Hands an address or path to the platform shell's open call. A page's address must first pass the
 * facility check for its window label, and a platform error becomes a failed Status with the
 * platform's text.
 */
#include "shell/opener.h"

#include <fmt/format.h>

#include "platform/shell_open.h"
#include "shell/app_context.h"

namespace corvane::shell {

Status open_address_for_page(std::string_view label, std::string_view address) {
    // Checked before the shell is reached, so nothing opens on a refusal.
    if (!facility_permitted(label, FacilityOp::opener_open_url, address))
        return fail(fmt::format("Opening {} is not allowed", address));
    if (auto opened = platform::shell_open(address); !opened) return fail(opened.error().text());
    return {};
}

Status open_path(std::string_view path) {
    if (auto opened = platform::shell_open(path); !opened) return fail(opened.error().text());
    return {};
}

}  // namespace corvane::shell
