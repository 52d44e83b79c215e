// For the Windows suites: whether a thread-local object is destroyed while its storage is still its own,
// in a program linked like Tessaly.exe. Each thread gives its thread-local object a mark; the object's
// destructor first takes and fills heap blocks of the object's size, as other threads may do at any time,
// then looks at its mark: a changed mark means the storage had gone back to the heap.
// Exit codes: 0 every object was destroyed in its own storage, 1 some were not.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr std::uint64_t kMark = 0x5461626c654d6172;
std::atomic<bool> freed_first{false};

struct Marked {
    std::uint64_t mark = kMark;
    char room[56] = {};
    ~Marked() {
        void* blocks[16];
        for (void*& b : blocks) {
            b = std::malloc(sizeof(Marked) + 16);
            if (b) std::memset(b, 0xA5, sizeof(Marked) + 16);
        }
        if (mark != kMark) freed_first = true;
        for (void* b : blocks) std::free(b);
    }
};

thread_local Marked marked;

}  // namespace

int main() {
    for (int i = 0; i < 32; ++i) {
        std::thread t([] { marked.room[0] = 1; });
        t.join();
    }
    return freed_first ? 1 : 0;
}
