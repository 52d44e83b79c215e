// The Explorer desktop of the simulated shell, reached through the desktop-folder calls: objects belong
// to the apartment thread that made them and to the Explorer run they came from; every call may fail by an
// injected fault (with the description it leaves for GetErrorInfo), and all of them wait while Explorer
// hangs.
#include "platform/desktop_folder.h"

#include <fmt/format.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/sim/control.h"
#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/explorer_desktop.h"
#include "platform/sim/process_objects.h"
#include "platform/sim/world.h"
#include "platform/utf16.h"

namespace corvane::platform {

using namespace sim;

namespace {

// Set by enter only when an injected fault fails a call and the op has a description. It is
// cleared at the start of every call and handed out once by take_error_info. Being per thread, one
// thread's failure never shows up in another thread's GetErrorInfo.
thread_local std::optional<std::u16string> error_info;

// hang_mutex and hang_changed exist only to wake callers waiting in answering_world when
// set_explorer_hung changes the hang. The hung flag itself lives in the world and is read under
// the world's lock.
std::mutex hang_mutex;
std::condition_variable hang_changed;
// Source of run-time revisions for touch_explorer. It starts at 1, so the first change made at run
// time gets revision 1 with the top bit set.
std::atomic<std::uint64_t> revisions{1};

// A hung Explorer does not answer: the call waits (in real time, as a cross-process call does) until the
// hang is cleared. Gives the world's lock once Explorer answers.
std::unique_lock<WorldMutex> answering_world() {
    // Each pass checks the hang under the world's lock. When Explorer is hung, the lock is dropped
    // before waiting so that set_explorer_hung can take it to clear the hang.
    for (;;) {
        auto lock = lock_world();
        if (!desk().explorer.hung) return lock;
        lock.unlock();
        std::unique_lock hang(hang_mutex);
        // This is a timed wait, not a plain one, because the notify can land between the unlock
        // above and this wait. The timeout bounds that miss to one 20 ms poll.
        hang_changed.wait_for(hang, std::chrono::milliseconds(20));
    }
}

// The caller must hold the world's lock. The object records its kind, the creating thread and the
// current Explorer generation, and check later tests all three. Ids come from a counter and are
// never reused. key, text and index carry an item's name, an enumerator's or STRRET's text, and an
// item's place in its enumeration.
std::uint64_t add_object(ComKind kind, std::string key = {}, std::u16string text = {}, std::size_t index = 0) {
    World& w = world();
    const std::uint64_t raw = w.objects.nextExplorer++;
    w.objects.explorer.emplace(
        raw, ExplorerObject{static_cast<int>(kind), std::this_thread::get_id(), w.desk.explorer.generation,
                            std::move(key), std::move(text), index});
    return raw;
}

// The object's own check: it lives, belongs to this thread and to the Explorer that runs now.
std::optional<std::int32_t> check(std::uint64_t raw, ComKind kind) {
    // The checks run in a fixed order: a missing object or one of another kind gives E_POINTER;
    // then a wrong thread gives RPC_E_WRONG_THREAD; only then is the generation tested.
    auto& objects = world().objects.explorer;
    auto it = objects.find(raw);
    if (it == objects.end() || it->second.kind != static_cast<int>(kind)) return e_pointer;
    if (it->second.thread != std::this_thread::get_id()) return rpc_e_wrong_thread;
    // Item id lists and STRRETs are plain data and stay usable across an Explorer restart. Every
    // other kind dies with its run: for example, an object made in generation 3 gives
    // RPC_E_DISCONNECTED once restart_explorer has moved to 4.
    if (kind != ComKind::item_id_list && kind != ComKind::str_ret &&
        it->second.generation != desk().explorer.generation)
        return rpc_e_disconnected;
    return std::nullopt;
}

// Looks an object up without any check. The pointer is good only while the caller keeps the
// world's lock and nobody erases the object.
const ExplorerObject* object(std::uint64_t raw) {
    auto& objects = world().objects.explorer;
    auto it = objects.find(raw);
    return it == objects.end() ? nullptr : &it->second;
}

// The start of every call: Explorer's hang, then the object's check and an injected fault (with its delay
// outside the world's lock). Gives the HRESULT that ends the call, none when it goes on.
std::optional<std::int32_t> enter(std::string_view op, std::uint64_t raw, std::optional<ComKind> kind,
                                  std::string_view target = {}) {
    // Cleared first, so take_error_info reports only this call's failure.
    error_info.reset();
    std::optional<DeskFault> fault;
    std::string description;
    {
        // Even the object check waits for a hung Explorer, so a stale handle is reported only once
        // Explorer answers.
        auto lock = answering_world();
        // kind is empty only for calls that have no object yet, as in create_shell_windows.
        if (kind)
            if (auto bad = check(raw, *kind)) return bad;
        std::vector<std::string> targets;
        if (!target.empty()) targets.emplace_back(target);
        // The item key, when one is given, is the only target, so a test can aim a fault at one
        // desktop item.
        fault = take_desk_fault(desk(), op, "", targets);
        // The description is copied while the lock is held, so nothing below touches the desk.
        if (auto it = desk().explorer.errorInfo.find(std::string(op)); it != desk().explorer.errorInfo.end())
            description = it->second;
    }
    if (!fault) return std::nullopt;
    // The delay passes without the world's lock, so other threads and the control routes go on
    // meanwhile.
    if (fault->delayMs > 0) sleep_for(std::chrono::milliseconds(fault->delayMs));
    // A fault with code 0 only delays the call, which then goes on normally.
    if (fault->code == 0) return std::nullopt;
    // The description is left only when the call really fails.
    if (!description.empty()) error_info = utf16_from_utf8(description);
    return fault->code;
}

// The hint (the item's place when it was enumerated) is tried first and costs one comparison while
// the list is unchanged. Otherwise a scan returns the first item with the name, or null. The
// pointer points into e.items and lasts only while the lock is held and the list is not resized.
const DeskDesktopItem* item_by_key(const DeskExplorer& e, std::string_view key, std::size_t hint) {
    if (hint < e.items.size() && e.items[hint].parsingName == key) return &e.items[hint];
    for (const DeskDesktopItem& item : e.items)
        if (item.parsingName == key) return &item;
    return nullptr;
}

std::u16string parsing_name_of(const DeskDesktopItem& item) {
    std::u16string text = utf16_from_utf8(item.parsingName);
    // Appends an unpaired surrogate unit, so a badName item hands out a parsing name that is not
    // valid UTF-16.
    if (item.badName) text.push_back(static_cast<char16_t>(0xD800));
    return text;
}

// Writes the move log as an array of batches, each an array of {key, x, y}. This is the shape the
// "moves" branch of read_explorer_desktop accepts.
json::Value moves_value(const std::vector<std::vector<DeskIconMove>>& batches) {
    json::Array out;
    for (const auto& batch : batches) {
        json::Array moves;
        for (const DeskIconMove& m : batch)
            moves.push_back(json::Object{{"key", m.key}, {"x", m.x}, {"y", m.y}});
        out.push_back(std::move(moves));
    }
    return out;
}

// Range-checks to int32 and prefixes errors with the field, for example "explorerDesktop.items.x:
// …".
Result<std::int32_t> i32(const json::Value& v, std::string_view where) {
    auto r = json::int_from_value(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
    if (!r) return fail(fmt::format("explorerDesktop.{}: {}", where, r.error()));
    return static_cast<std::int32_t>(*r);
}

// Hashes the compact JSON bytes of explorer_desktop_value, one byte at a time with xor then
// multiply. That output leaves the revision out, so the hash depends on content only. Clearing the
// top bit keeps file revisions apart from run-time ones.
std::uint64_t content_hash(const DeskExplorer& e) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : json::to_compact(explorer_desktop_value(e))) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash & ~(std::uint64_t{1} << 63);
}

}  // namespace

