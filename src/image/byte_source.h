// Where a decoder reads a picture from: a reader that fills a buffer a piece at a time (a file), or bytes
// already in memory. The decoders pull through a buffer of fixed size only what they need, so a file
// padded after its end, or with a private chunk or segment inside, is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace corvane::image {

// The buffer a decoder reads its source through.
inline constexpr std::size_t kSourceBufferBytes = 64 * 1024;

struct ByteSource {
    // Fills the front of `buffer`: how many bytes, 0 at the end, or why it cannot.
    std::function<Result<std::size_t>(std::span<char> buffer)> read;
};

// The bytes of a text that outlives the source.
ByteSource memory_source(std::string_view bytes);

// A source read through a buffer of kSourceBufferBytes. The first failure of the source is kept in
// `error`, and the reader then acts as if the source had ended.
class SourceReader {
public:
    explicit SourceReader(ByteSource& source);

    // Up to `n` (at most kSourceBufferBytes) bytes from the current position without moving past them;
    // fewer only at the end of the source.
    std::string_view peek(std::size_t n);
    // Copies up to `n` bytes to `out` and moves past them: fewer only at the end.
    std::size_t read(char* out, std::size_t n);
    // The buffered bytes from the current position, refilled when none are left (empty at the end);
    // `consume` then moves past some of them.
    std::string_view fill();
    void consume(std::size_t n);
    // Bytes moved past so far.
    std::uint64_t position() const { return position_; }

    std::string error;

private:
    bool refill(std::size_t keep_from);
    ByteSource& source_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    std::uint64_t position_ = 0;
};

}  // namespace corvane::image
