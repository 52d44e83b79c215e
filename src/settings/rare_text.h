// A text field that is mostly empty or one of a few shared words, held in one pointer rather than a whole
// string: a window profile's entries, read by the hundred thousand, rarely carry a title pattern, launch
// arguments or a working folder, and their title match is nearly always one of its five words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "json/codec.h"

namespace corvane::settings {

// Reads as a std::string (it converts to `const std::string&`); copies and compares by its text. The
// empty text and the shared words take no memory of their own; any other text is a string of its own.
class RareText {
public:
    RareText() = default;
    RareText(std::string_view s) : p_(make(s)) {}
    RareText(const char* s) : RareText(std::string_view(s)) {}
    RareText(const std::string& s) : RareText(std::string_view(s)) {}
    RareText(std::string&& s) : p_(make(std::move(s))) {}
    RareText(const RareText& o) : p_(o.owned() ? new std::string(*o.p_) : o.p_) {}
    RareText(RareText&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~RareText() { release(); }

    RareText& operator=(const RareText& o) {
        if (this != &o) reset_to(o.owned() ? new std::string(*o.p_) : o.p_);
        return *this;
    }
    RareText& operator=(RareText&& o) noexcept {
        if (this != &o) reset_to(std::exchange(o.p_, nullptr));
        return *this;
    }
    RareText& operator=(std::string_view s) {
        reset_to(make(s));
        return *this;
    }
    RareText& operator=(const char* s) { return *this = std::string_view(s); }
    RareText& operator=(const std::string& s) { return *this = std::string_view(s); }
    RareText& operator=(std::string&& s) {
        reset_to(make(std::move(s)));
        return *this;
    }

    const std::string& str() const { return p_ ? *p_ : empty_text(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return p_ == nullptr; }
    std::size_t size() const { return str().size(); }
    const char* data() const { return str().data(); }
    const char* c_str() const { return str().c_str(); }
    void clear() { reset_to(nullptr); }

    friend bool operator==(const RareText& a, const RareText& b) { return a.str() == b.str(); }
    friend bool operator==(const RareText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const RareText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const RareText& a, const char* b) { return a.str() == b; }

private:
    // The words many records share, each held once for all of them.
    static constexpr std::size_t kWords = 5;
    static const std::string* shared_words() {
        static const std::string words[kWords] = {"smart", "exact", "contains", "regex", "ignore"};
        return words;
    }
    static const std::string* shared_word(std::string_view s) {
        const std::string* words = shared_words();
        for (std::size_t i = 0; i < kWords; ++i)
            if (words[i] == s) return &words[i];
        return nullptr;
    }
    static const std::string& empty_text() {
        static const std::string empty;
        return empty;
    }
    static const std::string* make(std::string_view s) {
        if (s.empty()) return nullptr;
        if (const std::string* w = shared_word(s)) return w;
        return new std::string(s);
    }
    static const std::string* make(std::string&& s) {
        if (s.empty()) return nullptr;
        if (const std::string* w = shared_word(s)) return w;
        return new std::string(std::move(s));
    }
    bool owned() const {
        if (p_ == nullptr) return false;
        const std::string* words = shared_words();
        for (std::size_t i = 0; i < kWords; ++i)
            if (p_ == &words[i]) return false;
        return true;
    }
    void release() {
        if (owned()) delete p_;
    }
    void reset_to(const std::string* p) {
        release();
        p_ = p;
    }

    // Null for the empty text; a shared word, or a string owned by this field alone.
    const std::string* p_ = nullptr;
};

}  // namespace corvane::settings

namespace corvane::json {

// Read and written as std::string is.
template <>
struct Codec<settings::RareText> {
    using Text = settings::RareText;
    static constexpr std::string_view expected = Codec<std::string>::expected;
    static Result<Text> read(Reader& r) {
        auto s = Codec<std::string>::read(r);
        if (!s) return fail(std::move(s.error()));
        return Text(std::move(*s));
    }
    static bool read_quick(Reader& r, Text& out) {
        std::string_view s;
        if (!r.quick_string_view(s)) return false;
        out = s;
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
