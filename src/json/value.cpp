/*
 * Backs the JSON value types with their memory and their basic operations. An Arena hands out
 * blocks from malloc'd chunks, and each chunk frees itself when its block count, which opens with
 * a `held` bias, drops to zero. String keeps a short text inline and a long one in a NUL-ended
 * heap copy. grow_items grows list and map storage, in place in the arena where it can. Value gets
 * its copy, equality, numeric view, key lookup and the error-message wording made by describe.
 */
#include "json/value.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "json/writer.h"

namespace corvane::json {

namespace detail {

namespace {

// A chunk starts with the count of its blocks, plus `held` while an arena fills it.
constexpr std::uint64_t held = std::uint64_t{1} << 62;

// Frees the chunk only when this subtraction takes the count from exactly `n` to zero, so the last
// drop, from whichever thread, both destroys the counter and frees the chunk.
void drop_from_chunk(std::atomic<std::uint64_t>& count, std::uint64_t n) noexcept {
    if (count.fetch_sub(n, std::memory_order_acq_rel) != n) return;
    count.~atomic();
    std::free(&count);
}

}  // namespace

// Records the bytes used so far, then gives up the current chunk before making a new one.
void Arena::next_chunk(std::size_t bytes) {
    earlier_ = used();
    leave();
    std::size_t size = next_size_;
    while (size - chunk_head < bytes) size *= 2;
    void* chunk = std::malloc(size);
    if (!chunk) throw std::bad_alloc();
    new (chunk) std::atomic<std::uint64_t>(held);
    chunk_ = static_cast<char*>(chunk);
    next_ = chunk_ + chunk_head;
    room_ = size - chunk_head;
    given_ = 0;
    ++chunks_;
    // Chunk sizes double up to `chunk_size`. A chunk made larger than that for one big block sends
    // the next one back to `chunk_size`.
    next_size_ = std::min(chunk_size, size * 2);
}

void Arena::leave() noexcept {
    if (!chunk_) return;
    // Removing `held` minus the blocks given leaves on the count only the given blocks not yet
    // dropped. If nothing was given and nothing dropped, the count reaches zero here and the chunk
    // is freed.
    drop_from_chunk(*reinterpret_cast<std::atomic<std::uint64_t>*>(chunk_), held - given_);
    chunk_ = next_ = nullptr;
    room_ = 0;
}

// One chunk's owed drops for this thread, used while `depth` is nonzero so that releases can be
// counted off together.
constinit thread_local ReleaseBatch release_batch{nullptr, 0, 0};

void settle_release_batch() noexcept {
    ReleaseBatch& b = release_batch;
    if (b.owed) drop_from_chunk(*static_cast<std::atomic<std::uint64_t>*>(b.chunk), b.owed);
    b.chunk = nullptr;
    b.owed = 0;
}

void release_arena_block_apart(const void* block, std::size_t words, std::uint64_t count) noexcept {
    // `words` is the block's distance from its chunk's start in 8-byte words, which is where the
    // chunk's counter lies.
    void* chunk = const_cast<char*>(static_cast<const char*>(block) - words * 8);
    ReleaseBatch& b = release_batch;
    // Outside a batch the drop is immediate. Inside one, any earlier debt is settled first,
    // because a batch holds the debt of only one chunk.
    if (b.depth == 0) return drop_from_chunk(*static_cast<std::atomic<std::uint64_t>*>(chunk), count);
    // The blocks owed keep the chunk alive until they are counted off.
    settle_release_batch();
    b.chunk = chunk;
    b.owed = count;
}

}  // namespace detail

void String::set(std::string_view s) {
    // A short text lives inline with its length in `small_`. All 14 inline bytes are zeroed first
    // so that the bytes past the text are always zero and the inline words depend only on the
    // text.
    if (s.size() <= max_inline) {
        small_ = static_cast<std::uint8_t>(s.size());
        char* text = inline_text();
        std::memset(text, 0, 14);
        if (!s.empty()) std::memcpy(text, s.data(), s.size());
        return;
    }
    // A long text's length is kept in the 32-bit `size_`, so anything past that range is refused
    // before allocating.
    if (s.size() > 0xFFFFFFFEu) throw std::length_error("A JSON text cannot be longer than 4 GiB.");
    char* block = static_cast<char*>(std::malloc(s.size() + 1));
    if (!block) throw std::bad_alloc();
    words_ = 0;
    detail::copy_text(block, s.data(), s.size());
    block[s.size()] = '\0';
    small_ = long_mark;
    size_ = static_cast<std::uint32_t>(s.size());
    text_ = block;
}

// Zeroes the text's bytes before releasing them, then leaves an empty inline string with zeroed
// bytes.
void String::wipe() noexcept {
    // Through a volatile pointer so that the stores are not dropped as dead.
    volatile char* p = is_long() ? text_ : inline_text();
    const std::size_t n = is_long() ? size_ : max_inline;
    for (std::size_t i = 0; i < n; ++i) p[i] = 0;
    release();
    small_ = 0;
    std::memset(inline_text(), 0, 14);
}

namespace {

// Reserves the exact joined length so the result is built with a single allocation.
std::string joined(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

}  // namespace

std::string operator+(std::string_view a, const String& b) { return joined(a, b.view()); }
std::string operator+(const String& a, std::string_view b) { return joined(a.view(), b); }
std::string operator+(const std::string& a, const String& b) { return joined(a, b.view()); }
// Appends to the caller's string in place and moves it out, reusing its buffer instead of copying
// it.
std::string operator+(std::string&& a, const String& b) { return std::move(a.append(b.view())); }
std::string operator+(const String& a, const std::string& b) { return joined(a.view(), b); }
std::string operator+(const char* a, const String& b) { return joined(a, b.view()); }
std::string operator+(const String& a, const char* b) { return joined(a.view(), b); }
std::string operator+(const String& a, const String& b) { return joined(a.view(), b.view()); }
std::string operator+(char a, const String& b) { return joined(std::string_view(&a, 1), b.view()); }
std::string operator+(const String& a, char b) { return joined(a.view(), std::string_view(&b, 1)); }

std::ostream& operator<<(std::ostream& out, const String& s) { return out << s.view(); }

namespace detail {

// `items` points one word past a header: the capacity in the low 32 bits, `arena_block` for arena
// storage, and above bit 32 the block's word offset in its chunk. Items not in an arena use the
// heap when there is no arena or the block would pass `max_block`.
void* grow_items(void* items, std::size_t size, std::size_t item_size, std::size_t capacity, Arena* arena) {
    auto* old = items ? static_cast<std::uint64_t*>(items) - 1 : nullptr;
    const std::size_t bytes = sizeof(std::uint64_t) + item_size * capacity;
    if ((!old || !(*old & arena_block)) && (!arena || bytes > Arena::max_block)) {
        auto* grown = static_cast<std::uint64_t*>(std::realloc(old, bytes));
        if (!grown) throw std::bad_alloc();
        *grown = capacity;
        return grown + 1;
    }
    // A list or map being read grows in place where nothing was taken after it.
    const bool from_arena = old && (*old & arena_block) && arena;
    if (from_arena) {
        const auto old_capacity = static_cast<std::size_t>(*old & 0xFFFFFFFFu);
        // Both sizes are rounded up to 8 bytes as the arena hands them out. With 16-byte items,
        // growing capacity 4 to 5 goes from 72 to 88 bytes, so the last block is extended by 16.
        const std::size_t old_bytes = (sizeof(std::uint64_t) + item_size * old_capacity + 7) & ~std::size_t{7};
        const std::size_t new_bytes = (bytes + 7) & ~std::size_t{7};
        if (new_bytes > old_bytes && new_bytes <= Arena::max_block &&
            arena->extend_last(old, old_bytes, new_bytes - old_bytes)) {
            *old = capacity | (*old & ~std::uint64_t{0xFFFFFFFFu});
            return items;
        }
    }
    std::size_t words = 0;
    // The arena may give no block, in which case the storage comes from the heap without the arena
    // mark.
    auto* block = arena ? static_cast<std::uint64_t*>(arena->take((bytes + 7) & ~std::size_t{7}, words)) : nullptr;
    if (block) {
        *block = capacity | arena_block | (std::uint64_t{words} << 32);
    } else {
        block = static_cast<std::uint64_t*>(std::malloc(bytes));
        if (!block) throw std::bad_alloc();
        *block = capacity;
    }
    if (old) {
        std::memcpy(static_cast<void*>(block + 1), items, size * item_size);
        // An old arena block that was the last one taken goes back to the arena. Any other old
        // storage is freed through free_items.
        if (!from_arena || !arena->take_back(old, static_cast<std::size_t>((*old & ~arena_block) >> 32)))
            free_items(items);
    }
    return block + 1;
}

void throw_out_of_range() { throw std::out_of_range("The index is past the end of the JSON list."); }

}  // namespace detail

Value::Value(std::uint64_t v) noexcept {
    // A value that fits int64 is kept as `integer`, so it equals the same number made from a
    // signed integer. operator== compares kinds first.
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        r_.scalar = Scalar{Kind::integer, false, {}, {static_cast<std::int64_t>(v)}};
    } else {
        r_.scalar = Scalar{Kind::unsigned_integer, false, {}, {0}};
        r_.scalar.u = v;
    }
}

Value::Value(const Value& o) {
    switch (o.kind()) {
        case Kind::string:
            new (&r_.str) String(o.r_.str);
            break;
        case Kind::array:
            new (&r_.arr) Array(o.r_.arr);
            break;
        case Kind::object:
            new (&r_.obj) Object(o.r_.obj);
            break;
        default:
            r_.scalar = o.r_.scalar;
    }
}

// Treats any kind other than array as an object, so it may only be called for one of the two
// container kinds.
void Value::destroy_items() noexcept {
    if (r_.head.kind == Kind::array) {
        r_.arr.~Array();
    } else {
        r_.obj.~Object();
    }
}

void Value::wrong_kind() { throw std::bad_variant_access(); }

// Values of different kinds are never equal, so 1 and 1.0 differ. Floating values compare with ==,
// so a NaN is unequal to itself.
bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::null:
            return true;
        case Kind::boolean:
            return a.r_.scalar.b == b.r_.scalar.b;
        case Kind::integer:
            return a.r_.scalar.i == b.r_.scalar.i;
        case Kind::unsigned_integer:
            return a.r_.scalar.u == b.r_.scalar.u;
        case Kind::floating:
            return a.r_.scalar.f == b.r_.scalar.f;
        case Kind::string:
            return a.r_.str == b.r_.str;
        case Kind::array:
            return a.r_.arr == b.r_.arr;
        case Kind::object:
            return a.r_.obj == b.r_.obj;
    }
    return false;
}

