// Feeds arbitrary bytes, as a wrong or hostile download server may send them, to the release manifest
// reader: an accepted manifest always has a valid version, an installer address on the download host
// that the address rule accepts again, and checksums of 64 lower-case hexadecimal digits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/release_manifest_text.h"
#include "updates/versions.h"

namespace {

bool is_checksum(const std::optional<std::string>& s) {
    if (!s) return true;
    if (s->size() != 64) return false;
    for (char c : *s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto release =
        parse_release_manifest(body, [](std::string_view v) { return parse_version(v).has_value(); });
    (void)check_download_url(body);
    if (!release) return 0;
    if (!parse_version(release->version) || !check_download_url(release->setup) ||
        (!release->portable.empty() && !check_download_url(release->portable)) ||
        !is_checksum(release->setupSha256) || !is_checksum(release->portableSha256)) {
        std::fprintf(stderr, "an accepted manifest breaks its own rules\n");
        std::abort();
    }
    return 0;
}
