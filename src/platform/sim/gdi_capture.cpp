// GDI screen capture on the simulated desk. The screen shows each switched-on monitor's desktop in the
// desk's background colour and the visible windows on it as filled rectangles, front ones over back
// ones; what lies outside every monitor is black.
#include "platform/gdi_capture.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/process_objects.h"
#include "platform/sim/world.h"

namespace corvane::platform {

using namespace sim;

namespace {

// Returns the object only when the handle exists and has the asked kind, so a bitmap handle passed
// as a device context counts as absent and the caller fails as it would for an unknown handle.
GdiObject* find_object(World& w, std::uint64_t handle, GdiObject::Kind kind) {
    auto it = w.objects.gdi.find(handle);
    return it == w.objects.gdi.end() || it->second.kind != kind ? nullptr : &it->second;
}

// Handles come from a counter that only grows, so within one world a deleted handle is never
// handed out again.
std::uint64_t add_object(World& w, GdiObject object) {
    const std::uint64_t handle = w.objects.nextGdi++;
    w.objects.gdi.emplace(handle, std::move(object));
    return handle;
}

// A colour of its own for each window, bright enough never to read as an empty screen.
std::uint32_t window_colour(Hwnd hwnd) {
    // Each channel is 64 plus a remainder below 160, so it lies in 64 to 223 and no window is ever
    // black like the area outside the monitors.
    const std::uint64_t x = static_cast<std::uint64_t>(hwnd) * 0x9E3779B97F4A7C15ull;
    const std::uint32_t r = 64 + static_cast<std::uint32_t>((x >> 40) % 160);
    const std::uint32_t g = 64 + static_cast<std::uint32_t>((x >> 24) % 160);
    const std::uint32_t b = 64 + static_cast<std::uint32_t>((x >> 8) % 160);
    return (r << 16) | (g << 8) | b;
}

// One rectangle of the screen in a single 0xRRGGBB colour.
struct Patch {
    RectL rect;
    std::uint32_t rgb;
};

// The rectangle is half-open: with left 0 and right 1920, x 1919 is inside and x 1920 is not, so
// two abutting monitors never both claim one column.
bool contains(const RectL& r, std::int64_t x, std::int64_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// What the screen shows, front to back: the windows, then the monitors' desktops.
std::vector<Patch> screen_picture(const Desk& d) {
    // Windows go in first, in the order of d.windows, so that colour_at, which takes the first
    // match, draws them over the desktops.
    std::vector<Patch> out;
    for (const DeskWindow& w : d.windows)
        if (w.visible && !w.minimized && !w.cloaked) out.push_back({window_frame(d, w), window_colour(w.hwnd)});
    // Each active source adds the rectangle of the monitor at its lead index, in the desk's
    // background colour.
    for (const ActiveSource& s : active_sources(d))
        out.push_back({monitor_rect(d.monitors[s.lead]), d.options.background});
    return out;
}

// The scan is linear and the first match wins; 0, black, answers any point that no patch covers.
// stretch_blt pays this scan for every sample it takes.
std::uint32_t colour_at(const std::vector<Patch>& picture, std::int64_t x, std::int64_t y) {
    for (const Patch& p : picture)
        if (contains(p.rect, x, y)) return p.rgb;
    return 0;
}

}  // namespace

// Counts every live object of any kind, device contexts and bitmaps alike, so a count that stays
// up after paired create and release calls shows an object left behind.
std::size_t sim::gdi_objects_in_use() {
    auto lock = lock_world();
    return world().objects.gdi.size();
}

Hdc get_dc(Hwnd window) {
    auto lock = lock_world();
    Desk& d = desk();
    // The injected fault is taken before the window is looked up, so it fires even for an unknown
    // window.
    if (take_fault(d, "getDC", "", {})) return 0;
    // Window 0 needs no lookup. The window is stored only so that release_dc can match it;
    // stretch_blt reads the whole screen either way.
    if (window != 0 && !find_window(d, window)) return 0;
    GdiObject dc;
    dc.kind = GdiObject::Kind::screen_dc;
    dc.window = window;
    return add_object(world(), std::move(dc));
}

std::int32_t release_dc(Hwnd window, Hdc dc) {
    auto lock = lock_world();
    GdiObject* o = find_object(world(), dc, GdiObject::Kind::screen_dc);
    // Only a screen device context released with the window it was got for is freed. A memory
    // device context passed here stays, and the call returns 0.
    if (!o || o->window != window) return 0;
    world().objects.gdi.erase(dc);
    return 1;
}

Hdc create_compatible_dc(Hdc dc) {
    auto lock = lock_world();
    Desk& d = desk();
    // A source of 0, or an existing object of any kind, is accepted; nothing of the source is
    // stored in the new device context.
    if (dc != 0 && !world().objects.gdi.contains(dc)) return 0;
    if (take_fault(d, "createCompatibleDC", "", {})) return 0;
    GdiObject memory;
    memory.kind = GdiObject::Kind::memory_dc;
    // A new memory device context holds the stock bitmap, which stretch_blt copies nothing into.
    memory.selected = stock_bitmap;
    return add_object(world(), std::move(memory));
}

bool delete_dc(Hdc dc) {
    auto lock = lock_world();
    World& w = world();
    GdiObject* o = find_object(w, dc, GdiObject::Kind::memory_dc);
    if (!o) return false;
    // The bitmap still selected outlives the device context, no longer selected anywhere.
    if (GdiObject* b = find_object(w, o->selected, GdiObject::Kind::bitmap)) b->selectedInto = 0;
    w.objects.gdi.erase(dc);
    return true;
}

Hbitmap create_compatible_bitmap(Hdc dc, std::int32_t width, std::int32_t height) {
    auto lock = lock_world();
    Desk& d = desk();
    World& w = world();
    if (!find_object(w, dc, GdiObject::Kind::screen_dc) && !find_object(w, dc, GdiObject::Kind::memory_dc) &&
        !find_object(w, dc, GdiObject::Kind::paint_dc))
        return 0;
    // The cap is 2^28 pixels, 1 GiB at 4 bytes each: 16384 x 16384 passes and 16385 x 16384 fails.
    // Widening to 64 bits keeps the product from overflowing.
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > (std::int64_t(1) << 28)) return 0;
    if (take_fault(d, "createCompatibleBitmap", "", {})) return 0;
    GdiObject bitmap;
    bitmap.kind = GdiObject::Kind::bitmap;
    bitmap.width = width;
    bitmap.height = height;
    // The pixels start as zeroed 4-byte values with row 0 at the top, and stretch_blt and
    // get_di_bits both rely on that layout.
    bitmap.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    return add_object(w, std::move(bitmap));
}

Hgdiobj select_object(Hdc dc, Hgdiobj object) {
    auto lock = lock_world();
    Desk& d = desk();
    World& w = world();
    // Fonts and brushes for painting: into a memory or a paint device context.
    if (GdiObject* font = find_object(w, object, GdiObject::Kind::font); font || object == stock_font) {
        GdiObject* target = find_object(w, dc, GdiObject::Kind::memory_dc);
        if (!target) target = find_object(w, dc, GdiObject::Kind::paint_dc);
        if (!target) return 0;
        // The device context stores 0 for the stock font, so the previous value maps 0 back to
        // stock_font.
        const Hgdiobj previous = target->font == 0 ? stock_font : target->font;
        target->font = object == stock_font ? 0 : object;
        return previous;
    }
    const bool is_brush = find_object(w, object, GdiObject::Kind::brush) || object == stock_brush ||
                          object == stock_null_brush;
    const bool is_pen = find_object(w, object, GdiObject::Kind::pen) || object == stock_pen;
    if (is_brush || is_pen) {
        GdiObject* target = find_object(w, dc, GdiObject::Kind::memory_dc);
        if (!target) target = find_object(w, dc, GdiObject::Kind::paint_dc);
        // Brushes and pens go only into memory or paint device contexts. Another existing device
        // context answers stock_brush for a brush and 0 for a pen, and stores nothing.
        if (!target) return w.objects.gdi.contains(dc) && is_brush ? stock_brush : 0;
        Hgdiobj& slot = is_brush ? target->brush : target->pen;
        const Hgdiobj previous = slot == 0 ? (is_brush ? stock_brush : stock_pen) : slot;
        // stock_brush and stock_pen are stored as 0, while stock_null_brush is stored and later
        // handed back as its own handle.
        slot = (object == stock_brush || object == stock_pen) ? 0 : object;
        return previous;
    }
    // Anything that is not a font, brush or pen is treated as a bitmap, which only a memory device
    // context holds; a device context handle or an unknown handle ends here with 0.
    GdiObject* memory = find_object(w, dc, GdiObject::Kind::memory_dc);
    if (!memory) return 0;
    GdiObject* bitmap = find_object(w, object, GdiObject::Kind::bitmap);
    // A bitmap selected into another device context is refused; one already in this device context
    // may be selected again.
    if (object != stock_bitmap && (!bitmap || (bitmap->selectedInto != 0 && bitmap->selectedInto != dc))) return 0;
    if (take_fault(d, "selectObject", "", {})) return 0;
    const Hgdiobj previous = memory->selected;
    // The old bitmap is cleared before the new one is marked, so selecting again the bitmap
    // already held leaves it marked as selected into this device context.
    if (GdiObject* old = find_object(w, previous, GdiObject::Kind::bitmap)) old->selectedInto = 0;
    memory->selected = object;
    if (bitmap) bitmap->selectedInto = dc;
    return previous;
}

bool delete_object(Hgdiobj object) {
    auto lock = lock_world();
    World& w = world();
    // A brush or pen is refused while any object holds it in either its brush or its pen slot.
    // Stock objects and unknown handles fall through to the bitmap check and return false.
    if (find_object(w, object, GdiObject::Kind::brush) || find_object(w, object, GdiObject::Kind::pen)) {
        for (const auto& [handle, o] : w.objects.gdi)
            if (o.brush == object || o.pen == object) return false;
        w.objects.gdi.erase(object);
        return true;
    }
    if (find_object(w, object, GdiObject::Kind::font)) {
        for (const auto& [handle, o] : w.objects.gdi)
            if (o.font == object) return false;
        w.objects.gdi.erase(object);
        return true;
    }
    GdiObject* bitmap = find_object(w, object, GdiObject::Kind::bitmap);
    // A bitmap is deleted only once no memory device context holds it.
    if (!bitmap || bitmap->selectedInto != 0) return false;
    w.objects.gdi.erase(object);
    return true;
}

std::int32_t set_stretch_blt_mode(Hdc dc, std::int32_t mode) {
    auto lock = lock_world();
    Desk& d = desk();
    GdiObject* memory = find_object(world(), dc, GdiObject::Kind::memory_dc);
    // On success the call returns the previous mode, and on any failure it returns 0. Only
    // halftone changes how stretch_blt samples.
    if (!memory || mode < blackonwhite || mode > halftone) return 0;
    if (take_fault(d, "setStretchBltMode", "", {})) return 0;
    return std::exchange(memory->stretchMode, mode);
}

bool stretch_blt(Hdc dest, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, Hdc src,
                 std::int32_t src_x, std::int32_t src_y, std::int32_t src_width, std::int32_t src_height,
                 std::uint32_t rop) {
    // A capture does not stop the program's other calls while it scales: what it reads of the screen and
    // the target is taken under the world's lock, the pixels are computed without it, and stored under
    // it again, if the device context still holds that bitmap.
    std::vector<Patch> picture;
    Hbitmap target = 0;
    std::int32_t target_width = 0, target_height = 0;
    bool average = false;
    {
        auto lock = lock_world();
        Desk& d = desk();
        World& w = world();
        GdiObject* memory = find_object(w, dest, GdiObject::Kind::memory_dc);
        // The destination must be a memory device context and the source a screen device context.
        if (!memory || !find_object(w, src, GdiObject::Kind::screen_dc)) return false;
        // Only copies are modelled; mirroring by negative sizes is not.
        if ((rop & ~captureblt) != srccopy || width <= 0 || height <= 0 || src_width <= 0 || src_height <= 0)
            return false;
        if (take_fault(d, "stretchBlt", "", {})) return false;
        GdiObject* bitmap = find_object(w, memory->selected, GdiObject::Kind::bitmap);
        if (!bitmap) return true;  // the stock bitmap takes nothing
        // The picture is copied out, so the scaling below reads no desk state once the lock is
        // dropped.
        picture = screen_picture(d);
        average = memory->stretchMode == halftone;
        target = memory->selected;
        target_width = bitmap->width;
        target_height = bitmap->height;
    }
    // The target rectangle is clipped to the bitmap: x -10 with width 100 into a 50-wide bitmap
    // gives columns 0 to 49. A rectangle lying wholly outside succeeds with nothing written.
    const std::int32_t left = std::max(x, 0), right = std::min(x + width, target_width);
    const std::int32_t top = std::max(y, 0), bottom = std::min(y + height, target_height);
    if (left >= right || top >= bottom) return true;
    const std::size_t row_pixels = std::size_t(right - left);
    // The scratch buffer covers only the clipped rectangle, in the bitmap's 4-byte pixel layout.
    std::vector<std::uint8_t> pixels(row_pixels * std::size_t(bottom - top) * 4);
    for (std::int32_t ty = top; ty < bottom; ++ty) {
        // Target row ty maps to source rows [y0, y1), scaled by src_height/height. y1 is at least
        // y0 + 1, so even an enlarged row samples something.
        const std::int64_t y0 = src_y + std::int64_t(ty - y) * src_height / height;
        const std::int64_t y1 = std::max(y0 + 1, src_y + std::int64_t(ty - y + 1) * src_height / height);
        for (std::int32_t tx = left; tx < right; ++tx) {
            // With 1920 source columns scaled into 480, tx - x = 1 gives the cell [4, 8). With 100
            // scaled into 400 it gives [0, 1), so four target columns share one source column.
            const std::int64_t x0 = src_x + std::int64_t(tx - x) * src_width / width;
            const std::int64_t x1 = std::max(x0 + 1, src_x + std::int64_t(tx - x + 1) * src_width / width);
            std::uint64_t sum[3] = {0, 0, 0};
            std::uint64_t n = 0;
            if (average) {
                // At most 8 x 8 samples spread over the source cell.
                const std::int64_t sx = std::max<std::int64_t>(1, (x1 - x0) / 8);
                const std::int64_t sy = std::max<std::int64_t>(1, (y1 - y0) / 8);
                for (std::int64_t py = y0; py < y1; py += sy)
                    for (std::int64_t px = x0; px < x1; px += sx) {
                        const std::uint32_t rgb = colour_at(picture, px, py);
                        sum[0] += (rgb >> 16) & 0xFF, sum[1] += (rgb >> 8) & 0xFF, sum[2] += rgb & 0xFF;
                        ++n;
                    }
            } else {
                // Without halftone, one sample is taken at the cell's centre: the cell [4, 8)
                // reads column 6.
                const std::uint32_t rgb = colour_at(picture, (x0 + x1) / 2, (y0 + y1) / 2);
                sum[0] = (rgb >> 16) & 0xFF, sum[1] = (rgb >> 8) & 0xFF, sum[2] = rgb & 0xFF;
                n = 1;
            }
            std::uint8_t* px = &pixels[(std::size_t(ty - top) * row_pixels + std::size_t(tx - left)) * 4];
            // Bytes are stored as blue, green, red and then zero. (sum + n/2)/n rounds to the
            // nearest value, so samples 10, 11 and 11 give (32 + 1)/3 = 11; every cell is
            // non-empty, so n is at least 1.
            px[0] = static_cast<std::uint8_t>((sum[2] + n / 2) / n);
            px[1] = static_cast<std::uint8_t>((sum[1] + n / 2) / n);
            px[2] = static_cast<std::uint8_t>((sum[0] + n / 2) / n);
            px[3] = 0;
        }
    }
    auto lock = lock_world();
    // The device context deleted or its bitmap changed meanwhile: the copy has nowhere to go. The size
    // is checked too, as a reset world gives its handles again.
    World& w = world();
    GdiObject* memory = find_object(w, dest, GdiObject::Kind::memory_dc);
    GdiObject* bitmap = find_object(w, target, GdiObject::Kind::bitmap);
    if (!memory || memory->selected != target || !bitmap || bitmap->width != target_width ||
        bitmap->height != target_height)
        return false;
    // Each clipped row is copied into the bitmap starting at column left, and the columns outside
    // the rectangle keep their pixels.
    for (std::int32_t ty = top; ty < bottom; ++ty)
        std::memcpy(&bitmap->pixels[(std::size_t(ty) * std::size_t(target_width) + std::size_t(left)) * 4],
                    &pixels[std::size_t(ty - top) * row_pixels * 4], row_pixels * 4);
    return true;
}

std::int32_t get_di_bits(Hdc dc, Hbitmap bitmap, std::uint32_t start, std::uint32_t lines, std::uint8_t* bits,
                         BitmapInfoHeader& header, std::uint32_t usage) {
    auto lock = lock_world();
    Desk& d = desk();
    World& w = world();
    GdiObject* b = find_object(w, bitmap, GdiObject::Kind::bitmap);
    // Any existing object serves as the device context. The bitmap must not be selected into one.
    if (!world().objects.gdi.contains(dc) || !b || b->selectedInto != 0) return 0;
    // Of biHeight only the sign is read, and the header is never written back.
    if (header.biSize != 40 || header.biBitCount != 32 || header.biCompression != bi_rgb || usage != dib_rgb_colors ||
        header.biWidth != b->width || !bits)
        return 0;
    if (take_fault(d, "getDIBits", "", {})) return 0;
    const bool top_down = header.biHeight < 0;
    const std::uint32_t rows = static_cast<std::uint32_t>(b->height);
    if (start >= rows) return 0;
    const std::uint32_t n = std::min(lines, rows - start);
    const std::size_t row_bytes = std::size_t(b->width) * 4;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Scan line `start + i` counts from the top for a top-down request, from the bottom otherwise.
        const std::uint32_t line = start + i;
        const std::uint32_t source_row = top_down ? line : rows - 1 - line;
        std::memcpy(bits + std::size_t(i) * row_bytes, b->pixels.data() + std::size_t(source_row) * row_bytes,
                    row_bytes);
    }
    return static_cast<std::int32_t>(n);
}

}  // namespace corvane::platform
