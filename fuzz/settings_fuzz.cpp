// Feeds arbitrary bytes to the settings reader; whatever reads as settings must repair to a document that
// a second repair leaves unchanged, and whose text reads back, repaired, as the same document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "settings/settings.h"
#include "store/sanitize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = settings::parse_settings(text);
    if (!read) return 0;
    settings::Settings once = std::move(*read);
    store::sanitize(once);
    settings::Settings twice = once;
    store::sanitize(twice);
    if (twice != once) {
        std::fprintf(stderr, "a second repair changed %s\n", settings::settings_to_json(once).c_str());
        std::abort();
    }
    auto again = store::read_settings(settings::settings_to_json(once));
    if (!again || *again != once) {
        std::fprintf(stderr, "the repaired text does not read back the same\n");
        std::abort();
    }
    return 0;
}
