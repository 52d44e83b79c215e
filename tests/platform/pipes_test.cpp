// The simulated named pipes where a handle's close meets a connection being handed over.
#include "platform/pipes.h"

#include <gtest/gtest.h>

#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

// The server closes its instance the moment its client has been let in, while the desk may still be
// handing the connection to that instance: the close wins or waits for the hand-over, and the name goes
// with the last instance.
TEST(SimPipes, AnInstanceClosedAsItsClientArrives) {
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "real"}, "pipes": {"userSid": "S-1-5-21-4-4-4-1001"}})"));
    const std::string name = "\\\\.\\pipe\\close-race";
    for (int i = 0; i < 100; ++i) {
        auto server = create_named_pipe(name, "D:P(A;;GA;;;WD)", true);
        ASSERT_TRUE(server) << i;
        auto client = open_pipe(name);
        ASSERT_TRUE(client) << i;
        server->close();
        EXPECT_EQ(open_pipe(name).error().code, win_error::file_not_found) << i;
        // The client's end sees the server gone.
        std::vector<char> buffer(16);
        EXPECT_EQ(read_pipe(*client, buffer, 5000).status, PipeIo::closed) << i;
    }
    ASSERT_TRUE(sim::reset_world(R"({"clock": {"mode": "manual"}})"));
}

}  // namespace
}  // namespace corvane::platform
