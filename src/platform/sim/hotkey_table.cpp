// RegisterHotKey and UnregisterHotKey on the simulated desk, and the session's hotkey table they work on.
#include "platform/sim/hotkey_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "platform/hotkeys.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/os_error.h"
#include "platform/sim/control.h"
#include "platform/sim/world.h"

namespace corvane::platform::sim {
namespace {

using json::Array;
using json::Object;
using json::Value;

// Combinations compare only these four bits, so MOD_NOREPEAT and any unknown bit drop out before a
// match.
constexpr std::uint32_t kAllModifiers = mod_alt | mod_control | mod_shift | mod_win;
constexpr std::uint32_t kInvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE

// The order here sets the order of the words that modifier_words writes.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 4> kModifierWords{
    {{mod_alt, "alt"}, {mod_control, "ctrl"}, {mod_shift, "shift"}, {mod_win, "win"}}};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// For example, MOD_CONTROL|MOD_NOREPEAT reduces to MOD_CONTROL and then matches a held
// MOD_CONTROL.
std::uint32_t combination(std::uint32_t modifiers) { return modifiers & kAllModifiers; }

// Checks both other programs' and this program's combinations. Both lists store modifiers that are
// already reduced, so only the argument needs reducing.
bool taken(const HotkeyTable& t, std::uint32_t modifiers, std::uint32_t vk) {
    modifiers = combination(modifiers);
    for (const HeldHotkey& h : t.held)
        if (h.modifiers == modifiers && h.vk == vk) return true;
    for (const OwnHotkey& o : t.own)
        if (o.modifiers == modifiers && o.vk == vk) return true;
    return false;
}

// The code of the first fault of `op` that matches the combination, counted down.
std::optional<std::uint32_t> take_hotkey_fault(HotkeyTable& t, std::string_view op, std::uint32_t modifiers,
                                               std::uint32_t vk) {
    // Faults are tried in list order, so the first matching entry wins even if a later one is more
    // specific.
    for (auto it = t.faults.begin(); it != t.faults.end(); ++it) {
        if (it->op != op) continue;
        // A fault without modifiers matches any modifiers.
        if (it->modifiers && *it->modifiers != combination(modifiers)) continue;
        if (it->vk != 0 && it->vk != vk) continue;
        const std::uint32_t code = it->code;
        // A fault with times -1 never counts down. With times 2 it answers two calls and is then
        // removed. The code is copied before the erase, so the iterator is not used afterwards.
        if (it->times > 0 && --it->times == 0) t.faults.erase(it);
        return code;
    }
    return std::nullopt;
}

// JSON integers outside 0..0xFFFFFFFF are refused, so the cast cannot wrap; for example, -1 and
// 4294967296 both fail.
Result<std::uint32_t> read_u32(const Value& v, std::string_view what) {
    if (v.kind() != json::Kind::integer || v.as_i64() < 0 ||
        v.as_i64() > 0xFFFFFFFFLL)
        return fail("World part `hotkeys`: `" + std::string(what) + "` must be an unsigned 32-bit integer.");
    return static_cast<std::uint32_t>(v.as_i64());
}

// Any key not in `keys` is an error, so a misspelt key in the world file is refused rather than
// ignored.
Status check_keys(const Value& v, std::string_view what, std::initializer_list<std::string_view> keys) {
    if (!v.is_object()) return fail("World part `hotkeys`: " + std::string(what) + " must be an object.");
    for (const auto& [k, _] : v.as_object())
        if (std::find(keys.begin(), keys.end(), k) == keys.end())
            return fail("World part `hotkeys`: " + std::string(what) + " has the unknown key `" + k + "`.");
    return {};
}

Result<std::uint32_t> read_modifiers(const Value& v) {
    if (!v.is_string()) return fail("World part `hotkeys`: `modifiers` must be a text such as \"ctrl+alt\".");
    auto m = modifiers_from_words(v.as_string());
    if (!m)
        return fail("World part `hotkeys`: `modifiers` names alt, ctrl, shift and win joined by \"+\", not \"" +
                    v.as_string() + "\".");
    return *m;
}

// `modifiers` is optional and stays 0 when absent, `vk` is required, and `program` defaults to
// empty.
Result<HeldHotkey> read_held(const Value& v) {
    if (auto s = check_keys(v, "a held combination", {"modifiers", "vk", "program"}); !s) return fail(s.error());
    HeldHotkey h;
    if (const Value* m = v.find("modifiers")) {
        auto r = read_modifiers(*m);
        if (!r) return fail(r.error());
        h.modifiers = *r;
    }
    const Value* vk = v.find("vk");
    if (!vk) return fail("World part `hotkeys`: a held combination needs its `vk`.");
    auto k = read_u32(*vk, "vk");
    if (!k) return fail(k.error());
    h.vk = *k;
    if (const Value* p = v.find("program")) {
        if (!p->is_string()) return fail("World part `hotkeys`: `program` must be a text.");
        h.program = p->as_string();
    }
    return h;
}

Result<HotkeyFault> read_fault(const Value& v) {
    if (auto s = check_keys(v, "a fault", {"op", "modifiers", "vk", "code", "times"}); !s) return fail(s.error());
    HotkeyFault f;
    const Value* op = v.find("op");
    // Only the two names that register_hot_key and unregister_hot_key pass to take_hotkey_fault
    // are accepted.
    if (!op || !op->is_string() || (op->as_string() != "registerHotKey" && op->as_string() != "unregisterHotKey"))
        return fail("World part `hotkeys`: a fault's `op` is \"registerHotKey\" or \"unregisterHotKey\".");
    f.op = op->as_string();
    if (const Value* m = v.find("modifiers")) {
        auto r = read_modifiers(*m);
        if (!r) return fail(r.error());
        f.modifiers = *r;
    }
    if (const Value* vk = v.find("vk")) {
        auto k = read_u32(*vk, "vk");
        if (!k) return fail(k.error());
        f.vk = *k;
    }
    // Without `code`, the fault keeps HotkeyFault's default code.
    if (const Value* c = v.find("code")) {
        auto k = read_u32(*c, "code");
        if (!k) return fail(k.error());
        f.code = *k;
    }
    if (const Value* t = v.find("times")) {
        // Accepted values are -1, which take_hotkey_fault never counts down, or 1 to 1000000; the
        // bound keeps the cast to int32 in range.
        if (t->kind() != json::Kind::integer || t->as_i64() < -1 ||
            t->as_i64() == 0 || t->as_i64() > 1000000)
            return fail("World part `hotkeys`: a fault's `times` must be -1 or above 0.");
        f.times = static_cast<std::int32_t>(t->as_i64());
    }
    return f;
}

Value combination_json(std::uint32_t modifiers, std::uint32_t vk) {
    // vk is written as an integer and modifiers as words, the same form that read_held and
    // combination_of read back.
    return Value(Object{{"modifiers", Value(modifier_words(modifiers))}, {"vk", Value(std::int64_t{vk})}});
}

// The caller must hold lock_world() while it uses the returned table.
HotkeyTable& table() { return world().hotkeys; }

}  // namespace

