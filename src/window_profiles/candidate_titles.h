// The live windows' titles as the assignment compares them: each normalised once, with the application
// suffixes it ends with, prepared without one of them where an entry's title has it, and listed by program
// for the entries that compare the same titles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "window_profiles/prepared_titles.h"
#include "window_profiles/title_text.h"
#include "window_profiles/window_matching.h"

namespace corvane::matching {

// A window or entry without a class name passes the class gate.
constexpr std::uint32_t kAnyClass = ~std::uint32_t{0};
// The class of a list whose windows' classes differ.
constexpr std::uint32_t kMixedClasses = ~std::uint32_t{0} - 1;
// The row of a list of whole titles (see `CandidateTitles::listed`).
constexpr std::size_t kWholeRow = ~std::size_t{0};

// A window title without one of the application suffixes, prepared once per window and suffix length. A
// normalised title cut before a suffix (which begins with a space) is normalised as it is.
class StrippedTitles {
public:
    // The first one made is looked at inline: a program's titles mostly end with one suffix, and this is
    // asked for every pair of an entry with one.
    [[gnu::always_inline]] PreparedTitle& get(std::string_view title, std::size_t suffix_length, TitleIds& ids) {
        if (!by_suffix_length.empty() && by_suffix_length.front().first == suffix_length) [[likely]]
            return by_suffix_length.front().second;
        return find_or_make(title, suffix_length, ids);
    }

    // Measures the whole title `whole` (not measured yet) from the first one made, if any. Out of line,
    // as the scoring loop it is called from inlined less of the rest when it grew.
    [[gnu::noinline]] void measure_whole(PreparedTitle& whole, TitleIds& ids) const;

    // How many titles are made: one more may move those made before.
    std::size_t size() const { return by_suffix_length.size(); }

private:
    PreparedTitle& find_or_make(std::string_view title, std::size_t suffix_length, TitleIds& ids);

    std::vector<std::pair<std::size_t, PreparedTitle>> by_suffix_length;
};

// What a pair's bound reads of a window's title, kept together in a list of a program's windows that the
// entries of one rule share (those whose titles end with the entries' application suffix, where the
// similarity is taken without it): the title the similarity is taken on, with its counts and lengths, and
// the whole title.
struct ComparedTitle {
    const PreparedTitle* title = nullptr;
    const PreparedTitle* whole = nullptr;
    // The marks (see PreparedTitle) of the title's ids of 64 or more that not every title listed has.
    std::uint64_t high_marks = 0;
    std::uint64_t hash = 0;
    std::uint64_t whole_hash = 0;
    const std::uint8_t* counts = nullptr;
    std::uint32_t window = 0;
    std::uint32_t ids = 0;
    std::uint32_t head = 0;
    std::uint32_t count_blocks = 0;
};

// A program's windows with the titles that the pairs of a smart or ignore entry compare (whole, or
// without the application suffix of one row), listed once for every entry that shares them.
struct TitleList {
    std::size_t row = kWholeRow;
    std::size_t made_at = 0;  // `CandidateTitles::stripped_moves_` when made
    std::vector<ComparedTitle> list;
    std::vector<std::uint64_t> low_ids;  // of each title listed, apart, to be read two at a time
    // The ids of 64 or more that every title listed has (a program's common words past the first 64
    // ids, which would otherwise meet in the marks of nearly every pair), in order.
    std::vector<std::uint32_t> all_high;
    // The class of every window listed, or kMixedClasses: an entry's class gate is then passed by every
    // window or by none.
    std::uint32_t one_class = 0;
};

// The windows of one program (by index), and the lists made of their titles.
struct ProgramWindows {
    std::vector<std::size_t> windows;
    std::vector<TitleList> listed;
};

class CandidateTitles {
public:
    // `window_class` holds each candidate's class id (kAnyClass for none); the titles are prepared with
    // `ids`. All three must outlive this.
    CandidateTitles(std::span<const WindowCandidate> candidates, std::span<const std::uint32_t> window_class,
                    TitleIds& ids);

    // The window's whole title, normalised when first asked for (measured only once a pair needs it).
    // Inline, as it is asked for every pair an entry's gates look at.
    [[gnu::always_inline]] PreparedTitle& whole(std::size_t j) {
        if (!whole_[j]) [[unlikely]]
            prepare_whole(j);
        return *whole_[j];
    }
    // Whether the window's whole title (prepared) ends with the application suffix of `row`.
    bool ends_with_row(std::size_t j, std::size_t row) const { return (suffixes_[j] >> row & 1) != 0; }
    // The window's whole title (prepared), without its last `suffix_length` bytes.
    [[gnu::always_inline]] PreparedTitle& without_suffix(std::size_t j, std::size_t suffix_length) {
        return stripped_[j].get(whole_[j]->text, suffix_length, ids_);
    }
    // Measures the window's whole title (prepared), if a pair needs it and it is not measured yet.
    [[gnu::always_inline]] void measure_whole(std::size_t j) {
        PreparedTitle& tw = *whole_[j];
        if (!tw.measured) stripped_[j].measure_whole(tw, ids_);
    }

    // The program's windows whose titles end with the application suffix of `row` (of `suffix_length`
    // bytes), with their titles without it; for kWholeRow every window with its whole title. Made once,
    // and again when a title listed may have moved.
    const TitleList& listed(ProgramWindows& program, std::size_t row, std::size_t suffix_length);

private:
    [[gnu::noinline]] void prepare_whole(std::size_t j);
    void fill(TitleList& l, const ProgramWindows& program, std::size_t suffix_length);

    std::span<const WindowCandidate> candidates_;
    std::span<const std::uint32_t> window_class_;
    TitleIds& ids_;
    std::vector<std::optional<PreparedTitle>> whole_;
    std::vector<StrippedTitles> stripped_;
    // By window: a bit for each row of the application suffixes its title ends with.
    std::vector<std::uint32_t> suffixes_;
    // A window's title without another suffix may move those made before it: the lists made before are
    // made again.
    std::size_t stripped_moves_ = 0;
};

}  // namespace corvane::matching
