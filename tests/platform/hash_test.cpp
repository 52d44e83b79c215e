// SHA-256 objects: a reusable object starts each message afresh after its digest, as one made anew does;
// any other object takes no more data once finished.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hash.h"

namespace corvane::platform {
namespace {

std::string hex(const Sha256Digest& d) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Sha256, AReusableObjectStartsEachMessageAfresh) {
    struct Message {
        std::vector<std::string> pieces;
        std::string digest;
    };
    const Message messages[] = {
        {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {{"a", "b", "c"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    auto reused = create_reusable_sha256_hash();
    ASSERT_TRUE(reused);
    for (const Message& m : messages) {
        auto fresh = create_sha256_hash();
        ASSERT_TRUE(fresh);
        for (const std::string& piece : m.pieces) {
            ASSERT_TRUE(hash_data(*reused, piece));
            ASSERT_TRUE(hash_data(*fresh, piece));
        }
        auto again = finish_hash(*reused);
        auto once = finish_hash(*fresh);
        ASSERT_TRUE(again && once);
        EXPECT_EQ(hex(*again), m.digest);
        EXPECT_EQ(hex(*once), m.digest);
        // A plain object is spent; the reusable one goes on, also after being moved.
        auto more = hash_data(*fresh, "x");
        ASSERT_FALSE(more);
        EXPECT_EQ(more.error().code, win_error::invalid_handle);
        EXPECT_FALSE(finish_hash(*fresh));
        Sha256Hash moved = std::move(*reused);
        *reused = std::move(moved);
        EXPECT_TRUE(reused->reusable);
    }
}

}  // namespace
}  // namespace corvane::platform
