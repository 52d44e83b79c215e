// An optional record kept on the heap: a field that is rarely present takes one pointer in the record
// holding it rather than its whole size. A window profile's entries, read by the hundred thousand, carry
// a launch approval only where the program granted one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "json/codec.h"

namespace corvane::settings {

// Copies and compares its value like std::optional<T>.
template <class T>
class BoxedOptional {
public:
    BoxedOptional() = default;
    BoxedOptional(std::nullopt_t) {}
    BoxedOptional(const T& v) : p_(std::make_unique<T>(v)) {}
    BoxedOptional(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
    BoxedOptional(const BoxedOptional& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }
    BoxedOptional& operator=(const T& v) {
        p_ = std::make_unique<T>(v);
        return *this;
    }
    BoxedOptional& operator=(T&& v) {
        p_ = std::make_unique<T>(std::move(v));
        return *this;
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    void reset() { p_.reset(); }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }

private:
    std::unique_ptr<T> p_;
};

}  // namespace corvane::settings

namespace corvane::json {

// Read and written as std::optional<T> is: null or the value.
template <class T>
struct Codec<settings::BoxedOptional<T>> {
    using Plain = Codec<std::optional<T>>;
    using Boxed = settings::BoxedOptional<T>;
    static constexpr std::string_view expected = Plain::expected;
    static Boxed boxed(std::optional<T>&& v) { return v ? Boxed(std::move(*v)) : Boxed(); }
    static Result<Boxed> read(Reader& r) {
        auto v = Plain::read(r);
        if (!v) return fail(std::move(v.error()));
        return boxed(std::move(*v));
    }
    static bool read_quick(Reader& r, Boxed& out) {
        std::optional<T> v;
        if (!Plain::read_quick(r, v)) return false;
        out = boxed(std::move(v));
        return true;
    }
    static Result<Boxed> from_value(const Value& v) {
        auto x = Plain::from_value(v);
        if (!x) return fail(std::move(x.error()));
        return boxed(std::move(*x));
    }
    static void write(std::string& out, const Boxed& v) {
        Out o(out);
        put(o, v);
    }
    static void put(Out& out, const Boxed& v) {
        if (v)
            put_as(out, *v);
        else
            out.put("null");
    }
    static void put_pretty(Out& out, const Boxed& v, std::size_t depth) {
        if (v)
            put_pretty_as(out, *v, depth);
        else
            out.put("null");
    }
    static std::size_t size_bound(const Boxed& v, std::optional<std::size_t> depth) {
        return v ? text_size_bound(*v, depth) : 4;
    }
};

}  // namespace corvane::json
