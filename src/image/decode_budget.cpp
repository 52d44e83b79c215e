#include "image/decode_budget.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace corvane::image {

DecodeShare::DecodeShare(DecodeShare&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      growing_(std::exchange(other.growing_, false)) {}

DecodeShare& DecodeShare::operator=(DecodeShare&& other) noexcept {
    if (this != &other) {
        give_back();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        growing_ = std::exchange(other.growing_, false);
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
        if (growing_) budget_->growing = false;
    }
    budget_->changed.notify_all();
    budget_ = nullptr;
    bytes_ = 0;
    growing_ = false;
}

void DecodeShare::shrink_to(std::uint64_t bytes) {
    if (!budget_ || bytes >= bytes_) return;
    {
        std::lock_guard lock(budget_->mutex);
        budget_->held -= bytes_ - bytes;
    }
    bytes_ = bytes;
    budget_->changed.notify_all();
}

bool DecodeShare::grow_to(std::uint64_t bytes) {
    if (!budget_ || !growing_) throw std::logic_error("only a growing share can grow");
    if (bytes <= bytes_) return true;
    DecodeBudget& budget = *budget_;
    {
        std::unique_lock lock(budget.mutex);
        // Every other holder has a fixed share and gives it back without waiting on the budget, so this
        // wait ends, at the latest once this share is the only one.
        budget.growth_waiting = true;
        budget.changed.wait(lock, [&] {
            return budget.closed || budget.holders == 1 || budget.held - bytes_ + bytes <= budget.limit;
        });
        budget.growth_waiting = false;
        if (budget.closed) {
            budget.changed.notify_all();
            return false;
        }
        budget.held += bytes - bytes_;
        budget.peak = std::max(budget.peak, budget.held);
    }
    bytes_ = bytes;
    // Shares waiting behind the growth may be granted now.
    budget.changed.notify_all();
    if (budget.granted) budget.granted();
    return true;
}

DecodeShare DecodeShare::take(DecodeBudget& budget, std::uint64_t bytes, bool growing) {
    {
        std::unique_lock lock(budget.mutex);
        // Once closed, the turns are no longer kept: every wait ends at once.
        if (budget.closed) return DecodeShare();
        ++budget.waiting;
        if (growing) {
            const std::uint64_t turn = budget.next_growing_ticket++;
            budget.changed.wait(lock, [&] { return budget.closed || (budget.serving_growing == turn && !budget.growing); });
            if (budget.closed) {
                --budget.waiting;
                return DecodeShare();
            }
            ++budget.serving_growing;
            budget.growing = true;
        }
        const std::uint64_t ticket = budget.next_ticket++;
        budget.changed.wait(lock, [&] {
            return budget.closed || (budget.serving == ticket && !budget.growth_waiting &&
                                     (budget.holders == 0 || budget.held + bytes <= budget.limit));
        });
        --budget.waiting;
        if (budget.closed) {
            if (growing) budget.growing = false;
            return DecodeShare();
        }
        ++budget.serving;
        ++budget.holders;
        budget.held += bytes;
        budget.peak = std::max(budget.peak, budget.held);
    }
    // The next in line may fit beside this one.
    budget.changed.notify_all();
    DecodeShare share(budget, bytes, growing);
    if (budget.granted) budget.granted();
    return share;
}

DecodeShare take_decode_share(DecodeBudget& budget, std::uint64_t bytes) { return DecodeShare::take(budget, bytes, false); }

DecodeShare take_growing_share(DecodeBudget& budget, std::uint64_t bytes) { return DecodeShare::take(budget, bytes, true); }

void close_decode_budget(DecodeBudget& budget) {
    {
        std::lock_guard lock(budget.mutex);
        budget.closed = true;
    }
    budget.changed.notify_all();
}

DecodeBudgetUse decode_budget_use(DecodeBudget& budget) {
    std::lock_guard lock(budget.mutex);
    return {budget.held, budget.peak, budget.holders, budget.waiting, budget.growth_waiting};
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
