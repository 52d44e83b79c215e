#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "json/reader.h"
#include "platform/sim/world.h"
#include "remote/http_gate.h"
#include "remote/pairing.h"
#include "remote/remote_world.h"

namespace corvane::remote {
namespace {

using namespace std::chrono_literals;
using platform::MonoTime;

const IpAddress kPairingPhone = ipv4(192, 168, 1, 20);
const std::string kSecret = "0123456789abcdef0123456789abcdef";

class RemotePairing : public test::RemoteWorld {
protected:
    MonoTime t0 = platform::mono_now();
    int pairings = 0;

    void SetUp() override {
        RemoteWorld::SetUp();
        load_file(std::nullopt);
        open_offer(t0);
    }
    void open_offer(MonoTime at) {
        auto locked = lock_core(*unit);
        locked->enabled = true;
        locked->offer = PairingOffer{"012345", kSecret, at + 120s, 0};
    }
    RouteReply pair(std::string body, MonoTime at, IpAddress from = kPairingPhone) {
        return pair_device(*unit, body, from, at);
    }
    // Pairs a phone from its own address; gives the token.
    std::string paired(std::string name, MonoTime at) {
        open_offer(at);
        const int n = ++pairings;
        const IpAddress from = ipv4(10, 0, static_cast<std::uint8_t>(n / 200), static_cast<std::uint8_t>(n % 200));
        RouteReply reply = pair(fmt::format(R"({{"code": "012345", "name": "{}"}})", name), at, from);
        EXPECT_EQ(reply.status, 200) << reply.body;
        auto v = json::parse(reply.body);
        return v && v->find("token") ? v->find("token")->as_string() : std::string();
    }
    std::uint16_t call(const std::optional<std::string>& token, MonoTime at, IpAddress from = kPairingPhone,
                       RouteReply* out = nullptr) {
        auto result = authorize_device(*unit, token, from, at);
        if (auto* refusal = std::get_if<RouteReply>(&result)) {
            if (out) *out = *refusal;
            return refusal->status;
        }
        return 200;
    }
};

TEST_F(RemotePairing, BodiesAndOutcomes) {
    struct Row {
        std::string body;
        std::uint16_t status;
        std::string code;
    };
    const Row rows[] = {
        {R"({"code": "12345"})", 400, "badCode"},
        {R"({"code": "123456", "extra": 1})", 400, "badJson"},
        {R"({"code": 123456})", 400, "badJson"},
        {R"({"code": "123456", "code": "012345"})", 400, "badJson"},
        {R"([1])", 400, "badJson"},
        {R"(not json)", 400, "badJson"},
        {R"({"code": null, "pair": null})", 400, "badCode"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // A fresh address per row, so that the limiter does not speak first.
        RouteReply reply = pair(rows[i].body, t0, ipv4(10, 1, 1, static_cast<std::uint8_t>(i + 1)));
        EXPECT_EQ(reply.status, rows[i].status) << rows[i].body;
        EXPECT_EQ(reply.body, R"({"error":")" + rows[i].code + R"("})") << rows[i].body;
    }
    // The upper-case secret never matches; a wrong code with the right secret does.
    std::string upper = kSecret;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(pair(R"({"pair": ")" + upper + R"("})", t0).status, 403);
    RouteReply ok = pair(R"({"code": "999999", "pair": ")" + kSecret + R"(", "name": "  My\u0007 Phone "})", t0);
    ASSERT_EQ(ok.status, 200) << ok.body;
    auto v = json::parse(ok.body);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->find("name")->as_string(), "My Phone");
    const std::string token = v->find("token")->as_string();
    EXPECT_EQ(token.size(), 64u);
    // Used once.
    EXPECT_EQ(pair(R"({"code": "012345"})", t0).status, 409);
    // Only the hash reaches the file and memory; never the token.
    const std::string file = read(test::kRemoteFile);
    EXPECT_EQ(file.find(token), std::string::npos);
    EXPECT_NE(file.find(token_hash(token)), std::string::npos);
    EXPECT_EQ(core().devices.at(0).tokenHash, token_hash(token));
    EXPECT_EQ(call(token, t0), 200);
    const std::string log = log_text();
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find(kSecret), std::string::npos);
    EXPECT_EQ(log.find("012345"), std::string::npos);
    EXPECT_EQ(core().log.at(1).action, "pair");  // before the refused second use
}

TEST_F(RemotePairing, LimiterLocksTheSixthAttemptAndCountsDown) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pair(R"({"code": "999999"})", t0).status, 403);
    RouteReply sixth = pair(R"({"code": "012345"})", t0);
    EXPECT_EQ(sixth.status, 429);
    EXPECT_EQ(sixth.body, R"({"error":"rateLimited","retryAfter":300})");
    EXPECT_EQ(sixth.retryAfter, 300u);
    EXPECT_EQ(pair(R"({"code": "012345"})", t0 + 10s + 500ms).body, R"({"error":"rateLimited","retryAfter":289})");
    EXPECT_EQ(pair(R"({"code": "012345"})", t0 + 300s - 1ms).retryAfter, 1u);
    // The mapped form of the same address shares the entry.
    EXPECT_EQ(pair(R"({"code": "012345"})", t0 + 1s, *parse_ip("::ffff:192.168.1.20")).status, 429);
    // After the lockout the history starts afresh.
    open_offer(t0 + 300s);
    EXPECT_EQ(pair(R"({"code": "012345"})", t0 + 300s).status, 200);
}

