// A parsed JSON value that keeps what the text said: integers apart from floats, object members in
// text order, strings decoded.
//
// A value takes 16 bytes. Texts of up to 13 bytes sit inside it; a longer text, and the items of a list
// or map, take one heap block each. Every form keeps its kind in its first byte, so a value's text, list
// or map is itself the thing `as_string()`, `as_array()` and `as_object()` hand out, and a value moves by
// copying its bytes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::json {

namespace detail {

// The reader takes the blocks of a tree it builds from heap chunks of 64 KiB that it fills in order: one
// chunk holds many small blocks, which saves a heap call and a header each. A block records how far into
// its chunk it lies, in words. A chunk counts its blocks and goes when the last one goes, whichever value
// and thread holds it then; it is held while the arena fills it.
class Arena {
public:
    static constexpr std::size_t chunk_size = std::size_t{1} << 16;
    // Larger blocks are taken from the heap, so that one kept value cannot hold much unused room.
    static constexpr std::size_t max_block = chunk_size / 4;

    Arena() = default;
    // The first chunk sized for `expected` bytes of blocks and a sixteenth more, at most chunk_size: a
    // tree of about that size then takes one heap call, and its blocks go back to one chunk, counted off
    // it in one change. Where the usual first chunk holds `expected`, it is that one, which the heap
    // hands out from its fastest cache.
    explicit Arena(std::size_t expected)
        : next_size_(expected + chunk_head <= first_chunk_size
                         ? first_chunk_size
                         : std::min(chunk_size, (expected + expected / 16 + chunk_head + 15) & ~std::size_t{15})) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { leave(); }

    // `bytes` (a multiple of 8) from the current chunk, or null for a block too large for a chunk.
    // `words` is set to the block's distance from the chunk's start in 8-byte words (never 0).
    void* take(std::size_t bytes, std::size_t& words) {
        if (bytes > max_block) return nullptr;
        if (bytes > room_) next_chunk(bytes);
        char* p = next_;
        words = static_cast<std::size_t>(p - chunk_) / 8;
        next_ += bytes;
        room_ -= bytes;
        ++given_;
        return p;
    }

    // Grows `block`, of `bytes`, by `more` bytes where it is the last block taken and the chunk has the
    // room; false, changing nothing, where not.
    bool extend_last(const void* block, std::size_t bytes, std::size_t more) noexcept {
        if (static_cast<const char*>(block) + bytes != next_ || more > room_) return false;
        next_ += more;
        room_ -= more;
        return true;
    }
    // Counts off a block `words` 8-byte words into its chunk, given back while this arena fills that
    // chunk, without the shared count's atomic change; false where it lies in another chunk.
    bool take_back(const void* block, std::size_t words) noexcept {
        if (!chunk_ || static_cast<const char*>(block) - words * 8 != chunk_) return false;
        --given_;
        return true;
    }

    // Where the arena stands: the chunk being filled (by count) and the blocks taken from it.
    struct Mark {
        std::uint64_t chunks;
        std::uint64_t given;
    };
    Mark mark() const noexcept { return {chunks_, given_}; }
    // The blocks taken since `at` and not given back, all from one chunk; false where another chunk was
    // started since.
    bool taken_since(Mark at, std::size_t& blocks) const noexcept {
        if (at.chunks != chunks_) return false;
        blocks = static_cast<std::size_t>(given_ - at.given);
        return true;
    }

    // The bytes of the blocks taken so far.
    std::size_t used() const noexcept {
        return earlier_ + (chunk_ ? static_cast<std::size_t>(next_ - chunk_) - chunk_head : 0);
    }

private:
    // Unless sized, the first chunk is small, and each next one is twice the last, up to chunk_size: a
    // small document (most are) then costs one small allocation, not a large one that its release hands
    // back to the system's allocator to merge.
    static constexpr std::size_t first_chunk_size = 1008;
    // A chunk starts with the count of its blocks.
    static constexpr std::size_t chunk_head = 16;

