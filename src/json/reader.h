// The strict streaming JSON text reader. Typed record readers drive it key by key; errors end with
// " at line L column C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "result.h"

namespace corvane::json {

// Objects and arrays that are read (not skipped) may nest this deep, the outer one counting as 1.
inline constexpr int max_depth = 127;

namespace detail {
// The two words of a String holding a short text (a key or a string value), as the reader makes them
// from the text.
struct KeyWords {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
};

// A member's key as reading a tree finds it.
struct MemberKey {
    std::string_view text;
    // The words of a String holding it, where it is short.
    KeyWords words;
    bool has_words = false;
    // Whether the text held it at its shape (ReaderScratch::key_shapes), which ended it without a scan.
    bool at_shape = false;
};

// What a reader grows as it reads: taken over by the next reader of the same thread once it ends, so
// that a small document does not allocate it all afresh. Nothing in it depends on a text: the guesses and
// key shapes only predict, and every prediction is checked against the text.
struct ReaderScratch {
    // A hash of each key of the objects being read, for the repeated-key check.
    std::vector<std::uint64_t> key_prints;
    // Lists and maps are told apart by the key that holds them (the items of a list by the list's key),
    // hashed to one of these places: the maps under "hotkeys" and under "cursor" do not guess from each
    // other, and the records of a list share theirs.
    static constexpr std::size_t slots = 256;
    // Past those, one place for each depth: an object whose place an object it is inside already holds
    // reads with the shapes of its depth.
    static constexpr std::size_t places = slots + max_depth + 1;
    // By place: the size of the last array and object read there, reserved for the next one.
    std::uint32_t array_size_guess[slots] = {};
    std::uint32_t object_size_guess[slots] = {};
    // By place: the short keys of the objects read there, by place in the object (a zero head where the
    // key was long or had escapes). The records of a list repeat their keys: each key is first checked
    // against the one at its place, which finds its end without a scan.
    // A long key's shape has `long_shape` in its low byte and its length in the high word; its tail is
    // where its bytes are in `long_keys`, which holds only keys read straight from a text (no escape, no
    // control byte: any of its parts that a text matches is such a key).
    std::vector<KeyWords> key_shapes[places];
    static constexpr std::uint64_t long_shape = 0xFF;
    std::string long_keys;
    // By place: how many of the first shapes are the keys of the last object completed there (all
    // different, as an object's keys are), or 0 while an object there is being read. A key that is
    // its shape, after keys that all were theirs, is then new to its object without a look.
    std::uint32_t distinct_shapes[places] = {};
    // By place: whether an object being read holds its shapes. Cleared when a read fails.
    bool shapes_taken[places] = {};
    // The bytes of blocks the last reader that built a tree took per 64 bytes of its text: the next
    // reader's first arena chunk is sized from it and its own text, so that a document like the last
    // fits in one chunk, and a shorter one does not hold a chunk sized for a longer one.
    std::uint32_t arena_per_64 = 0;
    // Decoded text of strings with escapes, before it is copied out at its exact size.
    std::string string_scratch;
    std::string key_scratch;
};
}  // namespace detail

// What the next value in the text is, judged by its first character.
enum class Next { null, boolean, number, string, array, object, end, invalid };

// What a quick step of a Reader (quick_key, quick_element, quick_null) met. `unreadable` is anything the
// step does not read, an error included: the caller then gives up the quick reading.
enum class QuickKey { expected, other, object_end, unreadable };
enum class QuickElement { element, array_end, unreadable };
enum class QuickNull { null, other, unreadable };

// What reading a tree does with a key that its object already holds: keep the last value, or refuse the
// document, naming the key. Text from outside the program is read with `refuse`, so that what is shown
// and what runs never depend on which copy a reader keeps.
enum class RepeatedKeys { keep_last, refuse };

class Reader {
public:
    explicit Reader(std::string_view text, RepeatedKeys repeated = RepeatedKeys::keep_last);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Skips whitespace and tells what kind of value starts next.
    Next peek();

    // Object: begin_object() on "{", then next_key() until it gives nullopt at "}". After each key the
    // caller reads or skips exactly one value.
    [[nodiscard]] Status begin_object();
    [[nodiscard]] Result<std::optional<std::string>> next_key();
    // The same with the key as a view, valid until the next key is read.
    [[nodiscard]] Result<std::optional<std::string_view>> next_key_view();