TEST_F(RemotePairing, WrongCodesPerOfferAndExpiry) {
    for (int i = 0; i < 20; ++i) {
        RouteReply r = pair(R"({"code": "999999"})", t0, ipv4(10, 2, 0, static_cast<std::uint8_t>(i)));
        EXPECT_EQ(r.status, 403) << i;
    }
    EXPECT_EQ(pair(R"({"code": "012345"})", t0, ipv4(10, 3, 0, 1)).status, 409);
    open_offer(t0);
    EXPECT_EQ(pair(R"({"code": "012345"})", t0 + 121s, ipv4(10, 3, 0, 2)).status, 410);
    EXPECT_EQ(pair(R"({"code": "012345"})", t0 + 121s, ipv4(10, 3, 0, 3)).status, 409);
    EXPECT_EQ(core().log.front().action, "pairFailed");
    EXPECT_GE(changes->load(), 22);
}

TEST_F(RemotePairing, ARandomSourceFailureAnswersUnavailable) {
    auto s = platform::sim::patch_world(json::Object{
        {"deskFaults", json::Array{json::Object{{"op", json::Value("randomBytes")}, {"code", json::Value(31)}}}}});
    ASSERT_TRUE(s) << s.error();
    RouteReply r = pair(R"({"code": "012345"})", t0);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, R"({"error":"unavailable"})");
    EXPECT_FALSE(core().offer.has_value());
    EXPECT_TRUE(core().devices.empty());
    EXPECT_NE(log_text().find("remote: cannot pair a device: No secure random number source"), std::string::npos);
}

TEST_F(RemotePairing, TokensAreRefusedOnceRevokedReplacedOrUnpaired) {
    std::vector<std::string> tokens;
    for (int i = 0; i < 11; ++i)
        tokens.push_back(paired(fmt::format("p{}", i), t0));
    ASSERT_EQ(core().devices.size(), 10u);
    EXPECT_EQ(core().devices.front().name, "p1");
    EXPECT_EQ(call(tokens[0], t0), 401);  // the earliest paired one was replaced
    EXPECT_EQ(call(tokens[10], t0), 200);
    Device caller = std::get<Device>(authorize_device(*unit, tokens[5], kPairingPhone, t0));
    EXPECT_EQ(unpair_device(*unit, caller).body, R"({"ok":true})");
    EXPECT_EQ(call(tokens[5], t0), 401);
    // After a restart the file holds the same devices.
    load_file(std::nullopt);
    EXPECT_EQ(call(tokens[5], t0), 401);
    EXPECT_EQ(call(tokens[6], t0), 200);
}

TEST_F(RemotePairing, RefusedTokensLockTheAddress) {
    const std::string token = paired("p", t0);
    std::string upper = token;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(call(i == 0 ? std::optional<std::string>(upper) : std::nullopt, t0), 401) << i;
    RouteReply r;
    EXPECT_EQ(call(std::string(64, 'a'), t0, kPairingPhone, &r), 429);
    EXPECT_EQ(r.retryAfter, 300u);
    EXPECT_EQ(call(token, t0 + 299s), 429);  // even the right token
    EXPECT_EQ(call(token, t0 + 300s), 200);
    EXPECT_EQ(call(token, t0, ipv4(192, 168, 1, 21)), 200);  // another address is not locked
}

