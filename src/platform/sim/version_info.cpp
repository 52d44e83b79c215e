// Version resources on the simulated desk: the block for a file's content (platform/sim/trust_desk.h),
// with the resource's size where the world sets one, and VerQueryValueW walking the block as Windows
// lays it out.
#include "platform/version_info.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/sim/trust_desk.h"
#include "platform/sim/world.h"
#include "platform/utf16.h"

namespace corvane::platform {

namespace {

// A file's version resource: the block laid out for its content and the resource's size, which the
// world may set apart from the block's length.
struct Resource {
    std::string block;
    std::uint32_t size = 0;
};

// The resource for the file's content, or the error GetFileVersionInfo*W gives.
OsResult<Resource> resource_of(std::string_view path, std::string_view op) {
    auto lock = sim::lock_world();
    sim::TrustDesk& desk = sim::world().trust;
    auto record = [&](std::uint32_t result) { desk.calls.push_back({std::string(op), std::string(path), result}); };
    if (auto fault = sim::take_trust_fault(desk, op)) {
        record(*fault);
        return os_fail(*fault);
    }
    if (auto meta = file_metadata(path); !meta) {
        record(meta.error().code);
        return std::unexpected(meta.error());
    }
    const auto digest = sim::content_digest(path);
    auto it = digest ? desk.versionBlocks.find(*digest) : desk.versionBlocks.end();
    if (it == desk.versionBlocks.end()) {
        record(kResourceTypeNotFound);
        return os_fail(kResourceTypeNotFound);
    }
    record(0);
    Resource r{sim::build_version_block(it->second)};
    r.size = it->second.resourceSize.value_or(static_cast<std::uint32_t>(r.block.size()));
    return r;
}

std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

struct Node {
    std::size_t at = 0;
    std::size_t end = 0;  // at + wLength, kept inside the block
    std::uint16_t value_length = 0;
    std::uint16_t type = 0;
    std::u16string key;
    std::size_t value_at = 0;
    std::size_t children_at = 0;
};

std::optional<Node> node_at(std::span<const std::uint8_t> b, std::size_t at) {
    if (at + 6 > b.size()) return std::nullopt;
    Node n;
    n.at = at;
    const std::uint16_t length = read16(b, at);
    if (length < 6) return std::nullopt;
    n.end = std::min(b.size(), at + length);
    n.value_length = read16(b, at + 2);
    n.type = read16(b, at + 4);
    std::size_t p = at + 6;
    for (; p + 1 < n.end; p += 2) {
        const std::uint16_t c = read16(b, p);
        if (c == 0) break;
        n.key.push_back(static_cast<char16_t>(c));
    }
    n.value_at = align4(p + 2);
    const std::size_t value_bytes = n.type == 1 ? std::size_t{n.value_length} * 2 : n.value_length;
    n.children_at = align4(n.value_at + value_bytes);
    return n;
}

bool same_key(std::u16string_view a, std::string_view b) {
    const std::string text = utf8_from_utf16(a);
    if (text.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

OsResult<std::uint32_t> get_file_version_info_size(std::string_view path) {
    auto resource = resource_of(path, "versionSize");
    if (!resource) return std::unexpected(resource.error());
    return resource->size;
}

OsStatus get_file_version_info(std::string_view path, std::span<std::uint8_t> out) {
    auto resource = resource_of(path, "versionInfo");
    if (!resource) return std::unexpected(resource.error());
    // The resource is the block, cut to its size or followed by zero bytes up to it.
    const std::size_t copied = std::min<std::size_t>(out.size(), resource->size);
    const std::size_t from_block = std::min(copied, resource->block.size());
    std::memcpy(out.data(), resource->block.data(), from_block);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from_block), out.begin() + static_cast<std::ptrdiff_t>(copied),
              std::uint8_t{0});
    return {};
}

std::optional<VersionValue> ver_query_value(std::span<const std::uint8_t> block, std::string_view sub_block) {
    auto node = node_at(block, 0);
    if (!node) return std::nullopt;
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= sub_block.size();) {
        std::size_t slash = sub_block.find('\\', start);
        if (slash == std::string_view::npos) slash = sub_block.size();
        if (slash > start) parts.push_back(sub_block.substr(start, slash - start));
        start = slash + 1;
    }
    for (std::string_view part : parts) {
        std::optional<Node> found;
        for (std::size_t at = node->children_at; at < node->end;) {
            auto child = node_at(block, at);
            if (!child) break;
            if (same_key(child->key, part)) {
                found = child;
                break;
            }
            at = align4(child->end);
            if (child->end <= child->at) break;
        }
        if (!found) return std::nullopt;
        node = found;
    }
    // The root asked for itself: the fixed file information, which a block may lack.
    if (parts.empty() && node->value_length == 0) return std::nullopt;
    return VersionValue{static_cast<std::int64_t>(node->value_at), node->value_length};
}

}  // namespace corvane::platform