    // Array: begin_array() on "[", then next_element() until it gives false at "]"; after true the caller
    // reads or skips exactly one value.
    [[nodiscard]] Status begin_array();
    [[nodiscard]] Result<bool> next_element();

    [[nodiscard]] Status read_null();
    [[nodiscard]] Result<bool> read_bool();
    [[nodiscard]] Result<Number> read_number();
    [[nodiscard]] Result<std::string> read_string();

    // Reads any value into a tree, with the depth limit counted from the current depth; a repeated key
    // is handled as the reader was made to.
    [[nodiscard]] Result<Value> read_value();
    // Checks that the next value is well-formed JSON of any kind and depth and moves past it, without
    // recursion and without the depth limit.
    [[nodiscard]] Status skip_value();
    // Accepts only whitespace up to the end of the text.
    [[nodiscard]] Status finish();

    // Quick steps for typed documents (json::read_document): they read the text a writer of this program
    // makes, with any spacing, and give false at anything else, an error included, without saying why
    // or where. The reader is then of no further use: the caller reads the document again with the steps
    // above, which name the error and its place. Depth is counted as by the steps above.
    //
    // "{" or "[" next: enters it.
    [[nodiscard]] bool quick_begin_object();
    [[nodiscard]] bool quick_begin_array();
    // The next member's key, its colon passed: `expected` when it is `expected` (tried first, straight
    // against the text), `other` for another key (in `key`, valid until the next key), or the object's
    // end. `first` right after quick_begin_object.
    [[nodiscard]] QuickKey quick_key(bool first, std::string_view expected, std::string_view& key);
    // Whether an element follows or the array ends.
    [[nodiscard]] QuickElement quick_element(bool first);
    // `null` when null was next (and is passed), `other` when something else is (nothing passed),
    // `unreadable` for a text that starts like null but is not.
    [[nodiscard]] QuickNull quick_null();
    [[nodiscard]] bool quick_bool(bool& out);
    // Any JSON number, as read_number() reads it.
    [[nodiscard]] bool quick_number(Number& out);
    [[nodiscard]] bool quick_string(std::string& out);
    // The same text without a string of its own: valid until the next step.
    [[nodiscard]] bool quick_string_view(std::string_view& out);
    // Only whitespace up to the end.
    [[nodiscard]] bool quick_finish();

    // `message` followed by " at line L column C" for the current position.
    std::string error(std::string_view message) const;
    // The same for a given byte offset.
    std::string error_at(std::string_view message, std::size_t offset) const;