// Changes made at run time count up with the top bit set; a desktop read from a world file takes the hash
// of its content, so that the same content read twice compares equal.
void sim::touch_explorer(DeskExplorer& explorer) {
    // The counter is atomic, but the explorer is not: every caller here holds the world's lock
    // while touching it.
    explorer.revision = revisions.fetch_add(1) | (std::uint64_t{1} << 63);
}

// ---- world part ------------------------------------------------------------------------------------------

Result<DeskExplorer> sim::read_explorer_desktop(const json::Value& v) {
    // Any unknown key fails the whole read, and keys left out keep DeskExplorer's defaults.
    if (!v.is_object()) return fail("explorerDesktop must be an object");
    DeskExplorer e;
    std::uint32_t generated = 0;
    for (const auto& [key, value] : v.as_object()) {
        auto flag = [&](bool& out) -> Status {
            if (!value.is_bool()) return fail(fmt::format("explorerDesktop.{} must be true or false", key));
            out = value.as_bool();
            return {};
        };
        auto number = [&](std::int32_t& out) -> Status {
            auto r = i32(value, key);
            if (!r) return fail(r.error());
            out = *r;
            return {};
        };
        // s stays OK for the branches that set their field themselves or return on error.
        Status s;
        if (key == "running") s = flag(e.running);
        else if (key == "iconsShown") s = flag(e.iconsShown);
        else if (key == "folderView2") s = flag(e.folderView2);
        else if (key == "listView") s = flag(e.listView);
        else if (key == "autoArrange") s = flag(e.autoArrange);
        else if (key == "snapToGrid") s = flag(e.snapToGrid);
        else if (key == "hung") s = flag(e.hung);
        else if (key == "viewX") s = number(e.viewX);
        else if (key == "viewY") s = number(e.viewY);
        else if (key == "originX") s = number(e.originX);
        else if (key == "originY") s = number(e.originY);
        else if (key == "spacingX") s = number(e.spacingX);
        else if (key == "spacingY") s = number(e.spacingY);
        else if (key == "generation") {
            auto r = json::Codec<std::uint32_t>::from_value(value);
            if (!r) return fail("explorerDesktop.generation: " + r.error());
            e.generation = *r;
        } else if (key == "generatedItems") {
            auto r = json::Codec<std::uint32_t>::from_value(value);
            if (!r) return fail("explorerDesktop.generatedItems: " + r.error());
            generated = *r;
        } else if (key == "errorInfo") {
            auto r = json::from_value_as<std::map<std::string, std::string>>(value);
            if (!r) return fail("explorerDesktop.errorInfo: " + r.error());
            e.errorInfo = std::move(*r);
        } else if (key == "items") {
            if (!value.is_array()) return fail("explorerDesktop.items must be a sequence");
            for (const json::Value& item : value.as_array()) {
                if (!item.is_object()) return fail("explorerDesktop.items: each item must be an object");
                DeskDesktopItem d;
                // A position is kept only when both x and y are given; x or y alone is dropped.
                std::optional<std::int32_t> x, y;
                for (const auto& [k, field] : item.as_object()) {
                    // A known key of the wrong type falls through to the last branch. For example,
                    // "badName": "yes" is reported as a bad key.
                    if (k == "parsingName" && field.is_string()) d.parsingName = field.as_string();
                    else if (k == "displayName" && field.is_string()) d.displayName = field.as_string();
                    else if (k == "badName" && field.is_bool()) d.badName = field.as_bool();
                    else if (k == "x" || k == "y") {
                        auto r = i32(field, "items." + k);
                        if (!r) return fail(r.error());
                        (k == "x" ? x : y) = *r;
                    } else
                        return fail(fmt::format("explorerDesktop.items: bad key \"{}\"", k));
                }
                if (x && y) d.position = PointL{*x, *y};
                e.items.push_back(std::move(d));
            }
        } else if (key == "moves") {
            if (!value.is_array()) return fail("explorerDesktop.moves must be a sequence");
            for (const json::Value& batch : value.as_array()) {
                if (!batch.is_array()) return fail("explorerDesktop.moves: each batch must be a sequence");
                std::vector<DeskIconMove> moves;
                for (const json::Value& m : batch.as_array()) {
                    // Extra keys in a move are ignored, unlike in items, where any unknown key
                    // fails.
                    const json::Value* k = m.is_object() ? m.find("key") : nullptr;
                    const json::Value* mx = m.is_object() ? m.find("x") : nullptr;
                    const json::Value* my = m.is_object() ? m.find("y") : nullptr;
                    if (!k || !k->is_string() || !mx || !my) return fail("explorerDesktop.moves: bad move");
                    auto rx = i32(*mx, "moves.x");
                    auto ry = i32(*my, "moves.y");
                    if (!rx || !ry) return fail("explorerDesktop.moves: bad move");
                    moves.push_back({k->as_string(), *rx, *ry});
                }
                e.moves.push_back(std::move(moves));
            }
        } else {
            return fail(fmt::format("explorerDesktop: unknown key \"{}\"", key));
        }
        if (!s) return fail(s.error());
    }
    // Plain items in rows of 20 columns, as a crowded desktop has them.
    for (std::uint32_t i = 0; i < generated; ++i) {
        DeskDesktopItem d;
        d.parsingName = fmt::format("C:\\Users\\user\\Desktop\\item{:04}.txt", i);
        d.displayName = fmt::format("item{:04}", i);
        // For example, i = 45 gives column 45 % 20 = 5 and row 45 / 20 = 2, so item0045 is placed
        // at (380, 200). Generated items always come after the listed ones, whatever the key
        // order.
        d.position = PointL{static_cast<std::int32_t>(i % 20) * 76, static_cast<std::int32_t>(i / 20) * 100};
        e.items.push_back(std::move(d));
    }
    // The default desktop keeps revision 0, as a desk without this part has it.
    static const std::uint64_t default_hash = content_hash(DeskExplorer{});
    const std::uint64_t hash = content_hash(e);
    // Two files with equal content thus get equal revisions, and a non-default desktop never gets
    // 0 unless its masked hash happens to be 0.
    e.revision = hash == default_hash ? 0 : hash;
    return e;
}

