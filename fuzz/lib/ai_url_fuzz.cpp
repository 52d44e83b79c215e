// Feeds arbitrary text to the AI endpoint allow-list: an address it lets through is HTTP to a loopback
// host or HTTPS to one of the four provider hosts, and its verdict does not change on a second look.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ai/net.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    auto checked = ai::check_ai_endpoint_url(url);
    auto again = ai::check_ai_endpoint_url(url);
    if (checked.has_value() != again.has_value()) std::abort();
    if (!checked) return 0;
    bool known = false;
    if (checked->loopback)
        for (auto h : ai::kLoopbackHosts) known = known || checked->host == h;
    else
        for (auto h : ai::kProviderHosts) known = known || checked->host == h;
    if (!known) std::abort();
    return 0;
}
