/*
 * Pulls bytes from a ByteSource through one buffer of kSourceBufferBytes, where begin_ and end_
 * mark the unread window. refill slides that window to the front and tops it up from the source,
 * and peek, fill, consume and read are built on it. position_ counts consumed bytes across
 * refills, and after the first failure or end, ended_ stops any further reads.
 */
#include "image/byte_source.h"

#include <algorithm>
#include <cstring>

namespace corvane::image {

ByteSource memory_source(std::string_view bytes) {
    // The lambda keeps its own offset, so each call continues where the last stopped and returns 0
    // once every byte has been given.
    return ByteSource{[bytes, at = std::size_t{0}](std::span<char> buffer) mutable -> Result<std::size_t> {
        const std::size_t n = std::min(buffer.size(), bytes.size() - at);
        std::memcpy(buffer.data(), bytes.data() + at, n);
        at += n;
        return n;
    }};
}

SourceReader::SourceReader(ByteSource& source)
    : source_(source), buffer_(std::make_unique_for_overwrite<char[]>(kSourceBufferBytes)) {}

bool SourceReader::refill(std::size_t keep_from) {
    if (ended_) return false;
    // The bytes not yet moved past go to the front, the rest of the buffer is filled after them.
    const std::size_t kept = end_ - keep_from;
    if (keep_from > 0 && kept > 0) std::memmove(buffer_.get(), buffer_.get() + keep_from, kept);
    begin_ = 0;
    end_ = kept;
    auto got = source_.read(std::span<char>(buffer_.get() + end_, kSourceBufferBytes - end_));
    if (!got) {
        if (error.empty()) error = got.error();
        ended_ = true;
        return false;
    }
    if (*got == 0) {
        ended_ = true;
        return false;
    }
    // A source that claims more than the space it was offered is capped, so end_ never passes the
    // buffer's size.
    end_ += std::min(*got, kSourceBufferBytes - end_);
    return true;
}

std::string_view SourceReader::peek(std::size_t n) {
    n = std::min(n, kSourceBufferBytes);
    // Each refill keeps the bytes from begin_ on, moved to the front, so a peek of up to the whole
    // buffer gathers them across several reads.
    while (end_ - begin_ < n && refill(begin_)) {
    }
    return std::string_view(buffer_.get() + begin_, std::min(n, end_ - begin_));
}

std::string_view SourceReader::fill() {
    if (begin_ == end_) refill(end_);
    return std::string_view(buffer_.get() + begin_, end_ - begin_);
}

void SourceReader::consume(std::size_t n) {
    n = std::min(n, end_ - begin_);
    begin_ += n;
    position_ += n;
}

std::size_t SourceReader::read(char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const std::string_view have = fill();
        if (have.empty()) break;
        const std::size_t k = std::min(have.size(), n - done);
        std::memcpy(out + done, have.data(), k);
        consume(k);
        done += k;
    }
    return done;
}

}  // namespace corvane::image