// Optional fields (displayName, x/y, badName) are written only when set, so reading the output
// back gives the same items. Generated items are written out one by one and generatedItems is
// never written, so a re-read does not add them twice.
json::Value sim::explorer_desktop_value(const DeskExplorer& e) {
    json::Array items;
    for (const DeskDesktopItem& item : e.items) {
        json::Object o{{"parsingName", item.parsingName}};
        if (item.displayName) o.emplace_back("displayName", *item.displayName);
        if (item.position) {
            o.emplace_back("x", item.position->x);
            o.emplace_back("y", item.position->y);
        }
        if (item.badName) o.emplace_back("badName", true);
        items.push_back(std::move(o));
    }
    json::Object info;
    for (const auto& [op, text] : e.errorInfo)
        info.emplace_back(op, text);
    return json::Object{{"running", e.running},       {"iconsShown", e.iconsShown},
                        {"folderView2", e.folderView2}, {"listView", e.listView},
                        {"viewX", e.viewX},           {"viewY", e.viewY},
                        {"originX", e.originX},       {"originY", e.originY},
                        {"spacingX", e.spacingX},     {"spacingY", e.spacingY},
                        {"autoArrange", e.autoArrange}, {"snapToGrid", e.snapToGrid},
                        {"hung", e.hung},             {"generation", static_cast<std::uint64_t>(e.generation)},
                        {"items", std::move(items)},  {"errorInfo", std::move(info)},
                        {"moves", moves_value(e.moves)}};
}

