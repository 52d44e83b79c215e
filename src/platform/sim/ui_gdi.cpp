// GDI and popup menus of this program's windows in the simulated build. Painting is recorded as draw
// operations: what a memory image holds is moved to its place when it is copied to the window, and the
// window keeps the operations of its last completed paint.
#include "platform/gdi.h"

#include <algorithm>
#include <functional>

#include "platform/menus.h"
#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/ui_state.h"
#include "platform/sim/process_objects.h"
#include "platform/sim/world.h"

namespace corvane::platform {

using namespace sim;

namespace {

GdiObject* gdi_of(World& w, std::uint64_t handle) {
    auto it = w.objects.gdi.find(handle);
    return it == w.objects.gdi.end() ? nullptr : &it->second;
}

// Only memory and paint device contexts take drawing. A brush, pen, font, bitmap or unknown handle
// passed as the hdc makes every drawing call below return false.
GdiObject* drawing_dc(World& w, Hdc hdc) {
    GdiObject* dc = gdi_of(w, hdc);
    return dc && (dc->kind == GdiObject::Kind::memory_dc || dc->kind == GdiObject::Kind::paint_dc) ? dc : nullptr;
}

// Where a device context's drawing goes: the window's paint, or the bitmap selected into a memory
// device context (nowhere with the stock bitmap).
std::vector<DrawOp>* target_of(World& w, GdiObject& dc) {
    // A paint device context records into its own list, which end_paint later moves to the window.
    if (dc.kind == GdiObject::Kind::paint_dc) return &dc.ops;
    // A memory device context records into its selected bitmap. When that handle is not a bitmap,
    // the result is null, and callers drop the operation but still report success.
    GdiObject* b = gdi_of(w, dc.selected);
    return b && b->kind == GdiObject::Kind::bitmap ? &b->ops : nullptr;
}

Hgdiobj add_gdi(World& w, GdiObject object) {
    // Handles come from a counter that only goes up, so erasing an object never lets its number
    // name a later object while the counter does not wrap.
    const Hgdiobj handle = w.objects.nextGdi++;
    w.objects.gdi.emplace(handle, std::move(object));
    return handle;
}

}  // namespace

// Both tables must know the window: the desk (any program's window) and the UI table (this
// program's). The world lock is taken first and the UI mutex inside it.
Hdc begin_paint(Hwnd window, PaintStruct& paint) {
    Hdc hdc = 0;
    {
        auto lock = lock_world();
        const DeskWindow* w = find_window(desk(), window);
        if (!w) return 0;
        Ui& u = ui();
        std::lock_guard lock_ui(u.m);
        auto it = u.windows.find(window);
        if (it == u.windows.end()) return 0;
        // The window stops waiting for a paint as soon as the paint begins, not when it ends.
        it->second.invalid = false;
        GdiObject dc;
        dc.kind = GdiObject::Kind::paint_dc;
        dc.window = window;
        hdc = add_gdi(world(), std::move(dc));
        // The paint area is always the whole window from the origin: a 200 by 100 window gets {0,
        // 0, 200, 100}.
        paint = PaintStruct{hdc, true, RectL{0, 0, w->width, w->height}};
    }
    return hdc;
}

// Fails unless the handle is still a paint device context begun for this same window. The device
// context is erased here, so using its handle afterwards fails in drawing_dc.
bool end_paint(Hwnd window, const PaintStruct& paint) {
    std::vector<DrawOp> ops;
    {
        auto lock = lock_world();
        GdiObject* dc = gdi_of(world(), paint.hdc);
        if (!dc || dc->kind != GdiObject::Kind::paint_dc || dc->window != window) return false;
        ops = std::move(dc->ops);
        world().objects.gdi.erase(paint.hdc);
    }
    Ui& u = ui();
    std::lock_guard lock(u.m);
    // The stored paint is replaced whole; a paint that drew nothing still replaces the previous
    // one with an empty list.
    u.paints[window] = std::move(ops);
    ++u.paintCounts[window];
    return true;
}

Hgdiobj create_solid_brush(ColorRef colour) {
    auto lock = lock_world();
    GdiObject brush;
    brush.kind = GdiObject::Kind::brush;
    brush.colour = colour;
    return add_gdi(world(), std::move(brush));
}

Hgdiobj create_font_indirect(const LogFont& font) {
    auto lock = lock_world();
    GdiObject f;
    f.kind = GdiObject::Kind::font;
    f.logFont = font;
    return add_gdi(world(), std::move(f));
}

bool fill_rect(Hdc hdc, const RectL& rect, Hgdiobj brush) {
    auto lock = lock_world();
    World& w = world();
    GdiObject* dc = drawing_dc(w, hdc);
    GdiObject* b = gdi_of(w, brush);
    if (!dc || !b || b->kind != GdiObject::Kind::brush) return false;
    if (auto* ops = target_of(w, *dc)) ops->push_back(DrawOp{"fill", rect, b->colour, {}, 0, 0, {}, 0, 0, 0, false, 0, {}});
    return true;
}

Hgdiobj create_pen(int style, int width, ColorRef colour) {
    // Only solid pens are made; any other style gives handle 0.
    if (style != ps_solid) return 0;
    auto lock = lock_world();
    GdiObject pen;
    pen.kind = GdiObject::Kind::pen;
    pen.colour = colour;
    // A width of 0 or less is recorded as 1.
    pen.penWidth = std::max(width, 1);
    return add_gdi(world(), std::move(pen));
}

Hgdiobj get_stock_object(int index) {
    // Only the null brush index is known; every other index gives 0.
    return index == null_brush ? stock_null_brush : 0;
}

namespace {

// A shape with the device context's pen and brush, as the paint records it.
DrawOp shape_op(World& w, const GdiObject& dc, std::string op) {
    DrawOp d;
    d.op = std::move(op);
    d.pen = 0;  // the stock black pen
    d.penWidth = 1;
    if (GdiObject* pen = gdi_of(w, dc.pen); pen && pen->kind == GdiObject::Kind::pen) {
        d.pen = pen->colour;
        d.penWidth = pen->penWidth;
    }
    // Filling depends only on whether the stock null brush is selected. Any other selection fills,
    // with white when the handle is not a brush.
    d.filled = dc.brush != stock_null_brush;
    d.colour = 0xFFFFFF;  // the stock white brush
    if (GdiObject* brush = gdi_of(w, dc.brush); brush && brush->kind == GdiObject::Kind::brush) d.colour = brush->colour;
    // An unfilled shape keeps colour 0, which op_value then leaves out of the JSON.
    if (!d.filled) d.colour = 0;
    return d;
}

// Reads the pen and brush first, then lets fill_in set the geometry and change the device context.
// fill_in runs even when the drawing goes nowhere, so line_to on a memory DC without a bitmap
// still moves the pen.
bool add_shape(Hdc hdc, const std::function<void(DrawOp&, GdiObject&)>& fill_in, std::string op) {
    auto lock = lock_world();
    World& w = world();
    GdiObject* dc = drawing_dc(w, hdc);
    if (!dc) return false;
    DrawOp d = shape_op(w, *dc, std::move(op));
    fill_in(d, *dc);
    if (auto* ops = target_of(w, *dc)) ops->push_back(std::move(d));
    return true;
}

}  // namespace

bool rectangle(Hdc hdc, int left, int top, int right, int bottom) {
    return add_shape(hdc, [&](DrawOp& d, GdiObject&) { d.rect = RectL{left, top, right, bottom}; }, "rectangle");
}

bool round_rect(Hdc hdc, int left, int top, int right, int bottom, int width, int height) {
    return add_shape(
        hdc,
        [&](DrawOp& d, GdiObject&) {
            d.rect = RectL{left, top, right, bottom};
            // Both branches yield the smaller value: 8 and 12 give a corner of 8.
            d.corner = width == height ? width : std::min(width, height);
        },
        "roundrect");
}

bool polygon(Hdc hdc, const PointL* points, int count) {
    // A null list or fewer than two points fails and records nothing.
    if (!points || count < 2) return false;
    return add_shape(
        hdc,
        [&](DrawOp& d, GdiObject&) {
            d.points.assign(points, points + count);
            // The rect is the bounding box of the points: (5,2), (1,7) and (3,3) give {1, 2, 5,
            // 7}.
            RectL box{points[0].x, points[0].y, points[0].x, points[0].y};
            for (int i = 1; i < count; ++i) {
                box.left = std::min(box.left, points[i].x);
                box.top = std::min(box.top, points[i].y);
                box.right = std::max(box.right, points[i].x);
                box.bottom = std::max(box.bottom, points[i].y);
            }
            d.rect = box;
        },
        "polygon");
}

// Only moves the current position; nothing is recorded. The old position goes to `previous` when
// that pointer is given.
bool move_to_ex(Hdc hdc, int x, int y, PointL* previous) {
    auto lock = lock_world();
    GdiObject* dc = drawing_dc(world(), hdc);
    if (!dc) return false;
    if (previous) *previous = dc->penAt;
    dc->penAt = PointL{x, y};
    return true;
}

bool line_to(Hdc hdc, int x, int y) {
    return add_shape(
        hdc,
        [&](DrawOp& d, GdiObject& dc) {
            // The rect holds the start and end points, not a normalised box. A line from (10,5) to
            // (2,8) gives {10, 5, 2, 8}. A line is never filled, whatever brush is selected.
            d.rect = RectL{dc.penAt.x, dc.penAt.y, x, y};
            d.filled = false;
            d.colour = 0;
            dc.penAt = PointL{x, y};
        },
        "line");
}

int set_bk_mode(Hdc hdc, int mode) {
    auto lock = lock_world();
    GdiObject* dc = drawing_dc(world(), hdc);
    if (!dc) return 0;
    // Gives the previous mode, or 0 for a bad device context.
    return std::exchange(dc->bkMode, mode);
}

ColorRef set_text_color(Hdc hdc, ColorRef colour) {
    auto lock = lock_world();
    GdiObject* dc = drawing_dc(world(), hdc);
    if (!dc) return 0xFFFFFFFF;  // CLR_INVALID
    return std::exchange(dc->textColour, colour);
}

// Records the text without measuring or wrapping it. The return value is a line height: 16 by
// default, or the absolute lfHeight of a selected font when that is nonzero (-12 gives 12).
int draw_text(Hdc hdc, std::string_view text, const RectL& rect, std::uint32_t format) {
    auto lock = lock_world();
    World& w = world();
    GdiObject* dc = drawing_dc(w, hdc);
    if (!dc) return 0;
    DrawOp op{"text", rect, dc->textColour, std::string(text), format, 0, {}, 0, 0, 0, false, 0, {}};
    std::int32_t height = 16;
    if (GdiObject* f = gdi_of(w, dc->font); f && f->kind == GdiObject::Kind::font) {
        op.font = f->logFont.lfFaceName;
        op.fontHeight = f->logFont.lfHeight;
        if (f->logFont.lfHeight != 0) height = std::abs(f->logFont.lfHeight);
    }
    if (auto* ops = target_of(w, *dc)) ops->push_back(std::move(op));
    return height;
}

bool draw_icon_ex(Hdc hdc, int x, int y, Hicon icon, int width, int height, std::uint32_t) {
    auto lock = lock_world();
    World& w = world();
    GdiObject* dc = drawing_dc(w, hdc);
    // Icon 0 fails. The flags are ignored, and the size is recorded as given.
    if (!dc || icon == 0) return false;
    if (auto* ops = target_of(w, *dc))
        ops->push_back(DrawOp{"icon", RectL{x, y, x + width, y + height}, 0, {}, 0, icon, {}, 0, 0, 0, false, 0, {}});
    return true;
}

// Width, height and raster operation are ignored; every recorded operation of the source is
// copied, not clipped. Each rect moves by (x - source_x, y - source_y): drawing to x 10 from
// source_x 4 shifts every rect right by 6.
bool bit_blt(Hdc dest, int x, int y, int, int, Hdc source, int source_x, int source_y, std::uint32_t) {
    auto lock = lock_world();
    World& w = world();
    GdiObject* d = drawing_dc(w, dest);
    GdiObject* s = drawing_dc(w, source);
    if (!d || !s) return false;
    std::vector<DrawOp>* from = target_of(w, *s);
    std::vector<DrawOp>* to = target_of(w, *d);
    // Still succeeds when either side records nowhere, e.g. a memory DC with no bitmap selected.
    if (!from || !to) return true;
    const int dx = x - source_x, dy = y - source_y;
    // A copy is taken, so the source keeps its operations and can be copied again.
    std::vector<DrawOp> moved = *from;
    for (DrawOp& op : moved) {
        op.rect = RectL{op.rect.left + dx, op.rect.top + dy, op.rect.right + dx, op.rect.bottom + dy};
        to->push_back(std::move(op));
    }
    return true;
}

// ---- menus ----------------------------------------------------------------------------------------

Hmenu create_popup_menu() {
    {
        auto lock = lock_world();
        // An injected fault for this call sets the last error and creates no menu.
        if (auto code = take_fault(desk(), "createPopupMenu", "", {})) {
            set_last_error(static_cast<std::uint32_t>(*code));
            return 0;
        }
    }
    Ui& u = ui();
    std::lock_guard lock(u.m);
    Hmenu h = ++u.nextHandle;
    u.menus[h] = UiMenu{};
    return h;
}

bool append_menu(Hmenu menu, std::uint32_t flags, std::uint64_t id, std::string_view text) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    auto it = u.menus.find(menu);
    if (it == u.menus.end()) return false;
    // A popup item's id is the submenu's handle, which must already exist.
    if ((flags & mf_popup) && !u.menus.contains(id)) return false;
    it->second.items.push_back(UiMenu::Item{flags, id, std::string(text)});
    return true;
}

