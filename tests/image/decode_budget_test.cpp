// The budget's rules with shares of made-up sizes on threads of their own: fixed shares in order and
// within the limit, a growing share alone at a time, its growth waiting for the fixed ones (and holding
// the line meanwhile), and a share larger than the limit granted when nothing else is held.
#include "image/decode_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace corvane::image {
namespace {

// Waits, however long it takes, until the budget shows `ready`.
template <class F>
void wait_until(DecodeBudget& budget, F ready) {
    while (!ready(decode_budget_use(budget))) std::this_thread::yield();
}

void wait_for(const std::atomic<bool>& flag) {
    while (!flag) std::this_thread::yield();
}

// A share taken (and grown) on a thread of its own, given back when the test says so.
struct Holder {
    std::atomic<bool> granted{false};
    std::atomic<bool> empty{false};  // nothing was granted: the budget was closed
    std::atomic<bool> grown{false};
    std::atomic<bool> grew{false};   // the growth was granted
    std::atomic<bool> release{false};
    std::thread thread;

    Holder(DecodeBudget& budget, std::uint64_t bytes, bool growing, std::optional<std::uint64_t> grow_to = {}) {
        thread = std::thread([this, &budget, bytes, growing, grow_to] {
            DecodeShare share = growing ? take_growing_share(budget, bytes) : take_decode_share(budget, bytes);
            empty = share.empty();
            granted = true;
            if (grow_to && !share.empty()) {
                grew = share.grow_to(*grow_to);
                grown = true;
            }
            while (!release) std::this_thread::yield();
        });
    }
    void end() {
        release = true;
        thread.join();
    }
    ~Holder() {
        if (thread.joinable()) end();
    }
};

TEST(DecodeBudget, FixedSharesWaitForRoomInTheOrderAsked) {
    DecodeBudget budget(100);
    Holder a(budget, 60, false);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.holders == 1; });
    Holder b(budget, 50, false);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.waiting == 1; });
    // It would fit, but the share asked for before it has not been granted.
    Holder c(budget, 10, false);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.waiting == 2; });
    EXPECT_FALSE(b.granted);
    EXPECT_FALSE(c.granted);
    a.end();
    wait_for(b.granted);
    wait_for(c.granted);
    EXPECT_EQ(decode_budget_use(budget).held, 60u);
    b.end();
    c.end();
    EXPECT_EQ(decode_budget_use(budget).held, 0u);
    EXPECT_EQ(decode_budget_use(budget).peak, 60u);
}

TEST(DecodeBudget, OneGrowingShareAtATimeAndFixedOnesBesideIt) {
    DecodeBudget budget(100);
    Holder first(budget, 10, true);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.holders == 1; });
    Holder second(budget, 10, true);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.waiting == 1; });
    // The waiting growing share does not hold up a fixed one that fits.
    Holder fixed(budget, 30, false);
    wait_for(fixed.granted);
    EXPECT_FALSE(second.granted);
    EXPECT_EQ(decode_budget_use(budget).waiting, 1u);
    first.end();
    wait_for(second.granted);
    EXPECT_EQ(decode_budget_use(budget).held, 40u);
}

TEST(DecodeBudget, GrowthWaitsForTheFixedSharesAndHoldsTheLineMeanwhile) {
    DecodeBudget budget(100);
    Holder fixed(budget, 60, false);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.holders == 1; });
    Holder growing(budget, 20, true, 70);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.growth_waiting; });
    // 60 + 70 is over the limit: the growth waits, and a share asked for now waits behind it although it
    // would fit beside what is held.
    Holder later(budget, 10, false);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.waiting == 1; });
    EXPECT_FALSE(growing.grown);
    EXPECT_FALSE(later.granted);
    fixed.end();
    wait_for(growing.grown);
    wait_for(later.granted);
    EXPECT_EQ(decode_budget_use(budget).held, 80u);
    EXPECT_LE(decode_budget_use(budget).peak, budget.limit);
}

TEST(DecodeBudget, AShareLargerThanTheLimitRunsAlone) {
    DecodeBudget budget(100);
    {
        // A growing share alone grows past the limit; nothing else is granted until it shrinks.
        DecodeShare share = take_growing_share(budget, 10);
        EXPECT_TRUE(share.grow_to(500));
        EXPECT_EQ(decode_budget_use(budget).held, 500u);
        Holder fixed(budget, 1, false);
        wait_until(budget, [](const DecodeBudgetUse& u) { return u.waiting == 1; });
        share.shrink_to(50);
        wait_for(fixed.granted);
        EXPECT_EQ(decode_budget_use(budget).held, 51u);
    }
    // A fixed share larger than the limit is granted when nothing is held.
    EXPECT_EQ(take_decode_share(budget, 400).bytes(), 400u);
    EXPECT_EQ(decode_budget_use(budget).held, 0u);
    EXPECT_EQ(decode_budget_use(budget).peak, 500u);
}

TEST(DecodeBudget, OnlyAGrowingShareGrows) {
    DecodeBudget budget(100);
    DecodeShare fixed = take_decode_share(budget, 10);
    EXPECT_THROW((void)fixed.grow_to(20), std::logic_error);
    DecodeShare empty;
    EXPECT_THROW((void)empty.grow_to(20), std::logic_error);
    // A share moved from is empty and gives nothing back twice.
    DecodeShare moved = std::move(fixed);
    EXPECT_TRUE(fixed.empty());
    moved.shrink_to(4);
    EXPECT_EQ(decode_budget_use(budget).held, 4u);
    moved = DecodeShare();
    EXPECT_EQ(decode_budget_use(budget).held, 0u);
    EXPECT_EQ(decode_budget_use(budget).holders, 0u);
}

// The program's end closes the budget: every wait (for room, for a growing share's turn, for a growth)
// ends with nothing more granted, later ones are refused at once, and what is held stays until it goes.
TEST(DecodeBudget, ClosingEndsEveryWaitAndRefusesLaterShares) {
    DecodeBudget budget(100);
    Holder held(budget, 50, false);
    wait_for(held.granted);
    Holder growing(budget, 10, true, 200);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.growth_waiting; });
    Holder fixed(budget, 20, false);
    Holder turn(budget, 5, true);
    wait_until(budget, [](const DecodeBudgetUse& u) { return u.waiting == 2; });

    close_decode_budget(budget);
    wait_for(growing.grown);
    wait_for(fixed.granted);
    wait_for(turn.granted);
    EXPECT_FALSE(growing.grew);
    EXPECT_TRUE(fixed.empty);
    EXPECT_TRUE(turn.empty);
    EXPECT_TRUE(take_decode_share(budget, 1).empty());
    EXPECT_TRUE(take_growing_share(budget, 1).empty());
    const DecodeBudgetUse use = decode_budget_use(budget);
    EXPECT_EQ(use.held, 60u);
    EXPECT_EQ(use.waiting, 0u);
    held.end();
    growing.end();
    EXPECT_EQ(decode_budget_use(budget).held, 0u);
}

}  // namespace
}  // namespace corvane::image
