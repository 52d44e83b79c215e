// The simulated desk's proxy: the environment's, for every address.
#include "platform/http_proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

// The simulated desk takes the environment's proxy for every address, as curl-based tools do.
TEST(HttpProxy, TheSimulatedDeskReadsTheEnvironment) {
    // Starts from the default world, which sets no proxy variable, so the first lookup must give
    // an empty HttpProxy.
    ASSERT_TRUE(sim::reset_world().has_value());
    auto none = proxy_for_url("https://update.example/");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, HttpProxy{});
    struct Row {
        std::map<std::string, std::string> variables;
        HttpProxy expected;
    };
    // Each row replaces the whole environment. HTTPS_PROXY wins over ALL_PROXY, and an empty
    // HTTPS_PROXY falls back to ALL_PROXY. NO_PROXY is passed through unchanged as the second
    // field.
    const Row rows[] = {
        {{{"HTTPS_PROXY", "http://p:1"}, {"ALL_PROXY", "http://q:2"}, {"NO_PROXY", "a.example"}},
         {"http://p:1", "a.example"}},
        {{{"ALL_PROXY", "http://q:2"}}, {"http://q:2", ""}},
        {{{"HTTPS_PROXY", ""}, {"ALL_PROXY", "http://q:2"}}, {"http://q:2", ""}},
        {{{"NO_PROXY", "*"}}, {"", "*"}},
    };
    for (const Row& r : rows) {
        sim::with_world([&](sim::World& w) {
            // Clearing first keeps one row's variables out of the next row.
            w.environment.clear();
            for (const auto& [name, value] : r.variables)
                w.environment[name] = {name, value};
        });
        auto chosen = proxy_for_url("https://update.example/");
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, r.expected) << r.expected.proxy;
    }
    // Leaves the default world for the tests that follow.
    ASSERT_TRUE(sim::reset_world().has_value());
}

}  // namespace
}  // namespace corvane::platform