    void next_chunk(std::size_t bytes);
    void leave() noexcept;

    // Apart from given_: a mark read as one 16-byte load just after a block was taken would wait for the
    // count's store to reach memory.
    std::uint64_t chunks_ = 0;  // chunks started
    char* chunk_ = nullptr;
    char* next_ = nullptr;
    std::size_t room_ = 0;
    std::uint64_t given_ = 0;  // blocks taken from the current chunk
    std::size_t next_size_ = first_chunk_size;
    std::size_t earlier_ = 0;  // the bytes of the blocks taken from earlier chunks
};

// Most long texts of a document are short enough for two overlapping moves of a fixed size, which cost
// less than a call to memcpy.
inline void copy_text(char* to, const char* from, std::size_t n) {
    if (n > 32 && n <= 64) {
        std::memcpy(to, from, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
    } else if (n >= 16 && n <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else {
        std::memcpy(to, from, n);
    }
}

// While a list or map is destroyed, the blocks it gives back are counted off their chunk together: one
// count change per run of blocks from the same chunk rather than one per block. Per thread.
struct ReleaseBatch {
    void* chunk;          // whose count is owed
    std::uint64_t owed;   // blocks given back and not yet counted off
    std::uint32_t depth;  // destroys under way
};
extern constinit thread_local ReleaseBatch release_batch;
void settle_release_batch() noexcept;
void release_arena_block_apart(const void* block, std::size_t words, std::uint64_t count = 1) noexcept;

// Gives back a block taken from an arena `words` 8-byte words into its chunk, with `count` - 1 others of
// the same chunk. Inline for the usual case, the next block of a batch from the same chunk.
inline void release_arena_block(const void* block, std::size_t words, std::uint64_t count = 1) noexcept {
    ReleaseBatch& b = release_batch;
    if (b.depth != 0 && b.chunk == static_cast<const char*>(block) - words * 8) {
        b.owed += count;
        return;
    }
    release_arena_block_apart(block, words, count);
}
struct ReleaseBatchScope {
    ReleaseBatchScope() noexcept { ++release_batch.depth; }
    ~ReleaseBatchScope() {
        if (--release_batch.depth == 0 && release_batch.owed) settle_release_batch();
    }
    ReleaseBatchScope(const ReleaseBatchScope&) = delete;
    ReleaseBatchScope& operator=(const ReleaseBatchScope&) = delete;
};

}  // namespace detail

enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, array, object };

// A JSON text, read like a std::string_view and converting to one or to a std::string. Kept
// NUL-terminated for c_str().
class String {
public:
    static constexpr std::size_t max_inline = 13;

    String() noexcept : kind_(Kind::string), small_(0), words_(0), size_(0), text_(nullptr) {}
    String(const char* s) : String(std::string_view(s)) {}
    explicit String(std::string_view s) : kind_(Kind::string) { set(s); }
    explicit String(const std::string& s) : String(std::string_view(s)) {}
    String(const String& o) : String(o.view()) {}
    String(String&& o) noexcept { relocate_from(o); }
    String& operator=(const String& o) {
        if (this != &o) {
            String copy(o);
            swap(copy);
        }
        return *this;
    }
    String& operator=(String&& o) noexcept {
        if (this != &o) {
            release();
            relocate_from(o);
        }
        return *this;
    }
    String& operator=(std::string_view s) {
        String copy(s);
        swap(copy);
        return *this;
    }
    String& operator=(const std::string& s) { return *this = std::string_view(s); }
    String& operator=(const char* s) { return *this = std::string_view(s); }
    ~String() { release(); }

    void swap(String& o) noexcept;

