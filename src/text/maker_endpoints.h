// The maker's fixed addresses and name, in one place: where releases are published and installers are
// downloaded from, where problem reports go, and whose signature an installer must carry.
#pragma once

#include <string_view>

namespace corvane {

// Host of the release manifest ("/latest.json") and of every installer download.
inline constexpr std::string_view kDownloadHost = "download.oskamere.com";
// Host and path of the problem-report endpoint.
inline constexpr std::string_view kReportHost = "tessaly.app";
inline constexpr std::string_view kReportPath = "/api/report";
// The signer display name an installer's Authenticode signature must carry (ASCII case ignored).
inline constexpr std::string_view kExpectedSigner = "OSKAMERE";

}  // namespace corvane