// For example, MOD_CONTROL|MOD_ALT gives "alt+ctrl", since the words follow kModifierWords and not
// the caller's order. Bits other than the four are skipped.
std::string modifier_words(std::uint32_t modifiers) {
    std::string out;
    for (const auto& [bit, word] : kModifierWords) {
        if (!(modifiers & bit)) continue;
        if (!out.empty()) out += '+';
        out += word;
    }
    return out;
}

std::optional<std::uint32_t> modifiers_from_words(std::string_view words) {
    std::uint32_t out = 0;
    // An empty text means no modifiers, not an unknown word.
    if (words.empty()) return out;
    std::size_t start = 0;
    // The `<=` makes the loop read the word after the last '+'. For "ctrl+alt" it reads "ctrl"
    // (start 0, end 4), then "alt" (start 5, end 8), and start becomes 9. A trailing "+" yields an
    // empty last word, which is unknown, so the result is none.
    while (start <= words.size()) {
        std::size_t end = words.find('+', start);
        if (end == std::string_view::npos) end = words.size();
        const std::string word = lower(words.substr(start, end - start));
        auto it = std::find_if(kModifierWords.begin(), kModifierWords.end(),
                               [&](const auto& p) { return p.second == word; });
        if (it == kModifierWords.end()) return std::nullopt;
        out |= it->first;
        start = end + 1;
    }
    return out;
}