// The state changes under the world's lock, and waiters are woken only after it is released, so
// they can take it at once.
void sim::set_explorer_hung(bool hung) {
    {
        auto lock = lock_world();
        desk().explorer.hung = hung;
        touch_explorer(desk().explorer);
    }
    std::lock_guard lock(hang_mutex);
    hang_changed.notify_all();
}

// Bumping the generation makes check disconnect every live object except item id lists and
// STRRETs. The objects stay in the table, and are still counted, until released.
void sim::restart_explorer() {
    auto lock = lock_world();
    ++desk().explorer.generation;
    touch_explorer(desk().explorer);
}

// Counts every Explorer object not yet released, of all kinds and generations.
std::size_t sim::explorer_handles_in_use() {
    auto lock = lock_world();
    return world().objects.explorer.size();
}

void sim::add_explorer_control_routes() {
    register_control_route("GET", "/desk/explorer", [](const ControlRequest&) {
        auto lock = lock_world();
        json::Object body = explorer_desktop_value(desk().explorer).as_object();
        // The handle count is added next to the desktop so tests can see leaked objects.
        body.emplace_back("handles", static_cast<std::uint64_t>(world().objects.explorer.size()));
        return ControlResponse{200, json::to_compact(json::Value(std::move(body)))};
    });
    // The user drags an icon: its new place in list-view client coordinates.
    register_control_route("POST", "/desk/explorer/drag", [](const ControlRequest& req) {
        json::Reader r(req.body);
        auto v = r.read_value();
        const json::Value* key = v && v->is_object() ? v->find("key") : nullptr;
        const json::Value* x = v && v->is_object() ? v->find("x") : nullptr;
        const json::Value* y = v && v->is_object() ? v->find("y") : nullptr;
        // The coordinates are checked here and read again below, so any value that fails the int32
        // check gives 400 and never moves anything.
        if (!key || !key->is_string() || !x || !y || !i32(*x, "x") || !i32(*y, "y"))
            return ControlResponse{400, R"({"error":"expected {key, x, y}"})"};
        auto lock = lock_world();
        // Only the first item with the key moves. A drag is not a call, so it adds no batch to
        // moves.
        for (DeskDesktopItem& item : desk().explorer.items)
            if (item.parsingName == key->as_string()) {
                item.position = PointL{*i32(*x, "x"), *i32(*y, "y")};
                touch_explorer(desk().explorer);
                return ControlResponse{200, "null"};
            }
        return ControlResponse{404, R"({"error":"no such item"})"};
    });
    register_control_route("POST", "/desk/explorer/hang", [](const ControlRequest& req) {
        json::Reader r(req.body);
        auto v = r.read_value();
        const json::Value* hung = v && v->is_object() ? v->find("hung") : nullptr;
        if (!hung || !hung->is_bool()) return ControlResponse{400, R"({"error":"expected {hung}"})"};
        set_explorer_hung(hung->as_bool());
        return ControlResponse{200, "null"};
    });
    register_control_route("POST", "/desk/explorer/restart", [](const ControlRequest&) {
        restart_explorer();
        return ControlResponse{200, "null"};
    });
}