namespace {

// The menu is erased before its submenus are visited. A submenu reached twice, or one that leads
// back to a parent, is then simply not found and the recursion stops.
void destroy_menu_locked(Ui& u, Hmenu menu) {
    auto it = u.menus.find(menu);
    if (it == u.menus.end()) return;
    UiMenu m = std::move(it->second);
    u.menus.erase(it);
    for (const auto& item : m.items)
        if (item.flags & mf_popup) destroy_menu_locked(u, item.id);
}

std::vector<MenuItemView> view_of(Ui& u, Hmenu menu) {
    std::vector<MenuItemView> out;
    auto it = u.menus.find(menu);
    if (it == u.menus.end()) return out;
    for (const auto& item : it->second.items) {
        // Popup items report id 0 and carry the submenu's items in place of the handle.
        MenuItemView v{item.flags, item.flags & mf_popup ? 0 : item.id, item.text, {}};
        if (item.flags & mf_popup) v.submenu = view_of(u, item.id);
        out.push_back(std::move(v));
    }
    return out;
}

// A separator or greyed item is never chosen. A greyed popup hides its whole submenu, even enabled
// items deep inside it.
bool can_choose(const std::vector<MenuItemView>& items, std::uint32_t command) {
    for (const MenuItemView& item : items) {
        if (item.flags & mf_popup) {
            if (!(item.flags & mf_grayed) && can_choose(item.submenu, command)) return true;
        } else if (!(item.flags & (mf_separator | mf_grayed)) && item.id == command) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool destroy_menu(Hmenu menu) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    if (!u.menus.contains(menu)) return false;
    destroy_menu_locked(u, menu);
    return true;
}

std::uint32_t track_popup_menu(Hmenu menu, std::uint32_t flags, int x, int y, Hwnd owner) {
    {
        auto lock = lock_world();
        if (auto code = take_fault(desk(), "trackPopupMenu", "", {})) {
            set_last_error(static_cast<std::uint32_t>(*code));
            return 0;
        }
    }
    Ui& u = ui();
    std::lock_guard lock(u.m);
    // An unknown menu returns 0 without taking a queued answer or being recorded as shown.
    if (!u.menus.contains(menu)) return 0;
    ShownMenu shown{owner, PointL{x, y}, flags, view_of(u, menu)};
    std::uint32_t answer = 0;
    // Each shown menu takes one queued answer in order; with the queue empty it is dismissed.
    if (!u.menuAnswers.empty()) {
        answer = u.menuAnswers.front();
        u.menuAnswers.pop_front();
    }
    if (answer != 0 && !can_choose(shown.items, answer)) answer = 0;
    u.shown.push_back(std::move(shown));
    // With tpm_returncmd the command id is returned; otherwise only 1 for a choice and 0 for none.
    return (flags & tpm_returncmd) ? answer : (answer != 0 ? 1 : 0);
}

namespace sim {

std::optional<std::vector<DrawOp>> last_paint(Hwnd window) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    auto it = u.paints.find(window);
    if (it == u.paints.end()) return std::nullopt;
    // Returns a copy, so later paints do not change what the caller holds.
    return it->second;
}

std::uint64_t paint_count(Hwnd window) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    auto it = u.paintCounts.find(window);
    return it == u.paintCounts.end() ? 0 : it->second;
}

void queue_menu_answer(std::uint32_t command) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    u.menuAnswers.push_back(command);
}

std::vector<ShownMenu> take_shown_menus() {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    // The list is emptied in the same step under the lock, so each shown menu is handed out once.
    return std::exchange(u.shown, {});
}

}  // namespace sim

}  // namespace corvane::platform