// Both lists are parsed into locals and assigned only when every entry is valid, so a failing part
// leaves the table unchanged. own, windows and nextWindow are never touched.
Status read_hotkey_part(HotkeyTable& t, const Value& part) {
    if (auto s = check_keys(part, "the part", {"held", "faults"}); !s) return s;
    std::vector<HeldHotkey> held;
    std::vector<HotkeyFault> faults;
    if (const Value* list = part.find("held")) {
        if (!list->is_array()) return fail("World part `hotkeys`: `held` must be a list.");
        for (const Value& v : list->as_array()) {
            auto h = read_held(v);
            if (!h) return fail(h.error());
            held.push_back(std::move(*h));
        }
    }
    if (const Value* list = part.find("faults")) {
        if (!list->is_array()) return fail("World part `hotkeys`: `faults` must be a list.");
        for (const Value& v : list->as_array()) {
            auto f = read_fault(v);
            if (!f) return fail(f.error());
            faults.push_back(std::move(*f));
        }
    }
    t.held = std::move(held);
    t.faults = std::move(faults);
    return {};
}

// Writes held and faults in the form read_hotkey_part accepts. A fault's vk of 0 and its missing
// modifiers are left out, and reading them back gives the same values.
Value hotkey_part_json(const HotkeyTable& t) {
    Array held, faults;
    for (const HeldHotkey& h : t.held) {
        Value v = combination_json(h.modifiers, h.vk);
        v.as_object().emplace_back("program", Value(h.program));
        held.push_back(std::move(v));
    }
    for (const HotkeyFault& f : t.faults) {
        Object o{{"op", Value(f.op)}};
        if (f.modifiers) o.emplace_back("modifiers", Value(modifier_words(*f.modifiers)));
        if (f.vk) o.emplace_back("vk", Value(std::int64_t{f.vk}));
        o.emplace_back("code", Value(std::int64_t{f.code}));
        o.emplace_back("times", Value(std::int64_t{f.times}));
        faults.push_back(Value(std::move(o)));
    }
    return Value(Object{{"held", Value(std::move(held))}, {"faults", Value(std::move(faults))}});
}

// The own registrations are added here, not in hotkey_part_json, because they are run-time state
// that the world file does not hold.
Value hotkey_table_json() {
    auto lock = lock_world();
    const HotkeyTable& t = table();
    Value out = hotkey_part_json(t);
    Array own;
    for (const OwnHotkey& o : t.own) {
        Value v = combination_json(o.modifiers, o.vk);
        v.as_object().emplace_back("id", Value(std::int64_t{o.id}));
        own.push_back(std::move(v));
    }
    out.as_object().emplace_back("own", Value(std::move(own)));
    return out;
}

PressResult press_hotkey(std::uint32_t modifiers, std::uint32_t vk, bool release) {
    // The procedure and message are copied out under the lock, so the procedure can run after the
    // lock is released.
    HotkeyWindowProc proc;
    HotkeyMessage message;
    {
        auto lock = lock_world();
        HotkeyTable& t = table();
        modifiers = combination(modifiers);
        // A combination another program holds wins over this program's registration, and the
        // holder's program text is reported.
        for (const HeldHotkey& h : t.held)
            if (h.modifiers == modifiers && h.vk == vk) return {PressTarget::other, h.program};
        auto own = std::find_if(t.own.begin(), t.own.end(),
                                [&](const OwnHotkey& o) { return o.modifiers == modifiers && o.vk == vk; });
        // With no holder, the default PressResult is returned, with target nobody.
        if (own == t.own.end()) return {};
        auto w = t.windows.find(own->window);
        // If the window is no longer in the table, proc stays empty and no message is sent, but
        // the press still reports program.
        if (w != t.windows.end()) proc = w->second;
        // wParam carries the registration id. lParam packs vk into the high 16 bits and the
        // modifier bits into the low ones: for vk 75 and modifiers m it is (75 << 16) | m =
        // 4915200 + m.
        message = {own->window, release ? wm_hotkey_up : wm_hotkey, static_cast<std::uint64_t>(own->id),
                   static_cast<std::int64_t>((vk << 16) | modifiers)};
    }
    // Delivered outside the world's lock: the window procedure may call the platform again.
    if (proc) proc(message);
    return {PressTarget::program, {}};
}

