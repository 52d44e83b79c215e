// Feeds arbitrary bytes to both readers of the MCP pipe's messages. A request that is read, written
// again as the bridge writes requests, reads back to the same tool and arguments; an answer that is read,
// written again as the program writes answers, reads back to the same answer (or to the "tooLarge"
// answer when it no longer fits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/writer.h"
#include "mcp/pipe_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (auto req = mcp::read_pipe_request(bytes)) {
        std::string again = "{\"v\":" + std::to_string(req->v) + ",\"tool\":";
        json::write_string(again, req->tool);
        again += ",\"arguments\":" + json::to_compact(req->arguments) + "}";
        auto back = mcp::read_pipe_request(again);
        if (!back || back->v != req->v || back->tool != req->tool || back->arguments != req->arguments) std::abort();
    }

    if (auto reply = mcp::read_pipe_response(bytes)) {
        if (reply->ok && (!reply->structured || !reply->structured->is_object())) std::abort();
        const std::string written = mcp::write_pipe_answer(*reply);
        if (written.size() > mcp::kPipeMessageLimit) std::abort();
        auto back = mcp::read_pipe_response(written);
        if (!back) std::abort();
        if (*back != *reply && back->code != "tooLarge") std::abort();
    }
    return 0;
}
