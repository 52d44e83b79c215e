// The port of an address text: the remote server's Host check and the simulated network's routes read
// it the same strict way.
#include "port_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

struct PortRow {
    std::string text;
    std::optional<std::uint16_t> port;
};

TEST(ParsePortNumber, AcceptsOneToFiveDigitsFromOneTo65535Only) {
    const PortRow rows[] = {
        {"1", 1},          {"80", 80},         {"47823", 47823},      {"65535", 65535},  {"00080", 80},
        {"0", {}},         {"00000", {}},      {"65536", {}},         {"99999", {}},     {"000080", {}},
        {"", {}},          {"+80", {}},        {"-1", {}},            {" 80", {}},       {"80 ", {}},
        {"8a", {}},        {"0x50", {}},       {"\xef\xbc\x98\xef\xbc\x90", {}},  // full-width "80"
        {"4294967377", {}},  // wraps to 81 in 32 bits
    };
    for (const PortRow& r : rows) EXPECT_EQ(parse_port_number(r.text), r.port) << '"' << r.text << '"';
}

}  // namespace
}  // namespace corvane
