// The memory that picture decodes may hold at once. A decode takes its share, what its header says it will
// hold (the pixels and the library's working buffers), before it allocates a byte, and keeps it as long as
// the pixels live; a share that would take the total over the limit waits, first come first served. A
// single decode larger than the whole limit runs alone. Several pictures of hundreds of megabytes asked for
// at once so take turns instead of adding up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace corvane::image {

// Enough for the largest picture a thumbnail decodes (64 million pixels of RGB) with room to spare.
inline constexpr std::uint64_t kDecodeBudgetBytes = 256ull * 1024 * 1024;

struct DecodeBudget {
    explicit DecodeBudget(std::uint64_t limit_bytes = kDecodeBudgetBytes) : limit(limit_bytes) {}
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    const std::uint64_t limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t held = 0;
    std::uint64_t peak = 0;  // the most held at once since the budget was made
    std::size_t holders = 0;
    std::size_t waiting = 0;
    // Shares are granted in the order they were asked for.
    std::uint64_t next_ticket = 0;
    std::uint64_t serving = 0;
    // Called on the decoding thread as soon as its share is granted (tests hold decodes there).
    std::function<void()> granted;
};

// One decode's share of a budget, given back when it goes. Empty when default-made or moved from.
class DecodeShare {
public:
    DecodeShare() = default;
    DecodeShare(DecodeBudget& budget, std::uint64_t bytes) : budget_(&budget), bytes_(bytes) {}
    DecodeShare(DecodeShare&& other) noexcept;
    DecodeShare& operator=(DecodeShare&& other) noexcept;
    DecodeShare(const DecodeShare&) = delete;
    DecodeShare& operator=(const DecodeShare&) = delete;
    ~DecodeShare();

    std::uint64_t bytes() const { return bytes_; }

private:
    void give_back();
    DecodeBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// Waits until `bytes` fit beside what the budget holds (or it holds nothing) and every share asked for
// earlier was granted, then holds them. A thread takes one share at a time: a second one could wait for
// its own first.
[[nodiscard]] DecodeShare take_decode_share(DecodeBudget& budget, std::uint64_t bytes);

// What a budget holds now, and the most it held.
struct DecodeBudgetUse {
    std::uint64_t held = 0;
    std::uint64_t peak = 0;
    std::size_t holders = 0;
    std::size_t waiting = 0;
};
DecodeBudgetUse decode_budget_use(DecodeBudget& budget);

// What decoding a picture of this size holds: its 8-bit RGB pixels and the library's working buffers
// (rows for PNG; for JPEG the coefficients of the whole picture when it comes in several scans, as
// progressive files do, else a band of rows; for lossless WebP the whole picture as 32-bit pixels).
std::uint64_t png_decode_bytes(std::uint64_t width, std::uint64_t height);
std::uint64_t jpeg_decode_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t components,
                                bool several_scans);
std::uint64_t webp_decode_bytes(std::uint64_t width, std::uint64_t height, bool lossless);

}  // namespace corvane::image
