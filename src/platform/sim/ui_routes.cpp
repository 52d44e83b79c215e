// Control routes of this program's windows: what they painted last, the menus shown, answers for the
// next menus, mouse input and the shell's full-screen notification.
#include <cstdint>
#include <limits>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/sim/control.h"
#include "platform/sim/ui_sim.h"

namespace corvane::platform::sim {

namespace {

json::Value rect_value(const RectL& r) {
    // A rect becomes [left, top, right, bottom].
    return json::Array{json::Value(r.left), json::Value(r.top), json::Value(r.right), json::Value(r.bottom)};
}

// Only the keys that matter for each kind are written. Shapes carry their colour only when filled,
// and only polygons carry points.
json::Value op_value(const DrawOp& op) {
    json::Object o{{"op", op.op}, {"rect", rect_value(op.rect)}};
    if (op.op == "fill" || op.op == "text") o.emplace_back("colour", static_cast<std::int64_t>(op.colour));
    if (op.op == "text") {
        o.emplace_back("text", op.text);
        o.emplace_back("format", static_cast<std::int64_t>(op.format));
        o.emplace_back("font", op.font);
        o.emplace_back("fontHeight", op.fontHeight);
    }
    if (op.op == "icon") o.emplace_back("icon", static_cast<std::int64_t>(op.icon));
    if (op.op == "rectangle" || op.op == "roundrect" || op.op == "polygon" || op.op == "line") {
        o.emplace_back("pen", static_cast<std::int64_t>(op.pen));
        o.emplace_back("penWidth", op.penWidth);
        o.emplace_back("filled", op.filled);
        if (op.filled) o.emplace_back("colour", static_cast<std::int64_t>(op.colour));
        if (op.op == "roundrect") o.emplace_back("corner", op.corner);
        if (op.op == "polygon") {
            json::Array points;
            for (const PointL& p : op.points)
                points.push_back(json::Array{p.x, p.y});
            o.emplace_back("points", std::move(points));
        }
    }
    return o;
}

json::Value items_value(const std::vector<MenuItemView>& items) {
    json::Array a;
    for (const MenuItemView& item : items) {
        json::Object o{{"flags", static_cast<std::int64_t>(item.flags)},
                       {"id", static_cast<std::int64_t>(item.id)},
                       {"text", item.text}};
        // The submenu key is left out when empty, so a popup with an empty submenu differs from a
        // plain item only by its flags.
        if (!item.submenu.empty()) o.emplace_back("submenu", items_value(item.submenu));
        a.push_back(std::move(o));
    }
    return a;
}

ControlResponse bad(std::string text) {
    // Errors are status 400 with a body of {"error": text}.
    return {400, json::to_compact(json::Value(json::Object{{"error", std::move(text)}}))};
}

// Only a JSON integer counts; a float, string, missing key or null pointer gives none.
std::optional<std::int64_t> integer(const json::Value* v) {
    if (!v || v->kind() != json::Kind::integer) return std::nullopt;
    return v->as_i64();
}

}  // namespace

json::Value ui_to_json() {
    json::Array windows;
    for (const OwnWindowView& w : own_windows()) {
        json::Array timers;
        for (std::uint64_t t : w.timers)
            timers.emplace_back(static_cast<std::int64_t>(t));
        json::Array paint;
        // lastPaint is an empty array both before the first paint and after a paint that drew
        // nothing; "paints" tells the two apart.
        if (auto ops = last_paint(w.hwnd))
            for (const DrawOp& op : *ops)
                paint.push_back(op_value(op));
        windows.push_back(json::Object{{"hwnd", w.hwnd},
                                       {"thread", static_cast<std::int64_t>(w.thread)},
                                       {"className", w.className},
                                       {"timers", std::move(timers)},
                                       {"paints", static_cast<std::int64_t>(paint_count(w.hwnd))},
                                       {"lastPaint", std::move(paint)}});
    }
    return json::Object{{"windows", std::move(windows)}};
}

void register_ui_control_routes() {
    register_control_route("GET", "/ui", [](const ControlRequest&) {
        return ControlResponse{200, json::to_compact(ui_to_json())};
    });
    // Despite being a GET, this drains the shown list: a second request sees only menus shown
    // after the first.
    register_control_route("GET", "/ui/menus", [](const ControlRequest&) {
        json::Array menus;
        for (const ShownMenu& m : take_shown_menus())
            menus.push_back(json::Object{{"owner", m.owner},
                                         {"x", m.at.x},
                                         {"y", m.at.y},
                                         {"flags", static_cast<std::int64_t>(m.flags)},
                                         {"items", items_value(m.items)}});
        return ControlResponse{200, json::to_compact(json::Value(json::Object{{"menus", std::move(menus)}}))};
    });
    register_control_route("POST", "/ui/menu-answer", [](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        auto command = doc ? integer(doc->find("command")) : std::nullopt;
        // The id must fit in 32 bits and not be negative; 0 queues a dismissal.
        if (!command || *command < 0 || *command > std::numeric_limits<std::uint32_t>::max())
            return bad("The body must be {\"command\": N} with N a menu command id from 0.");
        queue_menu_answer(static_cast<std::uint32_t>(*command));
        return ControlResponse{200, "{}"};
    });
    register_control_route("POST", "/ui/mouse", [](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        if (!doc || !doc->is_object()) return bad("The body must be a JSON object.");
        auto hwnd = integer(doc->find("hwnd"));
        // A missing or non-integer x or y becomes 0 before the range check. So only hwnd and
        // action are truly required.
        auto x = integer(doc->find("x")).value_or(0);
        auto y = integer(doc->find("y")).value_or(0);
        const json::Value* action = doc->find("action");
        if (!hwnd || !action || !action->is_string() || x < -32768 || x > 32767 || y < -32768 || y > 32767)
            return bad("The body must name \"hwnd\", \"x\", \"y\" (16-bit) and \"action\".");
        const std::string& a = action->as_string();
        // "left" and "right" are whole clicks; "down" and "up" press or release the left button
        // only.
        if (a == "move")
            mouse_move(*hwnd, static_cast<int>(x), static_cast<int>(y));
        else if (a == "left" || a == "right")
            mouse_click(*hwnd, static_cast<int>(x), static_cast<int>(y), a == "right");
        else if (a == "leave")
            mouse_leave(*hwnd);
        else if (a == "down" || a == "up")
            mouse_button(*hwnd, static_cast<int>(x), static_cast<int>(y), a == "down");
        else
            return bad("The action must be \"move\", \"left\", \"right\", \"down\", \"up\" or \"leave\".");
        return ControlResponse{200, "{}"};
    });
    register_control_route("POST", "/ui/drag", [](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        auto hwnd = doc && doc->is_object() ? integer(doc->find("hwnd")) : std::nullopt;
        const json::Value* phase = doc && doc->is_object() ? doc->find("phase") : nullptr;
        if (!hwnd || !phase || !phase->is_string() || (phase->as_string() != "start" && phase->as_string() != "end"))
            return bad("The body must be {\"hwnd\": N, \"phase\": \"start\" or \"end\"}.");
        // The phase was already checked to be "start" or "end". A false result from either call
        // means the window is not on the desk.
        const bool ok = phase->as_string() == "start" ? begin_drag(*hwnd) : end_drag(*hwnd);
        if (!ok) return bad("No window has that handle.");
        return ControlResponse{200, "{}"};
    });
    register_control_route("POST", "/ui/power", [](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        auto code = doc && doc->is_object() ? integer(doc->find("code")) : std::nullopt;
        // Negative codes are refused; there is no upper bound before the cast to Wparam.
        if (!code || *code < 0) return bad("The body must be {\"code\": N} with a WM_POWERBROADCAST code.");
        power_broadcast(static_cast<Wparam>(*code));
        return ControlResponse{200, "{}"};
    });
    register_control_route("POST", "/ui/session", [](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        auto code = doc && doc->is_object() ? integer(doc->find("code")) : std::nullopt;
        if (!code || *code < 0) return bad("The body must be {\"code\": N} with a WM_WTSSESSION_CHANGE code.");
        session_change(static_cast<Wparam>(*code));
        return ControlResponse{200, "{}"};
    });
    register_control_route("POST", "/ui/full-screen", [](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        const json::Value* opening = doc && doc->is_object() ? doc->find("opening") : nullptr;
        // Only a JSON boolean is accepted; 1 or "true" is refused.
        if (!opening || !opening->is_bool()) return bad("The body must be {\"opening\": true or false}.");
        notify_full_screen(opening->as_bool());
        return ControlResponse{200, "{}"};
    });
}

}  // namespace corvane::platform::sim
