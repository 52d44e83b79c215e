// Feeds arbitrary bytes to the bridge as its standard input, in pieces of a size the input chooses: the
// bridge ends with 0, answers at most one line per input line (plus one for a last line without its end),
// and every answer is one compact JSON-RPC 2.0 object on a line of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "mcp/json_rpc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t at = 0;
    std::string out;
    mcp::BridgeStreams s;
    s.read = [&](char* buf, std::size_t n) -> Result<std::size_t> {
        const std::size_t k = std::min({n, piece, input.size() - at});
        std::memcpy(buf, input.data() + at, k);
        at += k;
        return k;
    };
    s.write = [&](std::string_view bytes) -> Status {
        out.append(bytes);
        return {};
    };
    s.flush = []() -> Status { return {}; };
    s.error_line = [](std::string_view) {};
    // Every valid call is answered by a pipe that is not there.
    const int code = mcp::run_bridge_loop(s, [](const mcp::ToolCall&) { return mcp::tool_error_reply("failed", "x"); });
    if (code != 0) std::abort();
    const std::size_t lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
    std::size_t answers = 0;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t lf = out.find('\n', start);
        if (lf == std::string::npos) std::abort();  // an answer without its line end
        auto v = json::parse(std::string_view(out).substr(start, lf - start));
        if (!v || !v->is_object()) std::abort();
        const json::Value* rpc = v->find("jsonrpc");
        if (!rpc || !rpc->is_string() || rpc->as_string() != "2.0" || !v->find("id")) std::abort();
        ++answers;
        start = lf + 1;
    }
    if (answers > lines) {
        std::fprintf(stderr, "%zu answers to %zu lines\n", answers, lines);
        std::abort();
    }
    return 0;
}