// Gives 0.0 for any value that is not a number. An unsigned value above 2^53 may round.
double Value::as_double() const {
    switch (kind()) {
        case Kind::integer:
            return static_cast<double>(r_.scalar.i);
        case Kind::unsigned_integer:
            return static_cast<double>(r_.scalar.u);
        case Kind::floating:
            return r_.scalar.f;
        default:
            return 0.0;
    }
}

// A linear scan that returns the first member with the key, or null when the value is not an
// object.
const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& [k, v] : r_.obj) {
        if (k == key) return &v;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) {
    // Through the map's own changing access, which tells it that its tree may change.
    if (!is_object()) return nullptr;
    for (auto& [k, v] : r_.obj) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Any kind other than the two integer kinds is read as floating.
Value number_value(const Number& n) {
    switch (n.kind) {
        case Kind::integer:
            return Value(n.i);
        case Kind::unsigned_integer:
            return Value(n.u);
        default:
            return Value(n.f);
    }
}

// Builds the wording used in error messages. Numbers are written with the writer's own formatting
// and strings with its quoting, while containers give only "sequence" or "map".
std::string describe(const Value& v) {
    std::string out;
    switch (v.kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::integer:
            out = "integer `";
            write_i64(out, v.as_i64());
            return out + "`";
        case Kind::unsigned_integer:
            out = "integer `";
            write_u64(out, v.as_u64());
            return out + "`";
        case Kind::floating:
            out = "floating point `";
            write_f64(out, v.as_double());
            return out + "`";
        case Kind::string:
            out = "string ";
            write_string(out, v.as_string());
            return out;
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
    }
    return "value";
}

std::string describe(const Number& n) {
    return describe(number_value(n));
}

}  // namespace corvane::json