    const char* data() const noexcept { return is_long() ? text_ : inline_text(); }
    // Overwrites the text's bytes before it lets them go, for secrets; the string is empty after.
    void wipe() noexcept;
    const char* c_str() const noexcept { return data(); }
    std::size_t size() const noexcept { return is_long() ? size_ : small_; }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }

    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](std::size_t i) const noexcept { return data()[i]; }
    char front() const noexcept { return data()[0]; }
    char back() const noexcept { return data()[size() - 1]; }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    bool contains(std::string_view s) const noexcept { return view().find(s) != std::string_view::npos; }
    std::size_t find(std::string_view s, std::size_t from = 0) const noexcept { return view().find(s, from); }
    std::size_t find(char c, std::size_t from = 0) const noexcept { return view().find(c, from); }
    std::size_t rfind(std::string_view s, std::size_t from = std::string_view::npos) const noexcept {
        return view().rfind(s, from);
    }
    std::size_t rfind(char c, std::size_t from = std::string_view::npos) const noexcept {
        return view().rfind(c, from);
    }
    std::string substr(std::size_t pos = 0, std::size_t n = std::string_view::npos) const {
        return std::string(view().substr(pos, n));
    }
    static constexpr std::size_t npos = std::string_view::npos;

    friend bool operator==(const String& a, const String& b) noexcept {
        // Inline texts are followed by zero bytes, so equal ones are equal in every byte.
        if (!a.is_long() && !b.is_long())
            return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(String)) == 0;
        return a.view() == b.view();
    }
    friend bool operator==(const String& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const String& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const String& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const String& a, const String& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const String& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const String& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const String& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

private:
    friend class Value;
    friend class Reader;
    static constexpr std::uint8_t long_mark = 0xFF;

    // A text whose long form is taken from `arena` where it fits in a chunk, else from the heap.
    String(std::string_view s, detail::Arena& arena) : kind_(Kind::string) {
        if (s.size() <= max_inline || !set_long_in(s, arena)) set(s);
    }

    bool is_long() const noexcept { return small_ == long_mark; }
    // The first eight bytes, less where a long text's block lies: the inline length and first six bytes,
    // or a long text's length. Texts differ where these differ.
    std::uint64_t head_word() const noexcept {
        std::uint64_t w;
        std::memcpy(&w, static_cast<const void*>(this), sizeof w);
        return is_long() ? w & ~(std::uint64_t{0xFFFF} << 16) : w;
    }
    // Takes an inline text's two words as they lie in memory (the kind, the length, then the text padded
    // with zero bytes).
    void set_inline_words(std::uint64_t head, std::uint64_t tail) noexcept {
        std::memcpy(static_cast<void*>(this), &head, sizeof head);
        std::memcpy(reinterpret_cast<char*>(this) + 8, &tail, sizeof tail);
    }
    // The inline text runs from byte 2 to byte 15.
    const char* inline_text() const noexcept { return reinterpret_cast<const char*>(this) + 2; }
    char* inline_text() noexcept { return reinterpret_cast<char*>(this) + 2; }
    void set(std::string_view s);
    // Makes a text longer than max_inline from a block of `arena`; false, changing nothing, where it does
    // not fit in a chunk.
    bool set_long_in(std::string_view s, detail::Arena& arena) {
        std::size_t words = 0;
        auto* block = static_cast<char*>(arena.take((s.size() + 8) & ~std::size_t{7}, words));
        if (!block) return false;
        detail::copy_text(block, s.data(), s.size());
        block[s.size()] = '\0';
        small_ = long_mark;
        words_ = static_cast<std::uint16_t>(words);
        size_ = static_cast<std::uint32_t>(s.size());
        text_ = block;
        return true;
    }
    void release() noexcept {
        if (is_long()) release_long();
    }
    void release_long() noexcept {
        if (words_) {
            detail::release_arena_block(text_, words_);
        } else {
            std::free(text_);
        }
    }
    void relocate_from(String& o) noexcept {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(String));
        o.small_ = 0;
        std::memset(o.inline_text(), 0, 14);
    }

    Kind kind_;
    std::uint8_t small_;  // the inline length, or long_mark
    std::uint16_t words_;  // a long text's block: how far into its arena chunk, in words; 0: from the heap
    std::uint32_t size_;  // a long text's length
    char* text_;          // a long text's block
};