// ---- the calls -----------------------------------------------------------------------------------------

void release_com(ComKind, std::uint64_t raw) {
    // Release ignores thread, generation and hang and injects no fault, so a handle from an
    // earlier Explorer run can still be freed. An unknown id does nothing.
    auto lock = lock_world();
    world().objects.explorer.erase(raw);
}

std::int32_t create_shell_windows(ShellWindows& out) {
    out.reset();
    // The apartment test comes first, before any hang wait or fault.
    if (!com_apartment_entered()) return co_e_notinitialized;
    if (auto code = enter("createShellWindows", 0, std::nullopt)) return *code;
    auto lock = lock_world();
    out = ShellWindows(add_object(ComKind::shell_windows));
    return s_ok;
}

std::int32_t find_window_sw(const ShellWindows& windows, std::int32_t location, std::int32_t window_class,
                            std::int32_t options, Hwnd& hwnd, Dispatch& out) {
    out.reset();
    hwnd = 0;
    if (auto code = enter("findWindowSW", windows.get(), ComKind::shell_windows)) return *code;
    auto lock = lock_world();
    const DeskExplorer& e = desk().explorer;
    // Without a desktop window (Explorer not running) the collection finds nothing: S_FALSE.
    if (!e.running || location != csidl_desktop || window_class != swc_desktop) return s_false;
    hwnd = kExplorerViewWindow;
    // Without the flag, the window is found but no dispatch object is made.
    if (options & swfo_needdispatch) out = Dispatch(add_object(ComKind::dispatch));
    return s_ok;
}