Status hold_hotkey_as_other(std::uint32_t modifiers, std::uint32_t vk, std::string program) {
    auto lock = lock_world();
    HotkeyTable& t = table();
    // taken checks own registrations too, so another program cannot take a combination this
    // program registered.
    if (taken(t, modifiers, vk)) return fail(os_error(win_error::hotkey_already_registered).message);
    // The combination is stored reduced, so taken and press_hotkey compare like with like.
    t.held.push_back({combination(modifiers), vk, std::move(program)});
    return {};
}

bool free_hotkey_of_other(std::uint32_t modifiers, std::uint32_t vk) {
    auto lock = lock_world();
    auto& held = table().held;
    // Only the first matching held entry is removed; a combination listed twice in the world file
    // keeps its second entry. This program's own registrations are never freed here.
    auto it = std::find_if(held.begin(), held.end(), [&](const HeldHotkey& h) {
        return h.modifiers == combination(modifiers) && h.vk == vk;
    });
    if (it == held.end()) return false;
    held.erase(it);
    return true;
}

namespace {

// Builds {"error": message}, with the message written as a JSON string.
ControlResponse route_error(int status, std::string_view message) {
    std::string body = "{\"error\":";
    json::write_string(body, message);
    body += '}';
    return {status, body};
}

struct Combination {
    std::uint32_t modifiers = 0;
    std::uint32_t vk = 0;
};

// Same rules as a held entry: modifiers are optional and 0 when absent, and vk is required as an
// unsigned 32-bit integer. Unlike in the world file, other keys are allowed.
Result<Combination> combination_of(const Value& doc) {
    if (!doc.is_object()) return fail("The body must be an object with `modifiers` and `vk`.");
    Combination c;
    if (const Value* m = doc.find("modifiers")) {
        auto r = read_modifiers(*m);
        if (!r) return fail(r.error());
        c.modifiers = *r;
    }
    const Value* vk = doc.find("vk");
    if (!vk) return fail("The body needs the virtual key `vk`.");
    auto k = read_u32(*vk, "vk");
    if (!k) return fail(k.error());
    c.vk = *k;
    return c;
}

}  // namespace

void register_hotkey_control_routes() {
    register_control_route("GET", "/hotkeys", [](const ControlRequest&) {
        return ControlResponse{200, json::to_compact(hotkey_table_json())};
    });
    register_control_route("POST", "/hotkeys/press", [](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        if (!doc) return route_error(400, "The body is not valid JSON: " + doc.error());
        auto c = combination_of(*doc);
        if (!c) return route_error(400, c.error());
        bool release = false;
        if (const Value* r = doc->find("release")) {
            if (!r->is_bool()) return route_error(400, "`release` must be true or false.");
            release = r->as_bool();
        }
        PressResult pressed = press_hotkey(c->modifiers, c->vk, release);
        // Indexed by PressTarget, so this order must follow the enum: program, other, nobody.
        static constexpr std::string_view words[] = {"program", "other", "nobody"};
        Object out{{"reached", Value(std::string(words[static_cast<int>(pressed.target)]))}};
        if (pressed.target == PressTarget::other) out.emplace_back("program", Value(pressed.program));
        return ControlResponse{200, json::to_compact(Value(std::move(out)))};
    });
    register_control_route("POST", "/hotkeys/hold", [](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        if (!doc) return route_error(400, "The body is not valid JSON: " + doc.error());
        auto c = combination_of(*doc);
        if (!c) return route_error(400, c.error());
        // Without a text `program`, the holder gets this default path; a `program` that is not a
        // text is ignored rather than refused.
        std::string program = "C:\\Program Files\\Other\\other.exe";
        if (const Value* p = doc->find("program"); p && p->is_string()) program = p->as_string();
        // 409 when anyone, this program included, already holds the combination.
        if (auto s = hold_hotkey_as_other(c->modifiers, c->vk, program); !s) return route_error(409, s.error());
        return ControlResponse{200, json::to_compact(hotkey_table_json())};
    });
    register_control_route("POST", "/hotkeys/free", [](const ControlRequest& req) {
        auto doc = json::parse(req.body);
        if (!doc) return route_error(400, "The body is not valid JSON: " + doc.error());
        auto c = combination_of(*doc);
        if (!c) return route_error(400, c.error());
        if (!free_hotkey_of_other(c->modifiers, c->vk))
            return route_error(404, "No other program holds this combination.");
        return ControlResponse{200, json::to_compact(hotkey_table_json())};
    });
}

}  // namespace corvane::platform::sim

