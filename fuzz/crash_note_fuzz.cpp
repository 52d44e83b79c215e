// The crash-note reader on any bytes: no crash, and every note it accepts is written back to a text that
// reads as the same note.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/crash_note_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto note = corvane::parse_crash_note(text);
    if (!note) return 0;
    auto again = corvane::parse_crash_note(corvane::crash_note_json(*note));
    if (!again || !(*again == *note)) std::abort();
    return 0;
}
