// A fresh simulated world for each test, with its own sandbox that is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/world.h"

namespace corvane::test {

// Resets the world to `json` (a test passes a manual clock unless it wants another).
inline void reset_sim(const std::string& json = R"({"clock":{"mode":"manual"}})") {
    auto s = platform::sim::reset_world(json);
    ASSERT_TRUE(s) << s.error();
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { reset_sim(); }
    void TearDown() override { reset_sim(); }
};

}  // namespace corvane::test
