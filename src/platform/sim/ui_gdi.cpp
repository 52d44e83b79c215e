// GDI and popup menus of this program's windows in the simulated build. Painting is recorded as draw
// operations: what a memory image holds is moved to its place when it is copied to the window, and the
// window keeps the operations of its last completed paint.
#include "platform/gdi.h"

#include <algorithm>

#include "platform/menus.h"
#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/ui_state.h"
#include "platform/sim/world.h"

namespace corvane::platform {

using namespace sim;

namespace {

// Stock objects a DC holds before anything is selected into it.
constexpr Hgdiobj stock_bitmap = 0xF001;
constexpr Hgdiobj stock_font = 0xF002;
constexpr Hgdiobj stock_brush = 0xF003;

UiDc* dc_of(Ui& u, Hdc hdc) {
    auto it = u.dcs.find(hdc);
    return it == u.dcs.end() ? nullptr : &it->second;
}

UiObject* object_of(Ui& u, Hgdiobj h) {
    auto it = u.objects.find(h);
    return it == u.objects.end() ? nullptr : &it->second;
}

// Where a DC's drawing goes: the window's paint, or the bitmap selected into a memory DC (nowhere
// without one).
std::vector<DrawOp>* target_of(Ui& u, UiDc& dc) {
    if (dc.window != 0) return &dc.ops;
    UiObject* b = object_of(u, dc.bitmap);
    return b ? &b->ops : nullptr;
}

Hgdiobj new_handle(Ui& u) {
    return ++u.nextHandle;
}

}  // namespace

Hdc begin_paint(Hwnd window, PaintStruct& paint) {
    RectL client;
    {
        auto lock = lock_world();
        const DeskWindow* w = find_window(desk(), window);
        if (!w) return 0;
        client = RectL{0, 0, w->width, w->height};
    }
    Ui& u = ui();
    std::lock_guard lock(u.m);
    auto it = u.windows.find(window);
    if (it == u.windows.end()) return 0;
    it->second.invalid = false;
    Hdc hdc = new_handle(u);
    u.dcs[hdc] = UiDc{window, 0, 0, 0, 2, {}};
    paint = PaintStruct{hdc, true, client};
    return hdc;
}

bool end_paint(Hwnd window, const PaintStruct& paint) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiDc* dc = dc_of(u, paint.hdc);
    if (!dc || dc->window != window) return false;
    u.paints[window] = std::move(dc->ops);
    ++u.paintCounts[window];
    u.dcs.erase(paint.hdc);
    return true;
}

Hdc create_compatible_dc(Hdc hdc) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    if (hdc != 0 && !dc_of(u, hdc)) return 0;
    Hdc mem = new_handle(u);
    u.dcs[mem] = UiDc{};
    return mem;
}

Hgdiobj create_compatible_bitmap(Hdc hdc, int width, int height) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    if (!dc_of(u, hdc) || width < 0 || height < 0) return 0;
    Hgdiobj h = new_handle(u);
    u.objects[h] = UiObject{UiObject::Kind::bitmap, 0, {}, {}};
    return h;
}

Hgdiobj select_object(Hdc hdc, Hgdiobj object) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiDc* dc = dc_of(u, hdc);
    if (!dc) return 0;
    auto swap = [](Hgdiobj& slot, Hgdiobj next, Hgdiobj stock) {
        Hgdiobj before = slot == 0 ? stock : slot;
        slot = next == stock ? 0 : next;
        return before;
    };
    if (object == stock_bitmap) return swap(dc->bitmap, object, stock_bitmap);
    if (object == stock_font) return swap(dc->font, object, stock_font);
    if (object == stock_brush) return stock_brush;
    UiObject* o = object_of(u, object);
    if (!o) return 0;
    switch (o->kind) {
        case UiObject::Kind::bitmap:
            return swap(dc->bitmap, object, stock_bitmap);
        case UiObject::Kind::font:
            return swap(dc->font, object, stock_font);
        case UiObject::Kind::brush:
            return stock_brush;
    }
    return 0;
}

bool delete_object(Hgdiobj object) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    return u.objects.erase(object) > 0;
}

bool delete_dc(Hdc hdc) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiDc* dc = dc_of(u, hdc);
    if (!dc || dc->window != 0) return false;
    u.dcs.erase(hdc);
    return true;
}

Hgdiobj create_solid_brush(ColorRef colour) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    Hgdiobj h = new_handle(u);
    u.objects[h] = UiObject{UiObject::Kind::brush, colour, {}, {}};
    return h;
}

Hgdiobj create_font_indirect(const LogFont& font) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    Hgdiobj h = new_handle(u);
    u.objects[h] = UiObject{UiObject::Kind::font, 0, font, {}};
    return h;
}