namespace corvane::platform {

using sim::HotkeyTable;
using sim::OwnHotkey;

// Handles count up from nextWindow's starting value and are not reused within a run.
Hwnd create_hotkey_window(HotkeyWindowProc proc) {
    auto lock = sim::lock_world();
    HotkeyTable& t = sim::world().hotkeys;
    const Hwnd window = t.nextWindow++;
    t.windows.emplace(window, std::move(proc));
    return window;
}

void destroy_hotkey_window(Hwnd window) {
    auto lock = sim::lock_world();
    HotkeyTable& t = sim::world().hotkeys;
    t.windows.erase(window);
    // Destroying a window also drops every registration it made, which frees those combinations.
    std::erase_if(t.own, [&](const OwnHotkey& o) { return o.window == window; });
}

WinCall register_hot_key(Hwnd window, int id, std::uint32_t modifiers, std::uint32_t vk) {
    auto lock = sim::lock_world();
    HotkeyTable& t = sim::world().hotkeys;
    // Checks run in this order: unknown window, bad parameters, injected fault, then duplicates.
    // So a fault fires even for a call that would otherwise fail as already registered.
    if (!t.windows.contains(window)) return {false, sim::kInvalidWindowHandle};
    // Only the four modifiers and MOD_NOREPEAT are accepted, and vk must be 1 to 0xFE.
    if ((modifiers & ~(sim::kAllModifiers | mod_norepeat)) != 0 || vk == 0 || vk > 0xFE)
        return {false, win_error::invalid_parameter};
    if (auto code = sim::take_hotkey_fault(t, "registerHotKey", modifiers, vk)) return {false, *code};
    const std::uint32_t combo = sim::combination(modifiers);
    // The same window and id may not be registered twice, even for a different combination.
    for (const OwnHotkey& o : t.own)
        if (o.window == window && o.id == id) return {false, win_error::hotkey_already_registered};
    for (const auto& h : t.held)
        if (h.modifiers == combo && h.vk == vk) return {false, win_error::hotkey_already_registered};
    for (const OwnHotkey& o : t.own)
        if (o.modifiers == combo && o.vk == vk) return {false, win_error::hotkey_already_registered};
    // MOD_NOREPEAT is dropped from the stored combination.
    t.own.push_back({window, id, combo, vk});
    return {};
}

WinCall unregister_hot_key(Hwnd window, int id) {
    auto lock = sim::lock_world();
    HotkeyTable& t = sim::world().hotkeys;
    auto it = std::find_if(t.own.begin(), t.own.end(),
                           [&](const OwnHotkey& o) { return o.window == window && o.id == id; });
    // Unlike registering, an unknown window and id is reported as not registered before any fault
    // is consulted.
    if (it == t.own.end()) return {false, win_error::hotkey_not_registered};
    // The fault is matched against the registration's own combination. When it fires, the
    // registration stays in place.
    if (auto code = sim::take_hotkey_fault(t, "unregisterHotKey", it->modifiers, it->vk)) return {false, *code};
    t.own.erase(it);
    return {};
}

}  // namespace corvane::platform
