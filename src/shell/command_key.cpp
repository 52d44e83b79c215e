#include "shell/command_key.h"

#include <array>

#include "platform/random.h"

namespace corvane::shell {

namespace {
constexpr char z85_alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t word = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                             (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char group[5];
        for (int d = 4; d >= 0; --d) {
            group[d] = z85_alphabet[word % 85];
            word /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

Result<std::string> make_window_key() {
    std::array<std::uint8_t, 16> raw{};
    if (auto s = platform::secure_random_bytes(raw); !s)
        return fail("Cannot make a window key: " + s.error().text());
    return z85_encode(raw);
}

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    // Every byte is compared whatever the first difference, so that the time taken does not tell where
    // it lies; the volatile keeps the compiler from ending the loop early.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace corvane::shell
