// A text field held in one pointer to a text that other fields may share. A window profile's entries, read
// by the hundred thousand, mostly leave their title pattern, launch arguments and working folder empty,
// give their title match as one of its five words, and repeat their program path, window class and
// monitor from entry to entry: each of those takes a pointer rather than a whole string, and a text read
// again shortly after is not stored again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "json/codec.h"

namespace corvane::settings {

// Reads as a std::string (it converts to `const std::string&`); copies and compares by its text. A text
// is never changed once made: a copy shares it (from any thread), an assignment makes or shares another.
class SharedText {
    struct Block {
        std::atomic<std::uint32_t> refs;
        // The title-match words live as long as the program; their count is never looked at.
        bool forever;
        std::string text;
    };

public:
    SharedText() = default;
    SharedText(std::string_view s) : p_(make(s)) {}
    SharedText(const char* s) : SharedText(std::string_view(s)) {}
    SharedText(const std::string& s) : SharedText(std::string_view(s)) {}
    SharedText(std::string&& s) : p_(make(std::move(s))) {}
    SharedText(const SharedText& o) : p_(o.p_) { hold(); }
    SharedText(SharedText&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~SharedText() { release(); }

    SharedText& operator=(const SharedText& o) {
        if (p_ != o.p_) {
            release();
            p_ = o.p_;
            hold();
        }
        return *this;
    }
    SharedText& operator=(SharedText&& o) noexcept {
        if (this != &o) {
            release();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    SharedText& operator=(std::string_view s) { return *this = SharedText(s); }
    SharedText& operator=(const char* s) { return *this = SharedText(s); }
    SharedText& operator=(const std::string& s) { return *this = SharedText(s); }
    SharedText& operator=(std::string&& s) { return *this = SharedText(std::move(s)); }

    // The text, shared with an equal one this thread made of a read text shortly before: the records of a
    // list repeat their texts. Each thread keeps its last few short texts for this.
    static SharedText recent(std::string_view s) {
        if (s.empty() || s.size() > kMaxRecentSize) return SharedText(s);
        thread_local SharedText kept[kRecent];
        SharedText& slot = kept[std::hash<std::string_view>{}(s) % kRecent];
        if (slot.str() != s) slot = SharedText(s);
        return slot;
    }

    const std::string& str() const { return p_ ? p_->text : empty_text(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return p_ == nullptr; }
    std::size_t size() const { return str().size(); }
    const char* data() const { return str().data(); }
    const char* c_str() const { return str().c_str(); }
    void clear() {
        release();
        p_ = nullptr;
    }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.p_ == b.p_ || a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

private:
    static constexpr std::size_t kRecent = 256;
    static constexpr std::size_t kMaxRecentSize = 256;
    static constexpr std::size_t kWords = 5;
    // Never destroyed: a thread's last texts may let go of a word after the program's statics are gone.
    static Block* words() {
        static Block* const w =
            new Block[kWords]{{{1}, true, "smart"},
                              {{1}, true, "exact"},
                              {{1}, true, "contains"},
                              {{1}, true, "regex"},
                              {{1}, true, "ignore"}};
        return w;
    }
    static const std::string& empty_text() {
        static const std::string empty;
        return empty;
    }
    static Block* word(std::string_view s) {
        Block* w = words();
        for (std::size_t i = 0; i < kWords; ++i)
            if (w[i].text == s) return &w[i];
        return nullptr;
    }
    // `s`: a std::string_view, or a std::string whose bytes are taken rather than copied.
    template <class Text>
    static Block* make(Text&& s) {
        if (s.empty()) return nullptr;
        if (Block* w = word(s)) return w;
        return new Block{{1}, false, std::string(std::forward<Text>(s))};
    }
    void hold() {
        if (p_ && !p_->forever) p_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() {
        if (p_ && !p_->forever && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
    }

    // Null for the empty text.
    Block* p_ = nullptr;
};

}  // namespace corvane::settings

namespace corvane::json {

// Read and written as std::string is.
template <>
struct Codec<settings::SharedText> {
    using Text = settings::SharedText;
    static constexpr std::string_view expected = Codec<std::string>::expected;
    static Result<Text> read(Reader& r) {
        auto s = Codec<std::string>::read(r);
        if (!s) return fail(std::move(s.error()));
        return Text(std::move(*s));
    }
    static bool read_quick(Reader& r, Text& out) {
        std::string_view s;
        if (!r.quick_string_view(s)) return false;
        out = Text::recent(s);
        return true;
    }
    static Result<Text> from_value(const Value& v) {
        auto s = Codec<std::string>::from_value(v);
        if (!s) return fail(std::move(s.error()));
        return Text(std::move(*s));
    }
    static void write(std::string& out, const Text& s) { write_string(out, s.str()); }
    static void put(Out& out, const Text& s) { put_string(out, s.str()); }
    static std::size_t size_bound(const Text& s, std::optional<std::size_t>) { return 2 * s.size() + 2; }
};

}  // namespace corvane::json