bool fill_rect(Hdc hdc, const RectL& rect, Hgdiobj brush) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiDc* dc = dc_of(u, hdc);
    UiObject* b = object_of(u, brush);
    if (!dc || !b || b->kind != UiObject::Kind::brush) return false;
    if (auto* ops = target_of(u, *dc)) ops->push_back(DrawOp{"fill", rect, b->colour, {}, 0, 0, {}, 0});
    return true;
}

int set_bk_mode(Hdc hdc, int mode) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiDc* dc = dc_of(u, hdc);
    if (!dc) return 0;
    return std::exchange(dc->bkMode, mode);
}

ColorRef set_text_color(Hdc hdc, ColorRef colour) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiDc* dc = dc_of(u, hdc);
    if (!dc) return 0xFFFFFFFF;  // CLR_INVALID
    return std::exchange(dc->text, colour);
}

int draw_text(Hdc hdc, std::string_view text, const RectL& rect, std::uint32_t format) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiDc* dc = dc_of(u, hdc);
    if (!dc) return 0;
    DrawOp op{"text", rect, dc->text, std::string(text), format, 0, {}, 0};
    std::int32_t height = 16;
    if (UiObject* f = object_of(u, dc->font)) {
        op.font = f->font.lfFaceName;
        op.fontHeight = f->font.lfHeight;
        if (f->font.lfHeight != 0) height = std::abs(f->font.lfHeight);
    }
    if (auto* ops = target_of(u, *dc)) ops->push_back(std::move(op));
    return height;
}

bool draw_icon_ex(Hdc hdc, int x, int y, Hicon icon, int width, int height, std::uint32_t) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiDc* dc = dc_of(u, hdc);
    if (!dc || icon == 0) return false;
    if (auto* ops = target_of(u, *dc))
        ops->push_back(DrawOp{"icon", RectL{x, y, x + width, y + height}, 0, {}, 0, icon, {}, 0});
    return true;
}

bool bit_blt(Hdc dest, int x, int y, int, int, Hdc source, int source_x, int source_y, std::uint32_t) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiDc* d = dc_of(u, dest);
    UiDc* s = dc_of(u, source);
    if (!d || !s) return false;
    std::vector<DrawOp>* from = target_of(u, *s);
    std::vector<DrawOp>* to = target_of(u, *d);
    if (!from || !to) return true;
    const int dx = x - source_x, dy = y - source_y;
    for (DrawOp op : *from) {
        op.rect = RectL{op.rect.left + dx, op.rect.top + dy, op.rect.right + dx, op.rect.bottom + dy};
        to->push_back(std::move(op));
    }
    return true;
}

// ---- menus ----------------------------------------------------------------------------------------

Hmenu create_popup_menu() {
    {
        auto lock = lock_world();
        if (auto code = take_fault(desk(), "createPopupMenu", "", {})) {
            set_last_error(static_cast<std::uint32_t>(*code));
            return 0;
        }
    }
    Ui& u = ui();
    std::lock_guard lock(u.m);
    Hmenu h = new_handle(u);
    u.menus[h] = UiMenu{};
    return h;
}

bool append_menu(Hmenu menu, std::uint32_t flags, std::uint64_t id, std::string_view text) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    auto it = u.menus.find(menu);
    if (it == u.menus.end()) return false;
    if ((flags & mf_popup) && !u.menus.contains(id)) return false;
    it->second.items.push_back(UiMenu::Item{flags, id, std::string(text)});
    return true;
}

namespace {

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
        MenuItemView v{item.flags, item.flags & mf_popup ? 0 : item.id, item.text, {}};
        if (item.flags & mf_popup) v.submenu = view_of(u, item.id);
        out.push_back(std::move(v));
    }
    return out;
}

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
    if (!u.menus.contains(menu)) return 0;
    ShownMenu shown{owner, PointL{x, y}, flags, view_of(u, menu)};
    std::uint32_t answer = 0;
    if (!u.menuAnswers.empty()) {
        answer = u.menuAnswers.front();
        u.menuAnswers.pop_front();
    }
    if (answer != 0 && !can_choose(shown.items, answer)) answer = 0;
    u.shown.push_back(std::move(shown));
    return (flags & tpm_returncmd) ? answer : (answer != 0 ? 1 : 0);
}

namespace sim {

std::optional<std::vector<DrawOp>> last_paint(Hwnd window) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    auto it = u.paints.find(window);
    if (it == u.paints.end()) return std::nullopt;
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
    return std::exchange(u.shown, {});
}

}  // namespace sim

}  // namespace corvane::platform