std::string operator+(std::string_view a, const String& b);
std::string operator+(const String& a, std::string_view b);
std::string operator+(const std::string& a, const String& b);
std::string operator+(std::string&& a, const String& b);
std::string operator+(const String& a, const std::string& b);
std::string operator+(const char* a, const String& b);
std::string operator+(const String& a, const char* b);
std::string operator+(const String& a, const String& b);
std::string operator+(char a, const String& b);
std::string operator+(const String& a, char b);
std::ostream& operator<<(std::ostream& out, const String& s);

namespace detail {
// Growth and release of the blocks that hold a list's or map's items. A block is a word holding the
// capacity (low 32 bits), then the items; the items move between blocks by copying their bytes, which
// every form of a value allows. A block may come from an arena: the word then has its top bit set and
// bits 32-62 tell how far into its chunk it lies.
inline constexpr std::uint64_t arena_block = std::uint64_t{1} << 63;
void* grow_items(void* items, std::size_t size, std::size_t item_size, std::size_t capacity, Arena* arena);
// Gives back a list's or map's block.
inline void free_items(void* items) noexcept {
    if (!items) return;
    auto* block = static_cast<std::uint64_t*>(items) - 1;
    if (*block & arena_block) {
        release_arena_block(block, static_cast<std::size_t>((*block & ~arena_block) >> 32));
    } else {
        std::free(block);
    }
}
[[noreturn]] void throw_out_of_range();
}  // namespace detail

