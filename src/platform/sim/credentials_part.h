// The desk's credential store, world part "credentials":
//   "credentials": [{"target": "openai.Corvane", "user": "openai", "blob": "73006b00...",
//                    "persist": "enterprise", "comment": ""}]
// Blobs are written in hexadecimal, so a test can plant one of odd length or one that is no UTF-16.
// Failures are desk faults ("deskFaults") with the op "credOpen", "credRead", "credWrite" or
// "credDelete", the credential's target name as target and the Windows error as code; a missing
// credential is no fault but the answer 1168.
#pragma once

#include <vector>

#include "json/value.h"
#include "platform/credentials.h"
#include "result.h"

namespace corvane::platform::sim {

[[nodiscard]] Result<std::vector<GenericCredential>> read_credentials_part(const json::Value& part);
json::Value credentials_part_value(const std::vector<GenericCredential>& credentials);

}  // namespace corvane::platform::sim
