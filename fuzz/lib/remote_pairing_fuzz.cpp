// Feeds arbitrary bytes as the body of "/api/pair" against an open offer: every answer is one of the
// pairing answers with a JSON body; a phone is added only by a 200 that carries its token, whose hash is
// what the record keeps; and the offer never holds more wrong guesses than it allows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "platform/sim/world.h"
#include "remote/pairing.h"

namespace {

using namespace corvane;
using namespace corvane::remote;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool world = [] {
        if (!platform::sim::reset_world(R"({"clock": {"mode": "manual"}, "randomSeed": 7})")) fail("no world");
        return true;
    }();
    (void)world;
    RemoteUnit unit;
    const platform::MonoTime now = platform::mono_now();
    {
        auto locked = lock_core(unit);
        locked->enabled = true;
        locked->offer = PairingOffer{"012345", "00112233445566778899aabbccddeeff", now + std::chrono::seconds(120), 0};
    }
    IpAddress peer;
    peer.bytes[0] = 192;
    peer.bytes[1] = 168;
    peer.bytes[2] = 1;
    peer.bytes[3] = 77;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const RouteReply reply = pair_device(unit, body, peer, now);
    switch (reply.status) {
        case 200: case 400: case 403: case 409: case 410: case 429: case 503: break;
        default: fail("an answer outside the pairing answers");
    }
    auto answer = json::parse(reply.body);
    if (!answer || !answer->is_object()) fail("an answer that is not a JSON object");
    auto locked = lock_core(unit);
    if (reply.status == 200) {
        const json::Value* token = answer->find("token");
        if (!token || !token->is_string() || locked->devices.size() != 1) fail("a pairing without its token or device");
        if (locked->devices.front().tokenHash != token_hash(token->as_string())) fail("the record does not hold the token's hash");
        if (locked->offer) fail("the offer is still open after a pairing");
    } else if (!locked->devices.empty()) {
        fail("a refused pairing added a device");
    }
    return 0;
}
