// Result<T>: a value or a complete English sentence saying why there is none.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace corvane {

template <class T>
using Result = std::expected<T, std::string>;

// A step that gives nothing but can fail.
using Status = std::expected<void, std::string>;

// The error side of a Result, for `return fail("...")`.
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace corvane