std::int32_t query_service_provider(const Dispatch& dispatch, ServiceProvider& out) {
    out.reset();
    // Each step of the chain from ShellWindows down to FolderView2 checks the previous step's
    // kind, so a handle passed at the wrong step fails with E_POINTER.
    if (auto code = enter("queryServiceProvider", dispatch.get(), ComKind::dispatch)) return *code;
    auto lock = lock_world();
    out = ServiceProvider(add_object(ComKind::service_provider));
    return s_ok;
}

std::int32_t query_top_level_browser(const ServiceProvider& provider, ShellBrowser& out) {
    out.reset();
    if (auto code = enter("queryTopLevelBrowser", provider.get(), ComKind::service_provider)) return *code;
    auto lock = lock_world();
    out = ShellBrowser(add_object(ComKind::shell_browser));
    return s_ok;
}

std::int32_t query_active_shell_view(const ShellBrowser& browser, ShellView& out) {
    out.reset();
    if (auto code = enter("queryActiveShellView", browser.get(), ComKind::shell_browser)) return *code;
    auto lock = lock_world();
    // With icons hidden there is no active view, and no object is made.
    if (!desk().explorer.iconsShown) return e_fail;
    out = ShellView(add_object(ComKind::shell_view));
    return s_ok;
}

std::int32_t query_folder_view2(const ShellView& view, FolderView2& out) {
    out.reset();
    if (auto code = enter("queryFolderView2", view.get(), ComKind::shell_view)) return *code;
    auto lock = lock_world();
    // A desk without IFolderView2 answers E_NOINTERFACE, as the query does.
    if (!desk().explorer.folderView2) return e_nointerface;
    out = FolderView2(add_object(ComKind::folder_view2));
    return s_ok;
}

std::int32_t get_view_window(const ShellView& view, Hwnd& out) {
    out = 0;
    // After enter there is only a constant to hand out, so no lock is taken and whether Explorer
    // runs is not checked.
    if (auto code = enter("getViewWindow", view.get(), ComKind::shell_view)) return *code;
    out = kExplorerViewWindow;
    return s_ok;
}

std::int32_t get_folder(const FolderView2& view, ShellFolder& out) {
    out.reset();
    if (auto code = enter("getFolder", view.get(), ComKind::folder_view2)) return *code;
    auto lock = lock_world();
    out = ShellFolder(add_object(ComKind::shell_folder));
    return s_ok;
}

// The enumerator takes a snapshot of the item names; Next hands them out one by one.
std::int32_t folder_view_items(const FolderView2& view, std::uint32_t flags, EnumIdList& out) {
    out.reset();
    if (auto code = enter("folderViewItems", view.get(), ComKind::folder_view2)) return *code;
    // The flags are checked after enter, so a hang or an injected fault wins over bad flags.
    if (flags != svgio_allview) return e_invalidarg;
    auto lock = lock_world();
    // For example, items "a" and "b" give u"a\0b\0". Later drags or restarts do not change what
    // this enumerator hands out.
    std::u16string names;  // each name ended by a NUL
    for (const DeskDesktopItem& item : desk().explorer.items) {
        names += utf16_from_utf8(item.parsingName);
        names.push_back(u'\0');
    }
    out = EnumIdList(add_object(ComKind::enum_id_list, {}, std::move(names)));
    return s_ok;
}

