// Feeds arbitrary bytes, as a local program may send them to the sign-in listener, to the callback
// judge: only 200 carries a code, and that code is 1 to 512 unreserved characters found in the request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/oauth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const ai::CallbackVerdict v = ai::judge_callback_request(request);
    if (v.status != 200) {
        if (!v.code.empty()) std::abort();
        if (v.status != 400 && v.status != 404 && v.status != 405 && v.status != 431) std::abort();
        return 0;
    }
    if (v.code.empty() || v.code.size() > 512 || request.find(v.code) == std::string_view::npos) std::abort();
    for (char c : v.code) {
        const auto u = static_cast<unsigned char>(c);
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == '~';
        if (!ok) std::abort();
    }
    return 0;
}
