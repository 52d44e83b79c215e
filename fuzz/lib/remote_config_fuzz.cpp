// Feeds arbitrary bytes to the reader of remote15.json: a document it accepts is written out and read
// back to the same record, and the cleaned record (what the program keeps) is stable under a second
// cleaning and survives its own round trip.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "remote/remote_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::remote;
    auto config = read_remote_config_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!config) return 0;
    auto again = read_remote_config_text(remote_config_file_text(*config));
    if (!again || *again != *config) {
        std::fprintf(stderr, "an accepted document does not read back from its own text\n");
        std::abort();
    }
    RemoteConfig cleaned = *config;
    clean_remote_config(cleaned);
    RemoteConfig twice = cleaned;
    clean_remote_config(twice);
    auto kept = read_remote_config_text(remote_config_file_text(cleaned));
    if (twice != cleaned || !kept || *kept != cleaned || cleaned.devices.size() > 10 || cleaned.port < 1024) {
        std::fprintf(stderr, "cleaning is not stable\n");
        std::abort();
    }
    return 0;
}
