// Simulated icons: a program of the world may describe the large icon its file holds ("icon": width,
// height, "color" as hexadecimal blue-green-red-alpha bytes, "mask" likewise, four bytes standing for
// every pixel; "fail" naming a call that fails: "extract", "getIconInfo", "getObject"). The icon's
// bitmaps are GDI objects of this process, read and released like any other; icons are counted while
// they live, so leaks show in tests.
#include "platform/icons.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/sim/icons.h"
#include "platform/sim/paths.h"
#include "platform/sim/process_objects.h"
#include "platform/sim/world.h"

namespace corvane::platform {

namespace {

struct Icons {
    std::map<Hicon, json::Value> live;
    std::set<Hbitmap> unreadable;  // bitmaps whose GetObjectW fails
    Hicon next = 0x70000;
};

Icons& icons() {
    static Icons i;
    return i;
}

std::string text_of(const json::Value& v, std::string_view key) {
    const json::Value* x = v.find(key);
    return x && x->is_string() ? x->as_string() : std::string();
}

std::int32_t number_of(const json::Value& v, std::string_view key) {
    const json::Value* x = v.find(key);
    return x && x->is_number() ? static_cast<std::int32_t>(x->as_double()) : 0;
}

// Hexadecimal bytes; four of them stand for every pixel.
std::vector<std::uint8_t> pixels_of(const std::string& hex, std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        std::uint8_t b = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);  // a bad pair reads as 0
        bytes.push_back(b);
    }
    const std::size_t want =
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) * 4;
    if (bytes.size() == 4) {
        std::vector<std::uint8_t> all;
        all.reserve(want);
        for (std::size_t i = 0; i < want; i += 4) all.insert(all.end(), bytes.begin(), bytes.end());
        return all;
    }
    bytes.resize(want, 0);
    return bytes;
}

const sim::Program* program_at(const sim::World& w, std::string_view path) {
    auto wp = sim::parse_win_path(path);
    if (!wp) return nullptr;
    const std::string folded = sim::fold_case(wp->text());
    for (const auto& p : w.programs) {
        auto pp = sim::parse_win_path(p.exePath);
        if (pp && sim::fold_case(pp->text()) == folded) return &p;
    }
    return nullptr;
}

Hbitmap add_bitmap(sim::World& w, std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels) {
    sim::GdiObject bitmap;
    bitmap.kind = sim::GdiObject::Kind::bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixels = std::move(pixels);
    const std::uint64_t handle = w.objects.nextGdi++;
    w.objects.gdi.emplace(handle, std::move(bitmap));
    return handle;
}

}  // namespace

std::uint32_t extract_icon_ex(std::string_view path, int index, Hicon* large) {
    if (large) *large = 0;
    auto meta = file_metadata(path);
    if (!meta || meta->kind != FileKind::file) return 0;
    auto lock = sim::lock_world();
    const sim::Program* program = program_at(sim::world(), path);
    if (!program || !program->icon || index != 0) return 0;
    if (text_of(*program->icon, "fail") == "extract") return 0;
    Icons& i = icons();
    const Hicon h = i.next++;
    i.live[h] = *program->icon;
    if (large) *large = h;
    return 1;
}

bool destroy_icon(Hicon icon) {
    auto lock = sim::lock_world();
    return icons().live.erase(icon) > 0;
}

bool get_icon_info(Hicon icon, IconInfo& info) {
    auto lock = sim::lock_world();
    Icons& i = icons();
    auto it = i.live.find(icon);
    if (it == i.live.end()) return false;
    const json::Value& d = it->second;
    const std::string fail = text_of(d, "fail");
    if (fail == "getIconInfo") return false;
    const std::int32_t w = number_of(d, "width"), h = number_of(d, "height");
    info = IconInfo{};
    sim::World& world = sim::world();
    if (const std::string color = text_of(d, "color"); !color.empty())
        info.hbmColor = add_bitmap(world, w, h, pixels_of(color, w, h));
    // An icon without a described mask has an all-black (opaque) one.
    const std::string mask = text_of(d, "mask");
    info.hbmMask = add_bitmap(world, w, h, pixels_of(mask.empty() ? "00000000" : mask, w, h));
    if (fail == "getObject") i.unreadable.insert(info.hbmColor);
    return true;
}

int get_object_bitmap(Hbitmap bitmap, Bitmap& out) {
    auto lock = sim::lock_world();
    const auto& gdi = sim::world().objects.gdi;
    auto it = gdi.find(bitmap);
    if (it == gdi.end() || it->second.kind != sim::GdiObject::Kind::bitmap || icons().unreadable.contains(bitmap))
        return 0;
    out = Bitmap{0, it->second.width, it->second.height, it->second.width * 4, 1, 32};
    return 32;
}

namespace sim {

std::size_t live_icons() {
    auto lock = lock_world();
    return icons().live.size();
}

}  // namespace sim

}  // namespace corvane::platform
