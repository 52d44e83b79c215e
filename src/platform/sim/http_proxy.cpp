// The simulated desk's proxy: the environment's, for every address, as curl-based tools take it.
#include "platform/http_proxy.h"

namespace corvane::platform {

Result<HttpProxy> proxy_for_url(std::string_view) {
    return environment_proxy();
}

}  // namespace corvane::platform