TEST_F(RemotePairing, LastSeenIsSavedAtMostEveryFiveMinutes) {
    const std::string token = paired("p", t0);
    const std::string before = read(test::kRemoteFile);
    platform::sim::set_wall_clock(platform::wall_now() + 1h);
    EXPECT_EQ(call(token, t0 + 1s), 200);
    const std::string first = read(test::kRemoteFile);
    EXPECT_NE(first, before);
    platform::sim::set_wall_clock(platform::wall_now() + 1h);
    EXPECT_EQ(call(token, t0 + 11s), 200);
    EXPECT_EQ(read(test::kRemoteFile), first);
    EXPECT_NE(core().devices[0].lastSeen, before.substr(before.find("lastSeen")));
    platform::sim::set_wall_clock(platform::wall_now() + 1h);
    EXPECT_EQ(call(token, t0 + 301s), 200);
    EXPECT_NE(read(test::kRemoteFile), first);
}

// lastSeen is the wall time of each authorised call to the second, in the settings' time form, whichever
// way the wall clock moved since the call before (the same second, the next, back, or before 1970).
TEST_F(RemotePairing, LastSeenFollowsTheWallClockToTheSecond) {
    const std::string token = paired("p", t0);
    EXPECT_EQ(call(token, t0 + 1s), 200);  // the first call saves the file; the rows below save nothing
    struct Row {
        const char* wall;
        const char* seen;
    };
    const Row rows[] = {
        {"2026-03-01T08:00:00.250Z", "2026-03-01T08:00:00Z"},
        {"2026-03-01T08:00:00.900Z", "2026-03-01T08:00:00Z"},
        {"2026-03-01T08:00:01.000Z", "2026-03-01T08:00:01Z"},
        {"2026-03-01T07:59:59.999Z", "2026-03-01T07:59:59Z"},
        {"2028-02-29T23:59:59Z", "2028-02-29T23:59:59Z"},
        {"2028-03-01T00:00:00Z", "2028-03-01T00:00:00Z"},
        {"1969-12-31T23:59:59Z", "1970-01-01T00:00:00Z"},
        {"2026-03-01T08:00:00.250Z", "2026-03-01T08:00:00Z"},
    };
    for (const Row& row : rows) {
        auto wall = platform::sim::parse_wall_text(row.wall);
        ASSERT_TRUE(wall.has_value()) << row.wall;
        platform::sim::set_wall_clock(*wall);
        EXPECT_EQ(call(token, t0 + 2s), 200) << row.wall;
        EXPECT_EQ(core().devices[0].lastSeen, row.seen) << row.wall;
        auto at_once = authorize_device_at_once(*unit, token, kPairingPhone, t0 + 2s);
        ASSERT_TRUE(at_once.has_value()) << row.wall;
        EXPECT_EQ(core().devices[0].lastSeen, row.seen) << row.wall;
    }
}

// Holds the remote state's lock on a thread of its own until it goes out of scope.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(RemoteUnit& unit) {
        std::promise<void> held;
        thread_ = std::thread([&unit, &held, done = release_.get_future()] {
            auto locked = lock_core(unit);
            held.set_value();
            done.wait();
        });
        held.get_future().wait();
    }
    ~LockHeldElsewhere() {
        release_.set_value();
        thread_.join();
    }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

private:
    std::promise<void> release_;
    std::thread thread_;
};