    std::size_t offset() const { return pos_; }
    int depth() const { return depth_; }

private:
    // The steps below give false on an error, whose text they leave in `failure_`: the reading of a tree
    // passes through them for every value, where a returned error object would cost a destructor call.
    bool stop(std::string message) {
        failure_ = std::move(message);
        return false;
    }
    void skip_ws();
    // Whether `s` fits inside a String and lies in the text with 16 bytes readable from its start.
    static bool readable_inline(std::string_view text, std::string_view s) {
        const auto at = reinterpret_cast<std::uintptr_t>(s.data());
        const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
        return s.size() <= String::max_inline && at >= begin && at + 16 <= begin + text.size();
    }
    // Scans a string token at pos_ (which holds the opening quote). With `scratch` it sets `out` to the
    // decoded text: a view of the input when the token holds no escape, else of `scratch`. Without, it
    // only checks the token.
    [[nodiscard]] bool scan_string(std::string_view& out, std::string* scratch);
    // The same at the offset `at`, which it moves past the token.
    [[nodiscard]] bool scan_string_at(std::string_view text, std::size_t& at, std::string_view& out,
                                      std::string* scratch);
    // The same from `p`, the first byte of the token's content that needs more than copying.
    [[nodiscard]] bool scan_string_from(const unsigned char* p, std::string_view& out, std::string* scratch);
    // Scans a number token; fills `out` when given. A skipped number is still held to the range a read
    // one keeps.
    [[nodiscard]] bool scan_number(Number* out);
    [[nodiscard]] bool expect_literal(std::string_view word);
    [[nodiscard]] bool expect_literal_at(std::string_view text, std::size_t& at, std::string_view word);
    // Reports where the text parts from `word`, or moves past it when it does not.
    [[nodiscard]] bool literal_mismatch(std::string_view word);
    [[nodiscard]] bool enter();
    void leave();
    // Sets pos_ to `at` and records `message` there as the error; gives false.
    [[nodiscard]] bool fail_at(std::size_t at, std::string_view message);
    // Builds the value after any whitespace at `at` in `text` (the reader's) into `target`, which is
    // null, and moves `at` past it.
    [[nodiscard]] bool build_value(Value& target, std::string_view text, std::size_t& at);
    [[nodiscard]] bool build_array(Array& items);
    [[nodiscard]] bool build_object(Object& members);
    // The steps of build_object. Those given the text and an offset read them from its locals (see
    // build_value); build_members, like build_array, reads and leaves the offset in pos_.
    //
    // What reading an object's members stopped at: the next key, the object's end, or an error.
    enum class Members : unsigned char { more, closed, failed };
    // Reads members while each key is its shape, keeping the count of them in `filled`.
    [[nodiscard]] Members build_shaped_members(Object& members, const std::vector<detail::KeyWords>& shape,
                                               std::size_t fast_keys, std::string_view text, std::size_t& at,
                                               std::size_t& filled);
    [[nodiscard]] bool build_members(Object& members, std::vector<detail::KeyWords>& shape,
                                     std::size_t known_distinct);
    // Reads the key of the member at `count` and its colon.
    [[nodiscard]] bool read_member_key(std::vector<detail::KeyWords>& shape, std::size_t count,
                                       std::string_view text, std::size_t& at, detail::MemberKey& key);
    [[nodiscard]] bool scan_member_key(std::vector<detail::KeyWords>& shape, std::size_t count,
                                       std::string_view text, std::size_t& at, detail::MemberKey& key);
    // Keeps a key just scanned as the shape to expect at `count` in the next object here.
    void learn_shape(std::vector<detail::KeyWords>& shape, std::size_t count, const detail::MemberKey& key,
                     std::string_view text);
    // The keys of one object being read, while it is small enough to scan them.
    struct KeyFilter;
    // The first of the first `count` members whose key is `key`, or `count` when none is.
    static std::size_t find_in_filter(KeyFilter& filter, const Object& members, std::size_t count,
                                      const detail::MemberKey& key, const String& made_key);
    static void add_filter_keys(KeyFilter& filter, const Object& members, std::size_t count);
    [[nodiscard]] bool replace_repeated(Value& target, String& made_key, const detail::MemberKey& key,
                                        std::string_view text, std::size_t& at);
    [[nodiscard]] Members pass_member_end(std::string_view text, std::size_t& at);
    // Marks a list or map just completed, whose block was the last taken at `mark` and which started
    // when `loose_` was `loose`, as a tree wholly in one chunk where it is one (see Sequence::blocks_).
    template <class Items>
    void seal(Items& items, detail::Arena::Mark mark, std::uint32_t loose);
    // Refuses the document at `at` for the key `key`, met a second time in one object.
    [[nodiscard]] bool repeated_key(std::size_t at, std::string_view key);
    std::string eof_or(std::string_view message) const;

    std::string_view text_;
    bool refuse_repeats_ = false;
    std::size_t pos_ = 0;
    int depth_ = 0;
    // What the next list or map built is placed by (ReaderScratch::slots): the words of the key that
    // holds it.
    std::uint64_t slot_key_ = 0;
    // Whether the container just opened still expects its first member or element.
    bool first_ = false;
    // Counts what keeps a list or map from counting its tree's blocks at once (see seal): a text or block
    // from the heap, a value replaced by a repeated key's, an inner list or map that was not sealed.
    std::uint32_t loose_ = 0;
    std::unique_ptr<detail::ReaderScratch> scratch_;
    // Where the blocks of the values read are taken from.
    detail::Arena arena_;
    // The text of the last error a step met.
    std::string failure_;
};

// Parses a whole document: one value followed only by whitespace. Repeated object keys keep the last
// value at the place of the first.
[[nodiscard]] Result<Value> parse(std::string_view text);
// The same for a document from outside the program: a key that appears twice in one object, at any
// depth, fails it with "duplicate field `<key>`" and the position.
[[nodiscard]] Result<Value> parse_unique_keys(std::string_view text);

}  // namespace corvane::json
