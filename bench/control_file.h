// The control endpoint a started program publishes in its sandbox, read by the benchmarks that start it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "json/reader.h"

namespace bench_control {

struct ControlFile {
    std::string url;    // "http://" and the endpoint's address
    std::string token;  // its bearer token
};

// Nothing until the file is there and whole.
inline std::optional<ControlFile> read_control_file(const std::filesystem::path& root) {
    const auto path = root / "sandbox" / "control.json";
    if (!std::filesystem::exists(path)) return std::nullopt;
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto v = corvane::json::parse(text);
    if (!v || !v->find("address") || !v->find("token")) return std::nullopt;
    return ControlFile{"http://" + v->find("address")->as_string(), v->find("token")->as_string()};
}

}  // namespace bench_control
