// Numbers for the words and scalars of the titles compared together, so that equal numbers are equal
// words or scalars and a comparison reads integers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::matching {

// Word ids for the titles compared together: each distinct word gets the next number, so that equal ids
// are equal words. An open table of the words' bytes (kept once, one after another) by a byte-wise hash:
// a plan looks up tens of thousands of short words, where the library's map spent most of its time on
// hashing and allocating.
class WordIds {
public:
    std::uint32_t id_of(std::string_view word) {
        if (slots_.empty()) slots_.resize(32);
        const std::uint64_t hash = hash_word(word);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = spread(hash) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.id == 0) break;
            if (slot.hash == hash && slot.size == word.size() && same_bytes(word, bytes_.data() + slot.start))
                return slot.id - 1;
        }
        const auto id = static_cast<std::uint32_t>(count_++);
        add({hash, static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(word.size()), id + 1});
        bytes_.append(word);
        // At most half full, so that a miss ends soon.
        if (2 * count_ > slots_.size()) {
            std::vector<Slot> old(2 * slots_.size());
            old.swap(slots_);
            for (const Slot& slot : old)
                if (slot.id != 0) add(slot);
        }
        return id;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        std::uint32_t id = 0;  // the word's id plus one; 0 marks a free slot
    };
    static std::uint64_t load(const char* p, std::size_t n) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, n);
        return v;
    }
    // Eight bytes at a time, the last eight (or the first and last four of a shorter word) read
    // overlapping the ones before; equal words are told apart from others by their bytes anyway.
    static std::uint64_t hash_word(std::string_view w) {
        const char* const p = w.data();
        const std::size_t n = w.size();
        std::uint64_t hash = n * 0x9e3779b97f4a7c15u;
        if (n >= 8) {
            for (std::size_t k = 0; k + 8 < n; k += 8) hash = (hash ^ load(p + k, 8)) * 0xff51afd7ed558ccdu;
            hash ^= load(p + n - 8, 8);
        } else if (n >= 4) {
            hash ^= load(p, 4) << 32 | load(p + n - 4, 4);
        } else if (n > 0) {
            hash ^= load(p, 1) << 16 | load(p + n / 2, 1) << 8 | load(p + n - 1, 1);
        }
        hash *= 0xc4ceb9fe1a85ec53u;
        return hash ^ (hash >> 29);
    }
    // Whether the bytes at `p` are the word's: eight or four at a time, the last ones read overlapping the
    // ones before, as the hash reads them (the library's comparison was a call for a word of a few bytes).
    static bool same_bytes(std::string_view w, const char* p) {
        const char* const q = w.data();
        const std::size_t n = w.size();
        if (n >= 8) {
            for (std::size_t k = 0; k + 8 < n; k += 8)
                if (load(q + k, 8) != load(p + k, 8)) return false;
            return load(q + n - 8, 8) == load(p + n - 8, 8);
        }
        if (n >= 4) return load(q, 4) == load(p, 4) && load(q + n - 4, 4) == load(p + n - 4, 4);
        for (std::size_t k = 0; k < n; ++k)
            if (q[k] != p[k]) return false;
        return true;
    }
    static std::size_t spread(std::uint64_t hash) {
        return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15u) >> 32);
    }
    void add(const Slot& slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = spread(slot.hash) & mask;
        while (slots_[at].id != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }

    std::vector<Slot> slots_;
    std::string bytes_;
    std::size_t count_ = 0;
};

// Codes for the scalars of the titles compared together: each distinct scalar gets the next number, so that
// equal codes are equal scalars. A plan's titles mostly hold fewer than 128 distinct scalars, and numbered
// so they never share a bucket of the counts, their counts' difference reads only the buckets of the codes
// given, and the edit distance finds the places of any of them by one table lookup (a scalar past ASCII
// was a search, whose branches failed often).
class ScalarCodes {
public:
    std::uint32_t code_of(char32_t c) {
        if (c < 128) [[likely]] {
            std::uint32_t& code = ascii_[c];
            if (code == 0) code = ++count_;
            return code - 1;
        }
        const auto [it, added] = other_.try_emplace(c, count_);
        count_ += added ? 1 : 0;
        return it->second;
    }

private:
    std::array<std::uint32_t, 128> ascii_{};  // the code plus one; 0 when none is given yet
    std::unordered_map<char32_t, std::uint32_t> other_;
    std::uint32_t count_ = 0;
};

// The word ids and scalar codes that titles compared together share.
struct TitleIds {
    WordIds words;
    ScalarCodes scalars;
};

}  // namespace corvane::matching
