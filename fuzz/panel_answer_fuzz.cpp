// Feeds arbitrary bytes, as a page may navigate to them, to the reader of the brightness panel's answers:
// an accepted answer always names a percent up to 100 and a position below 16, and writing it again in
// its plain form reads back to the same answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/panel_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    using Kind = PanelAnswer::Kind;
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const PanelAnswer a = parse_panel_answer(query);
    std::string plain;
    switch (a.kind) {
        case Kind::none: return 0;
        case Kind::close: plain = "close"; break;
        case Kind::open: plain = "open"; break;
        case Kind::link: plain = a.linked ? "link=1" : "link=0"; break;
        case Kind::all: plain = "all=" + std::to_string(a.percent); break;
        case Kind::one: plain = "b=" + std::to_string(a.index) + ":" + std::to_string(a.percent); break;
    }
    if (a.percent > 100 || a.index >= 16) {
        std::fprintf(stderr, "an answer out of range was accepted\n");
        std::abort();
    }
    if (parse_panel_answer(plain) != a) std::abort();
    return 0;
}
