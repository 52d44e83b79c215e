// Generic credentials of the signed-in user (CredReadW, CredWriteW, CredDeleteW with CRED_TYPE_GENERIC),
// found by their target name, which is compared without regard to letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"

namespace corvane::platform {

namespace win_error {
inline constexpr std::uint32_t not_found = 1168;                // ERROR_NOT_FOUND
inline constexpr std::uint32_t no_such_logon_session = 1312;  // ERROR_NO_SUCH_LOGON_SESSION
}  // namespace win_error

enum class CredPersist : std::uint32_t { session = 1, local_machine = 2, enterprise = 3 };

struct GenericCredential {
    std::string target;
    std::string user;
    std::string comment;
    CredPersist persist = CredPersist::enterprise;
    std::vector<std::uint8_t> blob;  // the secret; whoever holds it wipes it before it goes
    bool operator==(const GenericCredential&) const = default;
};

// Whether the user's credential set can be used at all (no logon session: 1312).
[[nodiscard]] OsStatus cred_open();
// Reads a generic credential; not_found (1168) when there is none.
[[nodiscard]] OsResult<GenericCredential> cred_read(std::string_view target);
// Writes a generic credential, replacing one of the same target name.
[[nodiscard]] OsStatus cred_write(const GenericCredential& credential);
// Deletes a generic credential; not_found (1168) when there is none.
[[nodiscard]] OsStatus cred_delete(std::string_view target);

}  // namespace corvane::platform
