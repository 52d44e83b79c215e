// The tables that the page embedding tool generates at build time (see tools/embed_pages.cpp).
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/stored_pages.h"

namespace corvane::shell::generated {

extern const StoredFile stored_file_table[];
extern const std::size_t stored_file_count;
extern const std::string_view script_hash_table[];
extern const std::size_t script_hash_count;

}  // namespace corvane::shell::generated