// The check the network threads make themselves: it answers only what needs no wait, and when it gives
// up it has counted and changed nothing, so that the call made again on a thread that may wait counts once.
TEST_F(RemotePairing, TheCheckAtOnceGivesUpOnAHeldLockOrADueSaveLeavingNoTrace) {
    const std::string token = paired("p", t0);
    const std::string bad(64, 'a');
    auto at_once = [&](const std::string& t, MonoTime at) { return authorize_device_at_once(*unit, t, kPairingPhone, at); };

    // No lastSeen was saved yet: the first authorised call writes the file, which only a waiting call does.
    const std::string before = read(test::kRemoteFile);
    platform::sim::set_wall_clock(platform::wall_now() + 1h);
    EXPECT_FALSE(at_once(token, t0 + 1s).has_value());
    EXPECT_FALSE(at_once(bad, t0 + 1s).has_value());
    EXPECT_EQ(read(test::kRemoteFile), before);
    EXPECT_TRUE(core().authLimiter.entries.empty());
    EXPECT_EQ(call(token, t0 + 1s), 200);
    const std::string saved = read(test::kRemoteFile);
    EXPECT_NE(saved, before);

    // Within five minutes of that save it answers like the waiting call, refusals counted as there.
    auto ok = at_once(token, t0 + 2s);
    ASSERT_TRUE(ok.has_value());
    ASSERT_TRUE(std::holds_alternative<Device>(*ok));
    EXPECT_EQ(std::get<Device>(*ok).name, "p");
    auto refused = at_once(bad, t0 + 2s);
    ASSERT_TRUE(refused.has_value());
    ASSERT_TRUE(std::holds_alternative<RouteReply>(*refused));
    EXPECT_EQ(std::get<RouteReply>(*refused).status, 401);
    EXPECT_EQ(core().authLimiter.entries.size(), 1u);
    EXPECT_EQ(read(test::kRemoteFile), saved);

    {
        LockHeldElsewhere held(*unit);
        for (int i = 0; i < 30; ++i) {
            EXPECT_FALSE(at_once(bad, t0 + 3s).has_value());
            EXPECT_FALSE(at_once(token, t0 + 3s).has_value());
        }
    }
    EXPECT_EQ(core().authLimiter.entries.begin()->second.attempts.size(), 1u);

    // Five minutes on, the next save is due again.
    platform::sim::set_wall_clock(platform::wall_now() + 1h);
    EXPECT_FALSE(at_once(token, t0 + 301s).has_value());
    EXPECT_EQ(read(test::kRemoteFile), saved);
    EXPECT_EQ(call(token, t0 + 301s), 200);
    EXPECT_NE(read(test::kRemoteFile), saved);
}

TEST(RemoteLimiter, PruningKeepsTheMapBounded) {
    RateLimiter limiter = make_auth_limiter();
    const MonoTime t = platform::MonoTime{} + 1000h;
    // 1025 stale addresses are pruned when a new one comes.
    for (int i = 0; i < 1025; ++i)
        (void)record_rate_limited_attempt(limiter, ipv4(10, 9, static_cast<std::uint8_t>(i / 250), static_cast<std::uint8_t>(i % 250)), t);
    EXPECT_EQ(limiter.entries.size(), 1025u);
    (void)record_rate_limited_attempt(limiter, ipv4(10, 8, 0, 1), t + 300s);
    EXPECT_EQ(limiter.entries.size(), 1u);
    // 4096 fresh ones are cut to 3071 plus the newcomer; locked entries go last.
    limiter.entries.clear();
    for (int i = 0; i < 4096; ++i) {
        const IpAddress a = ipv4(10, static_cast<std::uint8_t>(i / 250), static_cast<std::uint8_t>(i % 250), 1);
        (void)record_rate_limited_attempt(limiter, a, t + std::chrono::milliseconds(i));
    }
    limiter.entries.begin()->second.lockedUntil = t + 1h;
    const std::string locked = limiter.entries.begin()->first;
    (void)record_rate_limited_attempt(limiter, ipv4(11, 0, 0, 1), t + 5s);
    EXPECT_EQ(limiter.entries.size(), 3072u);
    EXPECT_TRUE(limiter.entries.contains(locked));
    EXPECT_TRUE(limiter.entries.contains("10.16.95.1"));  // the newest attempt stays
    EXPECT_FALSE(limiter.entries.contains("10.0.1.1"));   // an old one went
}

TEST(RemoteTokens, HashAndCompare) {
    // In a row on one thread, each from the start (the thread's hash object is used again).
    const std::pair<std::string, std::string> digests[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& [token, digest] : digests) EXPECT_EQ(token_hash(token), digest) << token;
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "abcd"));
    EXPECT_EQ(rate_limited_response(0).retryAfter, 1u);
}

}  // namespace
}  // namespace corvane::remote
