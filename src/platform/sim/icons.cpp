// Simulated icons: a program of the world may describe the large icon its file holds ("icon": width,
// height, "color" as hexadecimal blue-green-red-alpha bytes, "mask" likewise, four bytes standing for
// every pixel; "fail" naming a call that fails: "extract", "getIconInfo", "getObject", "createDC",
// "colorBits", "maskBits"). Handles are counted while they live, so leaks show in tests.
#include "platform/icons.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/sim/icons.h"
#include "platform/sim/paths.h"
#include "platform/sim/world.h"

namespace corvane::platform {

namespace {

struct SimBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // BGRA, top-down
    std::string fail;                  // the icon's failing call, if any
    bool mask = false;
};

struct SimIcon {
    json::Value description;
};

struct Objects {
    std::map<std::intptr_t, SimIcon> icons;
    std::map<std::intptr_t, SimBitmap> bitmaps;
    std::map<std::intptr_t, bool> dcs;
    std::intptr_t next = 0x70000;
};

Objects& objects() {
    static Objects o;
    return o;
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
    const std::size_t want = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) * 4;
    if (bytes.size() == 4) {
        std::vector<std::uint8_t> all;
        all.reserve(want);
        for (std::size_t i = 0; i < want; i += 4) all.insert(all.end(), bytes.begin(), bytes.end());
        return all;
    }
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

}  // namespace

std::uint32_t extract_icon_ex(std::string_view path, int index, Hicon* large) {
    if (large) *large = 0;
    auto meta = file_metadata(path);
    if (!meta || meta->kind != FileKind::file) return 0;
    auto lock = sim::lock_world();
    const sim::Program* program = program_at(sim::world(), path);
    if (!program || !program->icon || index != 0) return 0;
    if (text_of(*program->icon, "fail") == "extract") return 0;
    Objects& o = objects();
    const std::intptr_t h = o.next++;
    o.icons[h] = SimIcon{*program->icon};
    if (large) *large = h;
    return 1;
}

bool destroy_icon(Hicon icon) {
    auto lock = sim::lock_world();
    return objects().icons.erase(icon) > 0;
}

bool get_icon_info(Hicon icon, IconInfo& info) {
    auto lock = sim::lock_world();
    Objects& o = objects();
    auto it = o.icons.find(icon);
    if (it == o.icons.end()) return false;
    const json::Value& d = it->second.description;
    const std::string fail = text_of(d, "fail");
    if (fail == "getIconInfo") return false;
    const std::int32_t w = number_of(d, "width"), h = number_of(d, "height");
    info = IconInfo{};
    const std::string color = text_of(d, "color");
    if (!color.empty()) {
        info.hbmColor = o.next++;
        o.bitmaps[info.hbmColor] = SimBitmap{w, h, pixels_of(color, w, h), fail, false};
    }
    info.hbmMask = o.next++;
    const std::string mask = text_of(d, "mask");
    // An icon without a described mask has an all-black (opaque) one.
    o.bitmaps[info.hbmMask] = SimBitmap{w, h, pixels_of(mask.empty() ? "00000000" : mask, w, h), fail, true};
    return true;
}

int get_object_bitmap(Hbitmap bitmap, Bitmap& out) {
    auto lock = sim::lock_world();
    auto it = objects().bitmaps.find(bitmap);
    if (it == objects().bitmaps.end() || it->second.fail == "getObject") return 0;
    out = Bitmap{0, it->second.width, it->second.height, it->second.width * 4, 1, 32};
    return 32;
}

bool delete_object(Hbitmap bitmap) {
    auto lock = sim::lock_world();
    return objects().bitmaps.erase(bitmap) > 0;
}

Hdc create_compatible_dc() {
    auto lock = sim::lock_world();
    Objects& o = objects();
    for (const auto& [h, b] : o.bitmaps)
        if (b.fail == "createDC") return 0;
    const std::intptr_t h = o.next++;
    o.dcs[h] = true;
    return h;
}

bool delete_dc(Hdc dc) {
    auto lock = sim::lock_world();
    return objects().dcs.erase(dc) > 0;
}

int get_dibits(Hdc dc, Hbitmap bitmap, std::uint32_t start, std::uint32_t lines, std::span<std::uint8_t> bits,
               const BitmapInfoHeader& header, std::uint32_t usage) {
    auto lock = sim::lock_world();
    Objects& o = objects();
    auto it = o.bitmaps.find(bitmap);
    if (!o.dcs.count(dc) || it == o.bitmaps.end() || usage != dib_rgb_colors) return 0;
    const SimBitmap& b = it->second;
    if (b.fail == (b.mask ? "maskBits" : "colorBits")) return 0;
    if (header.biSize != 40 || header.biBitCount != 32 || header.biCompression != bi_rgb || header.biWidth != b.width ||
        header.biHeight != -b.height)
        return 0;
    const std::size_t row = static_cast<std::size_t>(b.width) * 4;
    std::uint32_t copied = 0;
    for (std::uint32_t y = start; y < start + lines && y < static_cast<std::uint32_t>(b.height); ++y) {
        const std::size_t at = static_cast<std::size_t>(y - start) * row;
        if (at + row > bits.size()) break;
        for (std::size_t i = 0; i < row; ++i) {
            const std::size_t from = static_cast<std::size_t>(y) * row + i;
            bits[at + i] = from < b.pixels.size() ? b.pixels[from] : 0;
        }
        ++copied;
    }
    return static_cast<int>(copied);
}

namespace sim {

std::size_t live_icon_objects() {
    auto lock = lock_world();
    const Objects& o = objects();
    return o.icons.size() + o.bitmaps.size() + o.dcs.size();
}

}  // namespace sim

}  // namespace corvane::platform