// The items of a list (Array) or the members of a map (Object): a vector that fits in a value.
template <class T, Kind K>
class Sequence {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    Sequence() noexcept : kind_(K), pad_(0), blocks_(0), size_(0), items_(nullptr) {}
    Sequence(std::initializer_list<T> items) : Sequence() {
        reserve(items.size());
        for (const T& item : items)
            new (items_ + size_++) T(item);
    }
    template <class It>
        requires(!std::is_integral_v<It>)
    Sequence(It first, It last) : Sequence() {
        if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                        typename std::iterator_traits<It>::iterator_category>) {
            reserve(static_cast<std::size_t>(std::distance(first, last)));
        }
        for (; first != last; ++first)
            emplace_back(*first);
    }
    Sequence(const Sequence& o) : Sequence() {
        reserve(o.size_);
        for (const T& item : o)
            new (items_ + size_++) T(item);
    }
    Sequence(Sequence&& o) noexcept : kind_(K), pad_(0), blocks_(o.blocks_), size_(o.size_), items_(o.items_) {
        o.blocks_ = 0;
        o.size_ = 0;
        o.items_ = nullptr;
    }
    Sequence& operator=(const Sequence& o) {
        if (this != &o) {
            Sequence copy(o);
            swap(copy);
        }
        return *this;
    }
    // `o` may lie inside this sequence's items: it is taken before they go.
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            Sequence taken(std::move(o));
            swap(taken);
        }
        return *this;
    }
    Sequence& operator=(std::initializer_list<T> items) { return *this = Sequence(items); }
    ~Sequence() { destroy(); }

    void swap(Sequence& o) noexcept {
        std::swap(blocks_, o.blocks_);
        std::swap(size_, o.size_);
        std::swap(items_, o.items_);
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept {
        return items_ ? static_cast<std::size_t>(header() & 0xFFFFFFFFu) : 0;
    }
    // Every access that can change an item, or hand out a way to, first lets go of the count of the
    // tree's blocks (see blocks_).
    T* data() noexcept { return open(); }
    const T* data() const noexcept { return items_; }
    iterator begin() noexcept { return open(); }
    iterator end() noexcept { return open() + size_; }
    const_iterator begin() const noexcept { return items_; }
    const_iterator end() const noexcept { return items_ + size_; }
    const_iterator cbegin() const noexcept { return items_; }
    const_iterator cend() const noexcept { return items_ + size_; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    T& operator[](std::size_t i) noexcept { return open()[i]; }
    const T& operator[](std::size_t i) const noexcept { return items_[i]; }
    T& at(std::size_t i) {
        if (i >= size_) detail::throw_out_of_range();
        return open()[i];
    }
    const T& at(std::size_t i) const {
        if (i >= size_) detail::throw_out_of_range();
        return items_[i];
    }
    T& front() noexcept { return open()[0]; }
    const T& front() const noexcept { return items_[0]; }
    T& back() noexcept { return open()[size_ - 1]; }
    const T& back() const noexcept { return items_[size_ - 1]; }

    void reserve(std::size_t n) {
        open();
        if (n > capacity()) regrow(n);
    }
    // Leaves a block taken from an arena as it is: the arena keeps its room until its last block goes.
    void shrink_to_fit() {
        open();
        if (size_ == 0) {
            destroy();
        } else if (size_ != capacity() && !(header() & detail::arena_block)) {
            regrow(size_);
        }
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        open();
        if (size_ == capacity()) {
            // The arguments may refer to an item of this sequence: construct before the items move.
            T item(std::forward<Args>(args)...);
            regrow(size_ < 4 ? 4 : size_ * 2);
            new (items_ + size_) T(std::move(item));
        } else {
            new (items_ + size_) T(std::forward<Args>(args)...);
        }
        return items_[size_++];
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    void pop_back() noexcept { open()[--size_].~T(); }
    void clear() noexcept {
        open();
        for (std::size_t i = 0; i < size_; ++i)
            items_[i].~T();
        size_ = 0;
    }
    void resize(std::size_t n) {
        open();
        if (n < size_) {
            for (std::size_t i = n; i < size_; ++i)
                items_[i].~T();
            size_ = static_cast<std::uint32_t>(n);
            return;
        }
        reserve(n);
        while (size_ < n)
            new (items_ + size_++) T();
    }
    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        open();
        T* f = items_ + (first - items_);
        T* l = items_ + (last - items_);
        for (T* p = f; p != l; ++p)
            p->~T();
        const std::size_t after = static_cast<std::size_t>(end() - l);
        if (f != l && after) std::memmove(static_cast<void*>(f), static_cast<const void*>(l), after * sizeof(T));
        size_ -= static_cast<std::uint32_t>(l - f);
        return f;
    }
    iterator insert(const_iterator pos, T item) {
        const std::size_t at = static_cast<std::size_t>(pos - items_);
        open();
        if (size_ == capacity()) regrow(size_ < 4 ? 4 : size_ * 2);
        T* p = items_ + at;
        std::memmove(static_cast<void*>(p + 1), static_cast<const void*>(p), (size_ - at) * sizeof(T));
        new (p) T(std::move(item));
        ++size_;
        return p;
    }
    template <class... Args>
    iterator emplace(const_iterator pos, Args&&... args) {
        return insert(pos, T(std::forward<Args>(args)...));
    }

    friend bool operator==(const Sequence& a, const Sequence& b) {
        if (a.size_ != b.size_) return false;
        for (std::size_t i = 0; i < a.size_; ++i) {
            if (!(a.items_[i] == b.items_[i])) return false;
        }
        return true;
    }

private:
    friend class Reader;

    T* open() noexcept {
        blocks_ = 0;
        return items_;
    }
    std::uint64_t header() const noexcept { return reinterpret_cast<const std::uint64_t*>(items_)[-1]; }
    void regrow(std::size_t n, detail::Arena* arena = nullptr) {
        if (n > 0xFFFFFFFFu) throw std::bad_alloc();
        items_ = static_cast<T*>(detail::grow_items(items_, size_, sizeof(T), n, arena));
    }
    // The first block, for `n` items (1 to 2^32-1), taken inline from `arena` where it fits in a chunk.
    void start_in(detail::Arena& arena, std::size_t n) {
        std::size_t words = 0;
        if (auto* block = static_cast<std::uint64_t*>(arena.take(sizeof(std::uint64_t) + sizeof(T) * n, words))) {
            *block = n | detail::arena_block | (std::uint64_t{words} << 32);
            items_ = reinterpret_cast<T*>(block + 1);
            return;
        }
        regrow(n, &arena);
    }
    // A tree read from a large text lies far out of cache by the time it goes, and the processor does not
    // foresee the walk from block to block: the loads of a block's items are started together, before
    // they are needed. The first kilobyte covers a record's members.
    void prefetch_items() const noexcept {
        const char* first = reinterpret_cast<const char*>(items_);
        const char* last = reinterpret_cast<const char*>(items_ + size_);
        if (last - first > 1024) last = first + 1024;
        for (const char* line = first; line < last; line += 64)
            __builtin_prefetch(line);
    }
    void destroy() noexcept {
        if (!items_) return;
        if (blocks_ != 0) {
            // A whole tree as the reader made it: its blocks are counted off their chunk together.
            const std::uint64_t head = header();
            detail::release_arena_block(reinterpret_cast<const std::uint64_t*>(items_) - 1,
                                        static_cast<std::size_t>((head & ~detail::arena_block) >> 32), blocks_);
            blocks_ = 0;
            items_ = nullptr;
            return;
        }
        detail::ReleaseBatchScope batch;
        prefetch_items();
        clear();
        detail::free_items(items_);
        items_ = nullptr;
    }

    Kind kind_;
    std::uint8_t pad_;
    // Set by the reader on a list or map it built whose tree (this block, the blocks of its items and of
    // theirs) lies wholly in this block's arena chunk: how many blocks that is. Nothing in the tree can
    // change but through this sequence's changing accessors, which set it to 0; while it is not 0 the
    // tree goes without a walk over its items. 0 for any other sequence.
    std::uint16_t blocks_;
    std::uint32_t size_;
    T* items_;  // preceded in its block by the capacity
};

class Value;
using Array = Sequence<Value, Kind::array>;
using Member = std::pair<String, Value>;
using Object = Sequence<Member, Kind::object>;

// A number as the text wrote it. Integers that fit int64 are `integer`; larger non-negative ones up to
// 2^64-1 are `unsigned_integer`; "-0", fractions, exponents and integers beyond 64 bits are `floating`.
struct Number {
    Kind kind = Kind::integer;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0.0;
};

class Value {
public:
    Value() noexcept { r_.scalar = Scalar{Kind::null, false, {}, {0}}; }
    Value(std::nullptr_t) noexcept : Value() {}
    Value(bool b) noexcept { r_.scalar = Scalar{Kind::boolean, b, {}, {0}}; }
    Value(int v) noexcept : Value(std::int64_t{v}) {}
    Value(std::int64_t v) noexcept { r_.scalar = Scalar{Kind::integer, false, {}, {v}}; }
    Value(std::uint64_t v) noexcept;  // kept as integer when it fits int64
    Value(double v) noexcept {
        r_.scalar = Scalar{Kind::floating, false, {}, {0}};
        r_.scalar.f = v;
    }
    Value(const char* s) { new (&r_.str) String(s); }
    Value(std::string_view s) { new (&r_.str) String(s); }
    Value(const std::string& s) { new (&r_.str) String(s); }
    Value(String s) noexcept { new (&r_.str) String(std::move(s)); }
    Value(Array a) noexcept { new (&r_.arr) Array(std::move(a)); }
    Value(Object o) noexcept { new (&r_.obj) Object(std::move(o)); }

    Value(const Value& o);
    Value(Value&& o) noexcept { take(o); }
    Value& operator=(const Value& o) {
        if (this != &o) {
            Value copy(o);
            destroy();
            take(copy);
        }
        return *this;
    }
    // `o` may lie inside this value's list or map: it is taken before they go.
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            Value taken(std::move(o));
            destroy();
            take(taken);
        }
        return *this;
    }
    ~Value() { destroy(); }

    Kind kind() const noexcept { return r_.head.kind; }
    bool is_null() const { return kind() == Kind::null; }
    bool is_bool() const { return kind() == Kind::boolean; }
    bool is_integer() const { return kind() == Kind::integer || kind() == Kind::unsigned_integer; }
    bool is_number() const { return is_integer() || kind() == Kind::floating; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    // Each accessor throws std::bad_variant_access when the value is of another kind.
    bool as_bool() const { return check(Kind::boolean).scalar.b; }
    std::int64_t as_i64() const { return check(Kind::integer).scalar.i; }
    // Only integers above the int64 range are `unsigned_integer`: smaller ones read with as_i64().
    std::uint64_t as_u64() const { return check(Kind::unsigned_integer).scalar.u; }
    const String& as_string() const { return check(Kind::string).str; }
    String& as_string() { return check(Kind::string).str; }
    const Array& as_array() const { return check(Kind::array).arr; }
    Array& as_array() { return check(Kind::array).arr; }
    const Object& as_object() const { return check(Kind::object).obj; }
    Object& as_object() { return check(Kind::object).obj; }
    // Any number as a double (integers converted to the nearest double).
    double as_double() const;

    // The member of an object with this exact key, or null when absent or not an object.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);

    friend bool operator==(const Value& a, const Value& b);

private:
    friend class Reader;

    struct Head {
        Kind kind;
    };
    struct Scalar {
        Kind kind;
        bool b;
        std::uint8_t pad[6];
        union {
            std::int64_t i;
            std::uint64_t u;
            double f;
        };
    };
    // Every member starts with its kind, which is read through `head` whichever member is active.
    union Repr {
        Repr() noexcept : head{Kind::null} {}
        ~Repr() {}
        Head head;
        Scalar scalar;
        String str;
        Array arr;
        Object obj;
    };

    [[noreturn]] static void wrong_kind();
    const Repr& check(Kind k) const {
        if (r_.head.kind != k) wrong_kind();
        return r_;
    }
    Repr& check(Kind k) {
        if (r_.head.kind != k) wrong_kind();
        return r_;
    }
    void take(Value& o) noexcept {
        std::memcpy(static_cast<void*>(&r_), static_cast<const void*>(&o.r_), sizeof(Repr));
        o.r_.scalar = Scalar{Kind::null, false, {}, {0}};
    }
    // Scalars own nothing; a short text neither. Lists and maps go out of line, which keeps the loops
    // that destroy their items tight.
    void destroy() noexcept {
        const Kind k = r_.head.kind;
        if (k < Kind::string) return;
        if (k == Kind::string) {
            r_.str.release();
            return;
        }
        destroy_items();
    }
    void destroy_items() noexcept;

    Repr r_;
};

static_assert(sizeof(String) == 16);
static_assert(sizeof(Value) == 16);
static_assert(sizeof(Member) == 32);

inline void String::swap(String& o) noexcept {
    alignas(String) unsigned char t[sizeof(String)];
    std::memcpy(t, static_cast<const void*>(this), sizeof(String));
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(String));
    std::memcpy(static_cast<void*>(&o), t, sizeof(String));
}

// Builds a Value from a parsed Number.
Value number_value(const Number& n);

// A short description of a value for error texts: "integer `7`", "floating point `7.0`", "string \"7\"",
// "null", "a sequence", "a map", "boolean `true`".
std::string describe(const Value& v);
std::string describe(const Number& n);

}  // namespace corvane::json