std::int32_t enum_next(const EnumIdList& items, ItemIdList& item, std::uint32_t& fetched) {
    item.reset();
    fetched = 0;
    if (auto code = enter("enumNext", items.get(), ComKind::enum_id_list)) return *code;
    auto lock = lock_world();
    ExplorerObject& e = world().objects.explorer.at(items.get());
    // An empty snapshot means every name has been handed out: S_FALSE, with fetched 0.
    if (e.text.empty()) return s_false;
    // Every name ends with a NUL, so end is always found.
    const auto end = e.text.find(u'\0');
    std::string key = utf8_from_utf16(std::u16string_view(e.text).substr(0, end));
    e.text.erase(0, end + 1);
    // The item id list refers to the desktop item by parsing name, with its place in the snapshot
    // as a lookup hint. Each call moves the enumerator's index on by one.
    item = ItemIdList(add_object(ComKind::item_id_list, std::move(key), {}, e.index++));
    fetched = 1;
    return s_ok;
}

std::int32_t get_display_name_of(const ShellFolder& folder, const ItemIdList& item, std::uint32_t flags, StrRet& out) {
    out.reset();
    std::string key;
    std::size_t hint = 0;
    {
        auto lock = lock_world();
        // The item is only kind-checked, with neither thread nor generation, and before the hang
        // wait. Its key then becomes enter's target.
        const ExplorerObject* o = object(item.get());
        if (!o || o->kind != static_cast<int>(ComKind::item_id_list)) return e_invalidarg;
        key = o->key;
        hint = o->index;
    }
    // The two kinds of name have separate op names, so a fault or description can aim at either
    // one.
    const char* op = flags & shgdn_forparsing ? "getParsingName" : "getDisplayName";
    if (auto code = enter(op, folder.get(), ComKind::shell_folder, key)) return *code;
    auto lock = lock_world();
    const DeskDesktopItem* d = item_by_key(desk().explorer, key, hint);
    // The item may have left the desktop since it was enumerated.
    if (!d) return e_invalidarg;
    std::u16string text;
    if (flags & shgdn_forparsing) {
        // An empty parsing name gives E_FAIL, and so does a missing display name.
        if (d->parsingName.empty()) return e_fail;
        text = parsing_name_of(*d);
    } else {
        if (!d->displayName) return e_fail;
        text = utf16_from_utf8(*d->displayName);
    }
    out = StrRet(add_object(ComKind::str_ret, {}, std::move(text)));
    return s_ok;
}

std::int32_t str_ret_to_str(StrRet& name, const ItemIdList&, std::u16string& out) {
    out.clear();
    auto lock = lock_world();
    // No hang wait and no fault: this conversion does not go through Explorer. The item argument
    // is not used.
    const ExplorerObject* o = object(name.get());
    if (!o || o->kind != static_cast<int>(ComKind::str_ret)) return e_invalidarg;
    out = o->text;
    // The STRRET's text is freed by the call itself.
    name.reset();
    return s_ok;
}

std::int32_t get_item_position(const FolderView2& view, const ItemIdList& item, PointL& out) {
    std::string key;
    std::size_t hint = 0;
    {
        auto lock = lock_world();
        const ExplorerObject* o = object(item.get());
        if (!o || o->kind != static_cast<int>(ComKind::item_id_list)) return e_invalidarg;
        key = o->key;
        hint = o->index;
    }
    if (auto code = enter("getItemPosition", view.get(), ComKind::folder_view2, key)) return *code;
    auto lock = lock_world();
    const DeskDesktopItem* d = item_by_key(desk().explorer, key, hint);
    // E_FAIL covers both an item that is gone and one without a position.
    if (!d || !d->position) return e_fail;
    out = *d->position;
    return s_ok;
}

std::int32_t get_spacing(const FolderView2& view, PointL& out) {
    if (auto code = enter("getSpacing", view.get(), ComKind::folder_view2)) return *code;
    auto lock = lock_world();
    out = PointL{desk().explorer.spacingX, desk().explorer.spacingY};
    return s_ok;
}

