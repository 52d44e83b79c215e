// The memory that the picture paths may hold at once: the file bytes being read, an answer's body and its
// parsed form, base64 text, decoded pixels, scaled copies and the encoded results. A path takes its share
// before it allocates, holds it while those buffers live, and gives it back as they go; a share that would
// take the total over the limit waits, first come first served. A single share larger than the whole limit
// runs alone. Several pictures of hundreds of megabytes asked for at once so take turns instead of adding up.
//
// Most shares are fixed: the path knows its size before it allocates anything large (a thumbnail from
// the picture's header). A generated wallpaper's share grows: the answer's body comes first, and what its
// picture needs is known only once the body is read and decoded. So that two growing shares never wait for
// each other, one is held at a time; while it waits to grow, no new share is granted, and when nothing
// else is held it grows whatever it needs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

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
    std::size_t waiting = 0;  // for a share, or for the turn of a growing one
    // Shares are granted in the order they were asked for.
    std::uint64_t next_ticket = 0;
    std::uint64_t serving = 0;
    // Growing shares take turns in the order they were asked for; `growing` is set from a growing share's
    // turn until it is given back, `growth_waiting` while it waits to grow.
    std::uint64_t next_growing_ticket = 0;
    std::uint64_t serving_growing = 0;
    bool growing = false;
    bool growth_waiting = false;
    // The program is ending: no share is granted or grows any more, and the waits end.
    bool closed = false;
    // Called on the thread as soon as its share is granted or has grown (tests hold decodes there).
    std::function<void()> granted;
};

// One path's share of a budget, given back when it goes. Empty when default-made or moved from.
class DecodeShare {
public:
    DecodeShare() = default;
    DecodeShare(DecodeShare&& other) noexcept;
    DecodeShare& operator=(DecodeShare&& other) noexcept;
    DecodeShare(const DecodeShare&) = delete;
    DecodeShare& operator=(const DecodeShare&) = delete;
    ~DecodeShare();

    std::uint64_t bytes() const { return bytes_; }
    bool empty() const { return budget_ == nullptr; }
    bool can_grow() const { return growing_; }
    // Gives back what is held above `bytes` at once.
    void shrink_to(std::uint64_t bytes);
    // A growing share: waits until it may hold `bytes` in all (nothing when it holds that much already).
    // Gives false, holding what it held, when the budget was closed meanwhile. Throws std::logic_error for
    // a fixed or empty share, which could wait for itself.
    [[nodiscard]] bool grow_to(std::uint64_t bytes);

private:
    friend DecodeShare take_decode_share(DecodeBudget& budget, std::uint64_t bytes);
    friend DecodeShare take_growing_share(DecodeBudget& budget, std::uint64_t bytes);
    static DecodeShare take(DecodeBudget& budget, std::uint64_t bytes, bool growing);
    DecodeShare(DecodeBudget& budget, std::uint64_t bytes, bool growing)
        : budget_(&budget), bytes_(bytes), growing_(growing) {}
    void give_back();
    DecodeBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
    bool growing_ = false;
};

// Waits until `bytes` fit beside what the budget holds (or it holds nothing), every share asked for
// earlier was granted and no growing share waits to grow, then holds them. A thread takes one share at a
// time: a second one could wait for its own first. Empty when the budget is closed, also while waiting:
// the program is ending and nothing is to be decoded.
[[nodiscard]] DecodeShare take_decode_share(DecodeBudget& budget, std::uint64_t bytes);
// The same for a share that may grow later: first waits for its turn, after every growing share asked
// for earlier has been given back.
[[nodiscard]] DecodeShare take_growing_share(DecodeBudget& budget, std::uint64_t bytes);
// Ends every wait for a share or a growth, and refuses every later one; the shares held stay until they go.
void close_decode_budget(DecodeBudget& budget);

// Bytes in memory and the share that holds them; the bytes go before the share.
struct HeldBytes {
    DecodeShare share;
    std::string bytes;
};

// What a budget holds now, and the most it held.
struct DecodeBudgetUse {
    std::uint64_t held = 0;
    std::uint64_t peak = 0;
    std::size_t holders = 0;
    std::size_t waiting = 0;
    bool growth_waiting = false;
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
