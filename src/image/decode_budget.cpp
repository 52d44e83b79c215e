#include "image/decode_budget.h"

#include <algorithm>
#include <utility>

namespace corvane::image {

DecodeShare::DecodeShare(DecodeShare&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeShare& DecodeShare::operator=(DecodeShare&& other) noexcept {
    if (this != &other) {
        give_back();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DecodeShare::~DecodeShare() { give_back(); }

void DecodeShare::give_back() {
    if (!budget_) return;
    {
        std::lock_guard lock(budget_->mutex);
        budget_->held -= bytes_;
        --budget_->holders;
    }
    budget_->changed.notify_all();
    budget_ = nullptr;
    bytes_ = 0;
}

DecodeShare take_decode_share(DecodeBudget& budget, std::uint64_t bytes) {
    {
        std::unique_lock lock(budget.mutex);
        const std::uint64_t ticket = budget.next_ticket++;
        ++budget.waiting;
        budget.changed.wait(lock, [&] {
            return budget.serving == ticket && (budget.holders == 0 || budget.held + bytes <= budget.limit);
        });
        --budget.waiting;
        ++budget.serving;
        ++budget.holders;
        budget.held += bytes;
        budget.peak = std::max(budget.peak, budget.held);
    }
    // The next in line may fit beside this one.
    budget.changed.notify_all();
    DecodeShare share(budget, bytes);
    if (budget.granted) budget.granted();
    return share;
}

DecodeBudgetUse decode_budget_use(DecodeBudget& budget) {
    std::lock_guard lock(budget.mutex);
    return {budget.held, budget.peak, budget.holders, budget.waiting};
}

namespace {

std::uint64_t rgb(std::uint64_t width, std::uint64_t height) { return width * height * 3; }

}  // namespace

std::uint64_t png_decode_bytes(std::uint64_t width, std::uint64_t height) {
    // The row pointers, and libpng's current and previous row of up to 16-bit RGBA samples.
    return rgb(width, height) + height * sizeof(void*) + 2 * (width * 8 + 1);
}

std::uint64_t jpeg_decode_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t components,
                                bool several_scans) {
    // Coefficients are 16 bits, in whole blocks of 8 x 8, at full resolution at most; a single scan is
    // decoded a band of up to 16 rows at a time.
    const std::uint64_t padded_width = (width + 7) / 8 * 8;
    const std::uint64_t padded_height = (height + 7) / 8 * 8;
    const std::uint64_t work = several_scans ? padded_width * padded_height * components * 2 : padded_width * components * 16 * 2;
    return rgb(width, height) + work;
}

std::uint64_t webp_decode_bytes(std::uint64_t width, std::uint64_t height, bool lossless) {
    return rgb(width, height) + (lossless ? width * height * 4 : width * 4 * 16);
}

}  // namespace corvane::image