std::int32_t get_current_folder_flags(const FolderView2& view, std::uint32_t& out) {
    if (auto code = enter("getCurrentFolderFlags", view.get(), ComKind::folder_view2)) return *code;
    auto lock = lock_world();
    const DeskExplorer& e = desk().explorer;
    // Each flag maps to its bit, and any other bit stays 0.
    out = (e.autoArrange ? fwf_autoarrange : 0u) | (e.snapToGrid ? fwf_snaptogrid : 0u);
    return s_ok;
}

std::int32_t set_current_folder_flags(const FolderView2& view, std::uint32_t mask, std::uint32_t flags) {
    if (auto code = enter("setCurrentFolderFlags", view.get(), ComKind::folder_view2)) return *code;
    auto lock = lock_world();
    DeskExplorer& e = desk().explorer;
    // Only bits in mask change. For example, mask = fwf_autoarrange with flags = 0 turns
    // auto-arrange off and leaves snap-to-grid as it was.
    if (mask & fwf_autoarrange) e.autoArrange = (flags & fwf_autoarrange) != 0;
    if (mask & fwf_snaptogrid) e.snapToGrid = (flags & fwf_snaptogrid) != 0;
    // The revision moves even when nothing changed.
    touch_explorer(e);
    return s_ok;
}

std::int32_t select_and_position_items(const FolderView2& view, std::span<const ItemIdList* const> items,
                                       std::span<const PointL> points, std::uint32_t flags) {
    if (auto code = enter("selectAndPositionItems", view.get(), ComKind::folder_view2)) return *code;
    // The size check comes after enter, so a hang or fault is reported first.
    if (items.size() != points.size()) return e_invalidarg;
    auto lock = lock_world();
    DeskExplorer& e = desk().explorer;
    std::vector<DeskIconMove> batch;
    // Every entry must be a live item id list, and a null entry gives E_INVALIDARG. The whole call
    // fails before any icon moves or any batch is logged.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ExplorerObject* o = items[i] ? object(items[i]->get()) : nullptr;
        if (!o || o->kind != static_cast<int>(ComKind::item_id_list)) return e_invalidarg;
        batch.push_back({o->key, points[i].x, points[i].y});
    }
    // Windows arranges an auto-arranged desktop itself: the call succeeds and nothing moves.
    if ((flags & svsi_positionitem) && !e.autoArrange)
        for (const DeskIconMove& m : batch)
            for (DeskDesktopItem& item : e.items)
                if (item.parsingName == m.key) item.position = PointL{m.x, m.y};
    // The batch is logged whether or not icons moved (auto-arrange, or no svsi_positionitem), so
    // tests see what was asked. Every desktop item with a matching key is moved.
    e.moves.push_back(std::move(batch));
    touch_explorer(e);
    return s_ok;
}

std::optional<std::u16string> take_error_info() {
    // Hands the description out once; a second call gives nothing until the next failed call.
    return std::exchange(error_info, std::nullopt);
}

Hwnd find_child_window(Hwnd parent, std::u16string_view class_name) {
    auto lock = lock_world();
    // The list view exists only when the desk's listView flag is set, and the class name must
    // match exactly.
    if (parent == kExplorerViewWindow && desk().explorer.listView && class_name == u"SysListView32")
        return kExplorerListView;
    return 0;
}

bool client_to_screen(Hwnd window, PointL& point) {
    auto lock = lock_world();
    const DeskExplorer& e = desk().explorer;
    if (window == kExplorerListView) {
        // For example, origin (10, 40) turns list-view point (76, 100) into screen point (86,
        // 140).
        point = PointL{point.x + e.originX, point.y + e.originY};
        return true;
    }
    if (window == kExplorerViewWindow) {
        point = PointL{point.x + e.viewX, point.y + e.viewY};
        return true;
    }
    if (const DeskWindow* w = find_window(desk(), window)) {
        point = PointL{point.x + w->x, point.y + w->y};
        return true;
    }
    // An unknown window leaves point unchanged.
    return false;
}

}  // namespace corvane::platform
