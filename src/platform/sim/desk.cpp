/*
 * Converts the simulated desk between its JSON world form and the Desk record, and runs the
 * changes that time, plugging and window calls make to it. read_desk_parts reads each top-level
 * part through a Fields reader that rejects unknown keys, then check_desk validates references
 * between records and fills in defaults such as window handles and the primary flag. write_desk is
 * the inverse and turns absolute deadlines back into milliseconds from desk.now.
 * replace_desk_parts round-trips the current desk through write_desk, swaps in the given parts,
 * rereads it and carries over runtime state. sync_desk advances desk.now and applies due settles,
 * closes, retitles and drifts in time order.
 */
#include "platform/sim/desk.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "json/codec.h"
#include "json/reader.h"
#include "platform/sim/credentials_part.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"

namespace corvane::platform::sim {

namespace {

using json::Value;

// Reads the members of one JSON object into fields, remembering the first error and the keys seen so
// that unknown keys (typing mistakes in a fixture) are reported.
class Fields {
public:
    // When the value is not an object, the error is recorded at once, so every later take returns
    // nullptr and finish reports this error before it would call as_object on a non-object.
    Fields(const Value& v, std::string where) : v_(v), where_(std::move(where)) {
        if (!v.is_object()) error_ = fmt::format("{} must be an object", where_);
    }

    // The key is recorded as seen even when it is absent or null, so finish never calls it
    // unknown. Once any error is recorded, it returns nullptr, so later reads leave their fields
    // untouched.
    const Value* take(std::string_view key) {
        if (!error_.empty()) return nullptr;
        seen_.emplace_back(key);
        return v_.find(key);
    }

    // A missing key leaves out at the caller's default. A value that fails to decode records the
    // first error under "where.key" and also leaves out unchanged.
    template <class T>
    void get(std::string_view key, T& out) {
        const Value* x = take(key);
        if (!x) return;
        auto r = json::Codec<T>::from_value(*x);
        if (!r) return fail(key, r.error());
        out = std::move(*r);
    }

    // Accepts integers from min up to the int64 maximum. With min 0, a value of -5 is refused and
    // recorded as "where.key: message".
    void get_i64(std::string_view key, std::int64_t& out, std::int64_t min) {
        const Value* x = take(key);
        if (!x) return;
        auto r = json::int_from_value(*x, min, std::numeric_limits<std::int64_t>::max(), "i64");
        if (!r) return fail(key, r.error());
        out = *r;
    }

    // Only the first failure is kept. For example, a bad width in the third monitor reads
    // "monitors[2].width: ...", even if later keys fail too.
    void fail(std::string_view key, std::string_view message) {
        if (error_.empty()) error_ = fmt::format("{}.{}: {}", where_, key, message);
    }

    const std::string& where() const { return where_; }
    bool ok() const { return error_.empty(); }

    // The first recorded error wins. Otherwise every member of the object that no take or get
    // asked for is an unknown key. Any key a reader accepts must therefore be taken, even if its
    // value is ignored.
    [[nodiscard]] Status finish() {
        if (!error_.empty()) return corvane::fail(error_);
        for (const auto& [key, value] : v_.as_object())
            if (std::find(seen_.begin(), seen_.end(), key) == seen_.end())
                return corvane::fail(fmt::format("{}: unknown key \"{}\"", where_, key));
        return {};
    }

private:
    // Held by reference, so the Value passed in must outlive this reader.
    const Value& v_;
    std::string where_;
    std::string error_;
    // Searched linearly by finish; fixture objects have few members.
    std::vector<std::string> seen_;
};

// Turns a fixture's relative delay into an absolute monotonic deadline. ms_from below is its
// inverse for writing.
MonoTime after_ms(MonoTime now, std::int64_t ms) {
    return now + std::chrono::milliseconds(ms);
}

// Deadlines already passed come out as 0. For example, at = now + 1500 ms gives 1500, and at = now
// - 200 ms gives 0.
std::int64_t ms_from(MonoTime now, MonoTime at) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
    return d > 0 ? d : 0;
}

// Members that are absent keep the defaults of DeskMode.
Result<DeskMode> read_mode(const Value& v, const std::string& where) {
    Fields f(v, where);
    DeskMode m;
    f.get("width", m.width);
    f.get("height", m.height);
    f.get("refreshHz", m.refreshHz);
    f.get("bitsPerPixel", m.bitsPerPixel);
    f.get("interlaced", m.interlaced);
    if (auto s = f.finish(); !s) return fail(s.error());
    return m;
}

// The source count is checked after finish, so an unknown key is reported first. A count of 0 or
// 17 is refused.
Result<DeskAdapter> read_adapter(const Value& v, const std::string& where) {
    Fields f(v, where);
    DeskAdapter a;
    f.get("name", a.name);
    f.get("luid", a.luid);
    f.get("sources", a.sources);
    if (auto s = f.finish(); !s) return fail(s.error());
    if (a.sources == 0 || a.sources > 16) return fail(fmt::format("{}.sources must be 1 to 16", where));
    return a;
}

// Only digits and upper-case A to F pass, so "1A" is a valid key and "1a" is not.
bool is_vcp_key(std::string_view key) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return key.size() == 2 && hex(key[0]) && hex(key[1]);
}

// Reads one physical monitor behind a DDC entry. Absent or null optional parts stay unset rather
// than being zeroed.
Result<DeskPhysical> read_physical(const Value& v, const std::string& where) {
    Fields f(v, where);
    DeskPhysical p;
    f.get("null", p.null);
    // A null brightness is taken, so it counts as a known key, but it leaves p.brightness empty.
    if (const Value* b = f.take("brightness"); b && !b->is_null()) {
        Fields g(*b, where + ".brightness");
        DeskBrightness br;
        g.get("min", br.min);
        g.get("current", br.current);
        g.get("max", br.max);
        if (auto s = g.finish(); !s) return fail(s.error());
        p.brightness = br;
    }
    // Each member maps a two-digit code to [current, maximum]. For example, "10": [50, 100] stores
    // the pair (50, 100) under "10".
    if (const Value* t = f.take("vcp")) {
        if (!t->is_object()) return fail(fmt::format("{}.vcp must be an object", where));
        for (const auto& [code, pair] : t->as_object()) {
            if (!is_vcp_key(code))
                return fail(fmt::format("{}.vcp: \"{}\" is not two upper-case hexadecimal digits", where, code));
            auto values = json::Codec<std::vector<std::uint32_t>>::from_value(pair);
            // A sequence of any length other than 2, or one holding values that are not unsigned
            // 32-bit numbers, is refused.
            if (!values || values->size() != 2)
                return fail(fmt::format("{}.vcp.{} must be [current, maximum]", where, code));
            p.vcp[code] = {(*values)[0], (*values)[1]};
        }
    }
    // A null or absent caps leaves p.caps unset. Any value other than a string or null is refused.
    if (const Value* c = f.take("caps"); c && !c->is_null()) {
        if (!c->is_string()) return fail(fmt::format("{}.caps must be a text or null", where));
        p.caps = c->as_string();
    }
    f.get("acceptsWrites", p.acceptsWrites);
    // Both latencies must be 0 or more milliseconds.
    f.get_i64("latencyMs", p.latencyMs, 0);
    f.get_i64("capsLatencyMs", p.capsLatencyMs, 0);
    if (auto s = f.finish(); !s) return fail(s.error());
    return p;
}

Result<DeskDdc> read_ddc(const Value& v, const std::string& where) {
    Fields f(v, where);
    DeskDdc d;
    // A count that is null or absent leaves d.count empty, which stays distinct from an explicit 0
    // when it is written back.
    if (const Value* c = f.take("count"); c && !c->is_null()) {
        auto n = json::Codec<std::uint32_t>::from_value(*c);
        if (!n) return fail(fmt::format("{}.count: {}", where, n.error()));
        d.count = *n;
    }
    // Each entry's errors carry its own path, such as "monitors[0].ddc.physical[1].vcp".
    if (const Value* list = f.take("physical")) {
        if (!list->is_array()) return fail(fmt::format("{}.physical must be a sequence", where));
        for (std::size_t i = 0; i < list->as_array().size(); ++i) {
            auto p = read_physical(list->as_array()[i], fmt::format("{}.physical[{}]", where, i));
            if (!p) return fail(p.error());
            d.physical.push_back(std::move(*p));
        }
    }
    if (auto s = f.finish(); !s) return fail(s.error());
    return d;
}

// Reads one monitor record and then checks the rules that span its fields. It fills in modes and
// preferred from the current mode when the fixture omits them.
Result<DeskMonitor> read_monitor(const Value& v, const std::string& where) {
    Fields f(v, where);
    DeskMonitor m;
    f.get("adapter", m.adapter);
    f.get("target", m.target);
    f.get("source", m.source);
    f.get("gdiName", m.gdiName);
    f.get("edidName", m.edidName);
    f.get("devicePath", m.devicePath);
    f.get("outputTechnology", m.outputTechnology);
    f.get("connected", m.connected);
    f.get("active", m.active);
    f.get("primary", m.primary);
    f.get("x", m.x);
    f.get("y", m.y);
    f.get("width", m.width);
    f.get("height", m.height);
    f.get("refreshHz", m.refreshHz);
    f.get("refreshNumerator", m.refreshNumerator);
    f.get("refreshDenominator", m.refreshDenominator);
    f.get("bitsPerPixel", m.bitsPerPixel);
    f.get("orientation", m.orientation);
    f.get("reportedOrientation", m.reportedOrientation);
    if (const Value* modes = f.take("modes")) {
        // This failure is recorded rather than returned, so the remaining takes yield nullptr and
        // the error surfaces at the finish call further down.
        if (!modes->is_array())
            f.fail("modes", json::type_error(*modes, "a sequence"));
        else
            for (std::size_t i = 0; i < modes->as_array().size(); ++i) {
                auto mode = read_mode(modes->as_array()[i], fmt::format("{}.modes[{}]", where, i));
                if (!mode) return fail(mode.error());
                m.modes.push_back(*mode);
            }
    }
    // Tells an absent preferred, which later defaults to the current mode, apart from an explicit
    // null, which leaves m.preferred unset.
    bool preferred_given = false;
    if (const Value* p = f.take("preferred")) {
        preferred_given = true;
        if (!p->is_null()) {
            auto mode = read_mode(*p, where + ".preferred");
            if (!mode) return fail(mode.error());
            m.preferred = *mode;
        }
    }
    f.get("scaling", m.scaling);
    if (const Value* d = f.take("dpi"); d && !d->is_null()) {
        Fields g(*d, where + ".dpi");
        DeskDpi dpi;
        g.get("recommended", dpi.recommended);
        g.get("current", dpi.current);
        g.get("highest", dpi.highest);
        if (auto s = g.finish(); !s) return fail(s.error());
        // A step that dpi_step_index places at a negative index is refused, as is a recommended or
        // current step above highest. For example, recommended 200 with highest 150 fails.
        int r = dpi_step_index(dpi.recommended), c = dpi_step_index(dpi.current),
            h = dpi_step_index(dpi.highest);
        if (r < 0 || c < 0 || h < 0 || r > h || c > h)
            return fail(
                fmt::format("{}.dpi: steps must be scaling steps with recommended and current not above "
                            "highest",
                            where));
        m.dpi = dpi;
    }
    f.get("dpiPacket", m.dpiPacket);
    f.get("effectiveDpi", m.effectiveDpi);
    // HDR flags are read straight into m.hdr. An absent hdr keeps the defaults, but a null one is
    // not skipped and fails as a non-object.
    if (const Value* h = f.take("hdr")) {
        Fields g(*h, where + ".hdr");
        g.get("supported", m.hdr.supported);
        g.get("enabled", m.hdr.enabled);
        g.get("forceDisabled", m.hdr.forceDisabled);
        if (auto s = g.finish(); !s) return fail(s.error());
    }
    // A null or absent taskbar leaves m.taskbar unset. Otherwise the edge must be one of the four
    // names.
    if (const Value* t = f.take("taskbar"); t && !t->is_null()) {
        Fields g(*t, where + ".taskbar");
        DeskTaskbar bar;
        g.get("edge", bar.edge);
        g.get("thickness", bar.thickness);
        if (auto s = g.finish(); !s) return fail(s.error());
        if (bar.edge != "bottom" && bar.edge != "top" && bar.edge != "left" && bar.edge != "right")
            return fail(
                fmt::format("{}.taskbar.edge must be \"bottom\", \"top\", \"left\" or \"right\"", where));
        m.taskbar = bar;
    }
    // Each app bar's hwnd may be any int64, negative values included, because its minimum is the
    // int64 minimum.
    if (const Value* bars = f.take("appBars"); bars && !bars->is_null()) {
        if (!bars->is_array()) return fail(fmt::format("{}.appBars must be a sequence", where));
        for (std::size_t i = 0; i < bars->as_array().size(); ++i) {
            Fields g(bars->as_array()[i], fmt::format("{}.appBars[{}]", where, i));
            DeskAppBarSpace space;
            g.get_i64("hwnd", space.hwnd, std::numeric_limits<std::int64_t>::min());
            g.get("edge", space.edge);
            g.get("thickness", space.thickness);
            if (auto s = g.finish(); !s) return fail(s.error());
            if (space.edge != "bottom" && space.edge != "top" && space.edge != "left" && space.edge != "right")
                return fail(fmt::format("{}.appBars[{}].edge must be \"bottom\", \"top\", \"left\" or \"right\"",
                                        where, i));
            m.appBars.push_back(std::move(space));
        }
    }
    f.get("wallpaper", m.wallpaper);
    // A null or absent ddc leaves m.ddc unset. Otherwise read_ddc's error, already carrying its
    // path, is passed on unchanged.
    if (const Value* d = f.take("ddc"); d && !d->is_null()) {
        auto ddc = read_ddc(*d, where + ".ddc");
        if (!ddc) return fail(ddc.error());
        m.ddc = std::move(*ddc);
    }
    // Unknown keys and the first field error are reported before any of the rules below run across
    // fields.
    if (auto s = f.finish(); !s) return fail(s.error());

    if (m.orientation != 0 && m.orientation != 90 && m.orientation != 180 && m.orientation != 270)
        return fail(fmt::format("{}.orientation must be 0, 90, 180 or 270", where));
    // Only values 0 to 3 are tied to the orientation. For example, orientation 270 requires 3.
    // Values above 3 pass unchecked.
    if (m.reportedOrientation && *m.reportedOrientation <= 3 && *m.reportedOrientation != m.orientation / 90)
        return fail(fmt::format("{}.reportedOrientation of 0 to 3 must be the orientation divided by 90", where));
    // A zero or oversized dimension is refused. This also guards monitor_rect and overlap checks
    // against empty monitors.
    if (m.width == 0 || m.height == 0 || m.width > 65536 || m.height > 65536)
        return fail(fmt::format("{}: width and height must be 1 to 65536", where));
    if (m.active && !m.connected)
        return fail(fmt::format("{}: a monitor that is not connected cannot be on", where));
    if (m.dpiPacket && m.dpiPacket->size() != 3)
        return fail(fmt::format("{}.dpiPacket must hold lowest, current and highest step", where));
    // A monitor listed without modes gets its current mode as its only mode, so the check below
    // always holds for it.
    if (m.modes.empty()) m.modes.push_back(current_listed_mode(m));
    // Putting a mode back (as every refused change does) needs the current one among the modes.
    if (m.active && std::find(m.modes.begin(), m.modes.end(), current_listed_mode(m)) == m.modes.end())
        return fail(fmt::format("{}: the current mode is not among the modes", where));
    // Only an absent preferred is defaulted; an explicit null has already left it unset.
    if (!preferred_given) m.preferred = current_listed_mode(m);
    return m;
}

// Reads one window record. now is the base for the relative closeAt and retitle times. An hwnd of
// 0 asks for a handle to be given out later.
Result<DeskWindow> read_window_at(const Value& v, const std::string& where, MonoTime now) {
    Fields f(v, where);
    DeskWindow w;
    f.get_i64("hwnd", w.hwnd, 0);
    f.get("pid", w.pid);
    f.get("tid", w.tid);
    f.get("className", w.className);
    f.get("title", w.title);
    f.get("x", w.x);
    f.get("y", w.y);
    f.get("width", w.width);
    f.get("height", w.height);
    if (const Value* b = f.take("border")) {
        Fields g(*b, where + ".border");
        g.get("left", w.border.left);
        g.get("top", w.border.top);
        g.get("right", w.border.right);
        g.get("bottom", w.border.bottom);
        if (auto s = g.finish(); !s) return fail(s.error());
    }
    f.get("frameBounds", w.frameBounds);
    f.get("visible", w.visible);
    f.get("minimized", w.minimized);
    f.get("maximized", w.maximized);
    f.get("restoreToMaximized", w.restoreToMaximized);
    f.get("topmost", w.topmost);
    f.get("toolWindow", w.toolWindow);
    f.get("appWindow", w.appWindow);
    f.get_i64("owner", w.owner, 0);
    f.get("cloaked", w.cloaked);
    f.get("hung", w.hung);
    f.get("elevated", w.elevated);
    f.get("style", w.style);
    f.get("dpi", w.dpi);
    f.get("minimizeBox", w.minimizeBox);
    f.get("maximizeBox", w.maximizeBox);
    f.get("closeBox", w.closeBox);
    f.get("iconSmall", w.iconSmall);
    f.get("iconBig", w.iconBig);
    f.get("classIconSmall", w.classIconSmall);
    f.get("classIcon", w.classIcon);
    f.get("refusesClose", w.refusesClose);
    f.get("hostProcess", w.hostProcess);
    // A null or absent drift leaves w.drift unset. afterMs must be 0 or more.
    if (const Value* d = f.take("drift"); d && !d->is_null()) {
        Fields g(*d, where + ".drift");
        DeskDrift drift;
        g.get("kind", drift.kind);
        g.get("dx", drift.dx);
        g.get("dy", drift.dy);
        g.get("dw", drift.dw);
        g.get("dh", drift.dh);
        g.get_i64("afterMs", drift.afterMs, 0);
        g.get("times", drift.times);
        if (auto s = g.finish(); !s) return fail(s.error());
        if (drift.kind != "offset" && drift.kind != "dpi")
            return fail(fmt::format("{}.drift.kind must be \"offset\" or \"dpi\"", where));
        // Accepts -1, 0 and any higher count; lower values are refused.
        if (drift.times < -1) return fail(fmt::format("{}.drift.times must be -1 or more", where));
        w.drift = drift;
    }
    // For example, closeAt 5000 becomes a deadline 5 seconds after now. Null or absent leaves
    // w.closeAt empty.
    if (const Value* c = f.take("closeAt"); c && !c->is_null()) {
        auto ms = json::int_from_value(*c, 0, std::numeric_limits<std::int64_t>::max(), "i64");
        if (!ms) return fail(fmt::format("{}.closeAt: {}", where, ms.error()));
        w.closeAt = after_ms(now, *ms);
    }
    // Each entry's at is milliseconds after now, with a minimum of 0. Entries keep fixture order;
    // sync_desk picks by time, not by position.
    if (const Value* r = f.take("retitle")) {
        if (!r->is_array())
            return fail(fmt::format("{}.retitle: {}", where, json::type_error(*r, "a sequence")));
        for (std::size_t i = 0; i < r->as_array().size(); ++i) {
            Fields g(r->as_array()[i], fmt::format("{}.retitle[{}]", where, i));
            std::int64_t at = 0;
            DeskRetitle t;
            g.get_i64("at", at, 0);
            g.get("title", t.title);
            if (auto s = g.finish(); !s) return fail(s.error());
            t.at = after_ms(now, at);
            w.retitles.push_back(std::move(t));
        }
    }
    if (auto s = f.finish(); !s) return fail(s.error());
    if (w.width < 0 || w.height < 0)
        return fail(fmt::format("{}: width and height must not be negative", where));
    // frameBounds must be one of three names; any other text is refused.
    if (w.frameBounds != "ok" && w.frameBounds != "failed" && w.frameBounds != "empty")
        return fail(fmt::format("{}.frameBounds must be \"ok\", \"failed\" or \"empty\"", where));
    // The two states are exclusive. A minimized window that returns maximized is expressed through
    // restoreToMaximized instead.
    if (w.minimized && w.maximized)
        return fail(fmt::format(
            "{}: a window cannot be minimized and maximized at once; use restoreToMaximized", where));
    return w;
}

// Reads one desk fault. A count of 0 is refused, while -1 and any positive count are accepted.
Result<DeskFault> read_fault(const Value& v, const std::string& where) {
    Fields f(v, where);
    DeskFault fault;
    f.get("op", fault.op);
    f.get("target", fault.target);
    f.get("phase", fault.phase);
    f.get("code", fault.code);
    f.get("times", fault.times);
    f.get_i64("delayMs", fault.delayMs, 0);
    if (auto s = f.finish(); !s) return fail(s.error());
    if (fault.op.empty()) return fail(fmt::format("{}.op must name an operation", where));
    if (fault.times < -1 || fault.times == 0)
        return fail(fmt::format("{}.times must be -1 or above 0", where));
    return fault;
}

// Reads an optional top-level sequence with read_one and appends to out. An absent key adds
// nothing, and any item error aborts with its path, such as "windows[3]".
template <class T, class F>
Status read_list(const Value& world, std::string_view key, std::vector<T>& out, F&& read_one) {
    const Value* list = world.find(key);
    if (!list) return {};
    if (!list->is_array()) return fail(fmt::format("{}: {}", key, json::type_error(*list, "a sequence")));
    for (std::size_t i = 0; i < list->as_array().size(); ++i) {
        auto item = read_one(list->as_array()[i], fmt::format("{}[{}]", key, i));
        if (!item) return fail(item.error());
        out.push_back(std::move(*item));
    }
    return {};
}

// Accepts exactly "#" followed by six hexadecimal digits of either case. For example, "#FF8000"
// gives 0xFF8000, while "#fff" and "#GG0000" give nullopt.
std::optional<std::uint32_t> parse_colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text.substr(1)) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(digit);
    }
    return v;
}

// Always writes six lower-case digits, so a fixture's "#FF8000" reads back as "#ff8000". Bits
// above 24 are masked off.
std::string colour_text(std::uint32_t rgb) {
    return fmt::format("#{:06x}", rgb & 0xFFFFFF);
}

// Rectangles are half-open, so monitors that only touch do not overlap. For example, a.right 2560
// and b.left 2560 give 2560 > 2560, which is false.
bool overlaps(const RectL& a, const RectL& b) {
    return std::min(a.right, b.right) > std::max(a.left, b.left) &&
           std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
}

// Checks what a single record cannot: references between records, one primary at the origin (unless a
// display change will put it there), no overlap.
Status check_desk(Desk& desk, bool primary_anywhere) {
    // Fixtures that list monitors but no adapters get one default adapter, so monitor adapter
    // index 0 resolves.
    if (desk.adapters.empty() && !desk.monitors.empty()) desk.adapters.push_back(DeskAdapter{});
    // The pairwise search is quadratic but compares each pair once; the first duplicate found is
    // reported with both indices.
    for (std::size_t i = 0; i < desk.adapters.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (desk.adapters[i].luid == desk.adapters[j].luid)
                return fail(fmt::format("adapters[{}] has the same luid as adapters[{}]", i, j));
    for (std::size_t i = 0; i < desk.monitors.size(); ++i) {
        const DeskMonitor& m = desk.monitors[i];
        // Each monitor must name an existing adapter and a source below that adapter's source
        // count. Its adapter and target pair must also be unique.
        if (m.adapter >= desk.adapters.size())
            return fail(fmt::format("monitors[{}].adapter names no adapter", i));
        if (m.source >= desk.adapters[m.adapter].sources)
            return fail(fmt::format("monitors[{}].source is beyond the sources of its adapter", i));
        for (std::size_t j = 0; j < i; ++j)
            if (desk.monitors[j].adapter == m.adapter && desk.monitors[j].target == m.target)
                return fail(
                    fmt::format("monitors[{}] has the same adapter and target as monitors[{}]", i, j));
    }
    // Primaries are counted only on each active source's lead monitor, so clones sharing a source
    // do not count twice.
    auto sources = active_sources(desk);
    int primaries = 0;
    for (const ActiveSource& s : sources)
        primaries += desk.monitors[s.lead].primary ? 1 : 0;
    if (primaries > 1) return fail("Only one monitor can be the primary monitor");
    // When no active lead is primary, the first active source's lead becomes primary. A desk with
    // no active monitors keeps none.
    if (!sources.empty() && primaries == 0) desk.monitors[sources.front().lead].primary = true;
    // replace_desk_parts passes primary_anywhere as true because its display change runs
    // afterwards. read_desk passes false and demands the origin here.
    if (const DeskMonitor* p = primary_monitor(desk); p && !primary_anywhere && (p->x != 0 || p->y != 0))
        return fail("The primary monitor must be at 0, 0");
    // Only source leads are compared. Clones take their lead's rectangle below, so comparing them
    // would report false overlaps.
    for (std::size_t i = 0; i < sources.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (overlaps(monitor_rect(desk.monitors[sources[i].lead]),
                         monitor_rect(desk.monitors[sources[j].lead])))
                return fail(
                    fmt::format("monitors[{}] overlaps monitors[{}]", sources[i].lead, sources[j].lead));
    // Clones show their source's picture.
    for (std::size_t i = 0; i < desk.monitors.size(); ++i) {
        // This runs after the overlap check, so a clone's own fixture position is ignored rather
        // than checked. It then copies the lead's geometry, orientation and primary flag.
        auto l = lead_of(desk, i);
        if (!l || *l == i) continue;
        DeskMonitor& m = desk.monitors[i];
        const DeskMonitor& lead = desk.monitors[*l];
        m.x = lead.x, m.y = lead.y, m.width = lead.width, m.height = lead.height;
        m.orientation = lead.orientation, m.primary = lead.primary;
    }

    for (std::size_t i = 0; i < desk.windows.size(); ++i) {
        DeskWindow& w = desk.windows[i];
        // An hwnd of 0 means unassigned, so several such windows are not duplicates.
        if (w.hwnd == 0) continue;
        for (std::size_t j = 0; j < i; ++j)
            if (desk.windows[j].hwnd == w.hwnd)
                return fail(fmt::format("windows[{}] has the same hwnd as windows[{}]", i, j));
    }
    // Handles start at least at 0x20000 and 0x10 past the highest given handle. For example, a
    // highest hwnd of 131110 (0x20026) makes nextHwnd 0x20036, and windows given 0 then get
    // 0x20036, 0x20037 and so on.
    Hwnd top = 0x20000;
    for (const DeskWindow& w : desk.windows)
        top = std::max(top, w.hwnd + 0x10);
    desk.nextHwnd = top;
    for (DeskWindow& w : desk.windows)
        if (w.hwnd == 0) w.hwnd = desk.nextHwnd++;
    // Owners and the foreground are checked after handles are assigned. A window given hwnd 0 has
    // no fixed handle, so others cannot name it.
    for (std::size_t i = 0; i < desk.windows.size(); ++i)
        if (desk.windows[i].owner != 0 && !find_window(desk, desk.windows[i].owner))
            return fail(fmt::format("windows[{}].owner names no window", i));
    if (desk.foreground != 0 && !find_window(desk, desk.foreground))
        return fail("foreground names no window");
    // Runs last, once every window holds its final handle.
    sort_bands(desk);
    refresh_handles(desk);
    return {};
}

// Widens to int64 so that unsigned 32-bit values keep their full range in JSON.
Value u(std::uint32_t v) {
    return Value(std::int64_t{v});
}

// interlaced is written only when it is set, unlike the other mode fields.
Value mode_value(const DeskMode& m) {
    json::Object o{{"width", u(m.width)},
                   {"height", u(m.height)},
                   {"refreshHz", u(m.refreshHz)},
                   {"bitsPerPixel", u(m.bitsPerPixel)}};
    if (m.interlaced) o.emplace_back("interlaced", true);
    return o;
}

// Unset brightness, caps and count are written as null, which the readers above turn back into
// unset values.
Value ddc_value(const DeskDdc& d) {
    json::Array physical;
    for (const DeskPhysical& p : d.physical) {
        json::Object vcp;
        for (const auto& [code, values] : p.vcp)
            vcp.emplace_back(code, json::Array{u(values.first), u(values.second)});
        physical.push_back(json::Object{
            {"null", p.null},
            {"brightness", p.brightness ? Value(json::Object{{"min", u(p.brightness->min)},
                                                             {"current", u(p.brightness->current)},
                                                             {"max", u(p.brightness->max)}})
                                        : Value()},
            {"vcp", std::move(vcp)},
            {"caps", p.caps ? Value(*p.caps) : Value()},
            {"acceptsWrites", p.acceptsWrites},
            {"latencyMs", p.latencyMs},
            {"capsLatencyMs", p.capsLatencyMs}});
    }
    return json::Object{{"count", d.count ? u(*d.count) : Value()}, {"physical", std::move(physical)}};
}

// Writes a monitor with every key read_monitor accepts. reportedOrientation is left out, rather
// than nulled, when it is unset.
Value monitor_value(const DeskMonitor& m) {
    json::Array modes;
    for (const DeskMode& mode : m.modes)
        modes.push_back(mode_value(mode));
    json::Object o{{"adapter", u(m.adapter)},
                   {"target", u(m.target)},
                   {"source", u(m.source)},
                   {"gdiName", m.gdiName},
                   {"edidName", m.edidName},
                   {"devicePath", m.devicePath},
                   {"outputTechnology", u(m.outputTechnology)},
                   {"connected", m.connected},
                   {"active", m.active},
                   {"primary", m.primary},
                   {"x", m.x},
                   {"y", m.y},
                   {"width", u(m.width)},
                   {"height", u(m.height)},
                   {"refreshHz", u(m.refreshHz)},
                   {"refreshNumerator", u(m.refreshNumerator)},
                   {"refreshDenominator", u(m.refreshDenominator)},
                   {"bitsPerPixel", u(m.bitsPerPixel)},
                   {"orientation", u(m.orientation)},
                   {"modes", std::move(modes)},
                   {"preferred", m.preferred ? mode_value(*m.preferred) : Value()},
                   {"scaling", u(m.scaling)}};
    if (m.reportedOrientation) o.emplace_back("reportedOrientation", u(*m.reportedOrientation));
    o.emplace_back("dpi", m.dpi ? Value(json::Object{{"recommended", u(m.dpi->recommended)},
                                                     {"current", u(m.dpi->current)},
                                                     {"highest", u(m.dpi->highest)}})
                                : Value());
    // A missing packet is written as null.
    if (m.dpiPacket) {
        json::Array packet;
        for (std::int32_t x : *m.dpiPacket)
            packet.emplace_back(x);
        o.emplace_back("dpiPacket", std::move(packet));
    } else {
        o.emplace_back("dpiPacket", Value());
    }
    o.emplace_back("effectiveDpi", u(m.effectiveDpi));
    o.emplace_back("hdr", json::Object{{"supported", m.hdr.supported},
                                       {"enabled", m.hdr.enabled},
                                       {"forceDisabled", m.hdr.forceDisabled}});
    o.emplace_back("taskbar", m.taskbar ? Value(json::Object{{"edge", m.taskbar->edge},
                                                             {"thickness", u(m.taskbar->thickness)}})
                                        : Value());
    json::Array bars;
    for (const DeskAppBarSpace& b : m.appBars)
        bars.push_back(json::Object{{"hwnd", b.hwnd}, {"edge", b.edge}, {"thickness", u(b.thickness)}});
    o.emplace_back("appBars", std::move(bars));
    o.emplace_back("wallpaper", m.wallpaper);
    o.emplace_back("ddc", m.ddc ? ddc_value(*m.ddc) : Value());
    return o;
}

// Deadlines are written as milliseconds from now, clamped at 0. pendingDrifts and zoomedFrame are
// not written, which is why replace_desk_parts copies them across by hwnd.
Value window_value(const DeskWindow& w, MonoTime now) {
    json::Array retitles;
    for (const DeskRetitle& r : w.retitles)
        retitles.push_back(json::Object{{"at", ms_from(now, r.at)}, {"title", r.title}});
    json::Object o{{"hwnd", w.hwnd},
                   {"pid", u(w.pid)},
                   {"tid", u(w.tid)},
                   {"className", w.className},
                   {"title", w.title},
                   {"x", w.x},
                   {"y", w.y},
                   {"width", w.width},
                   {"height", w.height},
                   {"border", json::Object{{"left", w.border.left},
                                           {"top", w.border.top},
                                           {"right", w.border.right},
                                           {"bottom", w.border.bottom}}},
                   {"frameBounds", w.frameBounds},
                   {"visible", w.visible},
                   {"minimized", w.minimized},
                   {"maximized", w.maximized},
                   {"restoreToMaximized", w.restoreToMaximized},
                   {"topmost", w.topmost},
                   {"toolWindow", w.toolWindow},
                   {"appWindow", w.appWindow},
                   {"owner", w.owner},
                   {"cloaked", w.cloaked},
                   {"hung", w.hung},
                   {"elevated", w.elevated},
                   {"style", w.style ? json::Value(static_cast<std::int64_t>(*w.style)) : json::Value()},
                   {"dpi", static_cast<std::int64_t>(w.dpi)},
                   {"minimizeBox", w.minimizeBox},
                   {"maximizeBox", w.maximizeBox},
                   {"closeBox", w.closeBox},
                   {"iconSmall", static_cast<std::int64_t>(w.iconSmall)},
                   {"iconBig", static_cast<std::int64_t>(w.iconBig)},
                   {"classIconSmall", static_cast<std::int64_t>(w.classIconSmall)},
                   {"classIcon", static_cast<std::int64_t>(w.classIcon)},
                   {"refusesClose", w.refusesClose},
                   {"hostProcess", w.hostProcess}};
    o.emplace_back("drift", w.drift ? Value(json::Object{{"kind", w.drift->kind},
                                                         {"dx", w.drift->dx},
                                                         {"dy", w.drift->dy},
                                                         {"dw", w.drift->dw},
                                                         {"dh", w.drift->dh},
                                                         {"afterMs", w.drift->afterMs},
                                                         {"times", w.drift->times}})
                                    : Value());
    o.emplace_back("closeAt", w.closeAt ? Value(ms_from(now, *w.closeAt)) : Value());
    o.emplace_back("retitle", std::move(retitles));
    return o;
}

// Switches a connected monitor on as Windows does for a newly plugged one: on a free source of its
// adapter, right of the desktop, in its preferred mode.
void switch_on_plugged(Desk& desk, std::size_t index) {
    // Builds the new monitor list on a copy and hands it to change_topology, which applies the
    // change to the desk.
    std::vector<DeskMonitor> next = desk.monitors;
    DeskMonitor& m = next[index];
    m.connected = true;
    std::vector<bool> used(desk.adapters[m.adapter].sources, false);
    std::int32_t right = 0;
    bool any = false;
    // Collects the sources already in use on this adapter and the right edge of the active
    // desktop. For example, monitors spanning 0 to 2560 and 2560 to 4480 give right = 4480.
    for (const ActiveSource& s : active_sources(desk)) {
        const DeskMonitor& o = desk.monitors[s.lead];
        if (s.adapter == m.adapter && s.source < used.size()) used[s.source] = true;
        right = any ? std::max(right, monitor_rect(o).right) : monitor_rect(o).right;
        any = true;
    }
    std::optional<std::uint32_t> source;
    // The monitor keeps its own source when it is free, else it takes the lowest free one. For
    // example, with sources 0 and 1 in use and its source 1, it gets 2.
    if (m.source < used.size() && !used[m.source]) source = m.source;
    for (std::uint32_t s = 0; !source && s < used.size(); ++s)
        if (!used[s]) source = s;
    // With no free source, the monitor is connected but stays off.
    if (!source) {
        m.active = false;
        change_topology(desk, std::move(next));
        return;
    }
    m.source = *source;
    m.active = true;
    // The plugged monitor becomes primary only when nothing else was active, in which case it is
    // also placed at x 0.
    m.primary = !any;
    if (m.preferred) {
        // Sideways orientations swap the preferred width and height. For example, a preferred 1920
        // by 1080 at 90 degrees becomes 1080 by 1920.
        bool turned = m.orientation == 90 || m.orientation == 270;
        m.width = turned ? m.preferred->height : m.preferred->width;
        m.height = turned ? m.preferred->width : m.preferred->height;
        m.refreshHz = m.preferred->refreshHz;
        // The exact refresh ratio is cleared, since it belonged to the old mode.
        m.refreshNumerator = m.refreshDenominator = 0;
    }
    m.x = any ? right : 0;
    m.y = 0;
    change_topology(desk, std::move(next));
}

// Turns x, y, width and height into edges. For example, {10, 20, 100, 50} becomes left 10, top 20,
// right 110, bottom 70.
Result<RectL> read_sized_rect(const Value& v, const std::string& where) {
    Fields f(v, where);
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    f.get("x", x);
    f.get("y", y);
    f.get("width", width);
    f.get("height", height);
    if (auto s = f.finish(); !s) return fail(s.error());
    return RectL{x, y, x + width, y + height};
}

// Reads the wallpaper service part. Rects are keyed by name, and the calls list keeps fixture
// order.
Result<DeskWallpaperService> read_wallpaper_service(const Value& v) {
    Fields f(v, "wallpaperService");
    DeskWallpaperService service;
    f.get("position", service.position);
    if (const Value* r = f.take("rects")) {
        if (!r->is_object()) return fail("wallpaperService.rects must be an object");
        for (const auto& [name, rect] : r->as_object()) {
            auto read = read_sized_rect(rect, "wallpaperService.rects." + name);
            if (!read) return fail(read.error());
            service.rects[name] = *read;
        }
    }
    if (const Value* c = f.take("calls")) {
        if (!c->is_array()) return fail("wallpaperService.calls must be a sequence");
        for (std::size_t i = 0; i < c->as_array().size(); ++i) {
            Fields g(c->as_array()[i], fmt::format("wallpaperService.calls[{}]", i));
            DeskWallpaperCall call;
            g.get("op", call.op);
            g.get("monitor", call.monitor);
            g.get("path", call.path);
            g.get("position", call.position);
            g.get("result", call.result);
            if (auto s = g.finish(); !s) return fail(s.error());
            service.calls.push_back(std::move(call));
        }
    }
    if (auto s = f.finish(); !s) return fail(s.error());
    // position is checked after finish and must be 0 to 5.
    if (service.position > 5) return fail("wallpaperService.position must be 0 to 5");
    return service;
}

// Writes rects back as x, y, width and height, the inverse of read_sized_rect.
Value wallpaper_service_value(const DeskWallpaperService& service) {
    json::Object rects;
    for (const auto& [name, r] : service.rects)
        rects.emplace_back(name, json::Object{{"x", r.left},
                                              {"y", r.top},
                                              {"width", r.right - r.left},
                                              {"height", r.bottom - r.top}});
    json::Array calls;
    for (const DeskWallpaperCall& c : service.calls)
        calls.push_back(json::Object{{"op", c.op},
                                     {"monitor", c.monitor ? Value(*c.monitor) : Value()},
                                     {"path", c.path},
                                     {"position", u(c.position)},
                                     {"result", c.result}});
    return json::Object{{"position", u(service.position)}, {"rects", std::move(rects)}, {"calls", std::move(calls)}};
}

// The top-level world keys that belong to the desk. write_desk writes each of them, so a new part
// must be added to both lists.
bool is_desk_part_key(std::string_view key) {
    return key == "adapters" || key == "monitors" || key == "windows" || key == "foreground" ||
           key == "deskFaults" || key == "desk" || key == "appBars" || key == "wallpaperService" ||
           key == "explorerDesktop" || key == "input" || key == "credentials";
}

// Names a fixture may use in keysDown instead of numeric key codes. input_value uses the same
// table to write codes back as names.
constexpr std::pair<std::string_view, std::uint32_t> kKeyNames[] = {
    {"lbutton", 0x01}, {"rbutton", 0x02}, {"mbutton", 0x04}, {"shift", 0x10},
    {"ctrl", 0x11},    {"alt", 0x12},     {"lwin", 0x5B},    {"rwin", 0x5C}};

// Reads the input part: the cursor, the keys held down and an optional clip rectangle.
Result<DeskInput> read_input(const Value& v) {
    Fields f(v, "input");
    DeskInput input;
    if (const Value* c = f.take("cursor")) {
        Fields g(*c, "input.cursor");
        g.get("x", input.cursor.x);
        g.get("y", input.cursor.y);
        if (auto s = g.finish(); !s) return fail(s.error());
    }
    if (const Value* keys = f.take("keysDown")) {
        if (!keys->is_array()) return fail("input.keysDown must be a sequence");
        // Each key is a known name or a number from 1 to 254. Duplicates are dropped in first-seen
        // order, so ["shift", 16] holds a single 16.
        for (const Value& k : keys->as_array()) {
            std::optional<std::uint32_t> code;
            if (k.is_string()) {
                for (const auto& [name, vk] : kKeyNames)
                    if (k.as_string() == name) code = vk;
            } else if (auto n = json::int_from_value(k, 1, 254, "key"); n) {
                code = static_cast<std::uint32_t>(*n);
            }
            if (!code) return fail("input.keysDown holds a key that is neither a known name nor a code 1 to 254");
            if (std::find(input.keysDown.begin(), input.keysDown.end(), *code) == input.keysDown.end())
                input.keysDown.push_back(*code);
        }
    }
    // An absent clip leaves input.clip unset. Edges are taken as given, without any ordering
    // check.
    if (const Value* c = f.take("clip")) {
        Fields g(*c, "input.clip");
        RectL r;
        g.get("left", r.left);
        g.get("top", r.top);
        g.get("right", r.right);
        g.get("bottom", r.bottom);
        if (auto s = g.finish(); !s) return fail(s.error());
        input.clip = r;
    }
    if (auto s = f.finish(); !s) return fail(s.error());
    return input;
}

// Codes found in kKeyNames are written by name, so 16 reads back as "shift". Other codes stay
// numbers.
Value input_value(const DeskInput& input) {
    json::Array keys;
    for (std::uint32_t code : input.keysDown) {
        Value k(static_cast<std::int64_t>(code));
        for (const auto& [name, vk] : kKeyNames)
            if (vk == code) k = Value(std::string(name));
        keys.push_back(std::move(k));
    }
    json::Object out{{"cursor", json::Object{{"x", input.cursor.x}, {"y", input.cursor.y}}},
                     {"keysDown", std::move(keys)}};
    if (input.clip)
        out.emplace_back("clip", json::Object{{"left", input.clip->left},
                                              {"top", input.clip->top},
                                              {"right", input.clip->right},
                                              {"bottom", input.clip->bottom}});
    return out;
}

// Reads every desk part of a world object. The lists come first, then the single parts, and
// check_desk runs last because it relates records across parts.
Result<Desk> read_desk_parts(const Value& world, MonoTime now, bool primary_anywhere) {
    if (!world.is_object()) return fail("The world must be a JSON object");
    Desk desk;
    desk.now = now;
    if (auto s = read_list(world, "adapters", desk.adapters, read_adapter); !s) return fail(s.error());
    if (auto s = read_list(world, "monitors", desk.monitors, read_monitor); !s) return fail(s.error());
    if (auto s = read_list(
            world, "windows", desk.windows,
            [&](const Value& v, const std::string& where) { return read_window_at(v, where, now); });
        !s)
        return fail(s.error());
    if (auto s = read_list(world, "deskFaults", desk.faults, read_fault); !s) return fail(s.error());
    // A null or absent foreground leaves the default. Otherwise it must be a non-negative handle,
    // which check_desk then requires to exist.
    if (const Value* fg = world.find("foreground"); fg && !fg->is_null()) {
        auto h = json::int_from_value(*fg, 0, std::numeric_limits<std::int64_t>::max(), "i64");
        if (!h) return fail("foreground: " + h.error());
        desk.foreground = *h;
    }
    if (const Value* bars = world.find("appBars"); bars && !bars->is_null()) {
        if (!bars->is_array()) return fail("appBars must be a sequence");
        for (std::size_t i = 0; i < bars->as_array().size(); ++i) {
            Fields g(bars->as_array()[i], fmt::format("appBars[{}]", i));
            DeskAppBar bar;
            g.get_i64("hwnd", bar.hwnd, std::numeric_limits<std::int64_t>::min());
            g.get("callbackMessage", bar.callbackMessage);
            if (auto s = g.finish(); !s) return fail(s.error());
            desk.appBars.push_back(bar);
        }
    }
    // desk.background must be a string of the form "#rrggbb". Anything else, including null, is
    // refused.
    if (const Value* o = world.find("desk")) {
        Fields f(*o, "desk");
        f.get("elevated", desk.options.elevated);
        f.get_i64("settleMs", desk.options.settleMs, 0);
        if (const Value* b = f.take("background")) {
            auto colour = b->is_string() ? parse_colour(b->as_string()) : std::nullopt;
            if (!colour) return fail("desk.background must be a colour \"#rrggbb\"");
            desk.options.background = *colour;
        }
        if (auto s = f.finish(); !s) return fail(s.error());
    }
    if (const Value* o = world.find("wallpaperService")) {
        auto service = read_wallpaper_service(*o);
        if (!service) return fail(service.error());
        desk.wallpaperService = std::move(*service);
    }
    if (const Value* o = world.find("explorerDesktop")) {
        auto explorer = read_explorer_desktop(*o);
        if (!explorer) return fail(explorer.error());
        desk.explorer = std::move(*explorer);
    }
    if (const Value* o = world.find("input")) {
        auto input = read_input(*o);
        if (!input) return fail(input.error());
        desk.input = std::move(*input);
    }
    if (const Value* o = world.find("credentials")) {
        auto credentials = read_credentials_part(*o);
        if (!credentials) return fail(credentials.error());
        desk.credentials = std::move(*credentials);
    }
    if (auto s = check_desk(desk, primary_anywhere); !s) return fail(s.error());
    return desk;
}

}  // namespace

// Fixtures read here must put the primary monitor at the origin themselves.
Result<Desk> read_desk(const Value& world, MonoTime now) {
    return read_desk_parts(world, now, false);
}

bool is_desk_part(std::string_view key) {
    return is_desk_part_key(key);
}

// Errors are prefixed with "window", as in "window.drift.kind".
Result<DeskWindow> read_window(const Value& window, MonoTime now) {
    return read_window_at(window, "window", now);
}

// Appends every desk part, even when empty, so replace_desk_parts always finds a member to
// overwrite for each key that is_desk_part accepts.
void write_desk(const Desk& desk, json::Object& world) {
    json::Array adapters, monitors, windows, faults;
    for (const DeskAdapter& a : desk.adapters)
        adapters.push_back(json::Object{{"name", a.name}, {"luid", u(a.luid)}, {"sources", u(a.sources)}});
    for (const DeskMonitor& m : desk.monitors)
        monitors.push_back(monitor_value(m));
    for (const DeskWindow& w : desk.windows)
        windows.push_back(window_value(w, desk.now));
    for (const DeskFault& f : desk.faults)
        faults.push_back(json::Object{{"op", f.op},
                                      {"target", f.target},
                                      {"phase", f.phase},
                                      {"code", f.code},
                                      {"times", f.times},
                                      {"delayMs", f.delayMs}});
    world.emplace_back("adapters", std::move(adapters));
    world.emplace_back("monitors", std::move(monitors));
    world.emplace_back("windows", std::move(windows));
    world.emplace_back("foreground", desk.foreground);
    world.emplace_back("deskFaults", std::move(faults));
    json::Array bars;
    for (const DeskAppBar& b : desk.appBars)
        bars.push_back(json::Object{{"hwnd", b.hwnd}, {"callbackMessage", u(b.callbackMessage)}});
    world.emplace_back("appBars", std::move(bars));
    world.emplace_back("desk", json::Object{{"elevated", desk.options.elevated},
                                            {"settleMs", desk.options.settleMs},
                                            {"background", colour_text(desk.options.background)}});
    world.emplace_back("wallpaperService", wallpaper_service_value(desk.wallpaperService));
    world.emplace_back("explorerDesktop", explorer_desktop_value(desk.explorer));
    world.emplace_back("input", input_value(desk.input));
    world.emplace_back("credentials", credentials_part_value(desk.credentials));
}

// The desk used when a world gives none. It has two side-by-side monitors (the second starts at
// the first's width, 2560, so they do not overlap) and two windows, with the first in the
// foreground.
std::string_view default_desk_text() {
    return R"({
  "adapters": [{"name": "Simulated Graphics Adapter", "luid": 4096, "sources": 4}],
  "monitors": [
    {"adapter": 0, "target": 0, "source": 0, "edidName": "Contoso 27Q",
     "devicePath": "\\\\?\\DISPLAY#CTS2701#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
     "primary": true, "x": 0, "y": 0, "width": 2560, "height": 1440, "refreshHz": 60,
     "modes": [{"width": 2560, "height": 1440, "refreshHz": 60}, {"width": 1920, "height": 1080, "refreshHz": 60},
               {"width": 1280, "height": 720, "refreshHz": 60}],
     "dpi": {"recommended": 125, "current": 125, "highest": 200},
     "taskbar": {"edge": "bottom", "thickness": 48}},
    {"adapter": 0, "target": 1, "source": 1, "edidName": "Fabrikam 24",
     "devicePath": "\\\\?\\DISPLAY#FAB2400#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
     "x": 2560, "y": 0, "width": 1920, "height": 1080, "refreshHz": 60,
     "modes": [{"width": 1920, "height": 1080, "refreshHz": 60}, {"width": 1280, "height": 720, "refreshHz": 60}],
     "dpi": {"recommended": 100, "current": 100, "highest": 150},
     "taskbar": {"edge": "bottom", "thickness": 40}}
  ],
  "windows": [
    {"hwnd": 131090, "pid": 4100, "className": "Notepad", "title": "notes.txt - Notepad",
     "x": 200, "y": 150, "width": 1000, "height": 700},
    {"hwnd": 131110, "pid": 4200, "className": "CabinetWClass", "title": "Documents",
     "x": 2800, "y": 100, "width": 1200, "height": 800}
  ],
  "foreground": 131090
})";
}

// Applies every timed change due by now before returning the desk. open_scripted_window takes
// lock_world before calling it.
Desk& desk() {
    Desk& d = world().desk;
    sync_desk(d, mono_now());
    return d;
}

// Shifts every absolute deadline by the same amount, so the delays remaining stay the same. For
// example, a close due 2 seconds after the old now is still due 2 seconds after the new now.
void rebase_desk_times(Desk& desk, MonoTime now) {
    auto shift = now - desk.now;
    for (DeskWindow& w : desk.windows) {
        if (w.closeAt) *w.closeAt += shift;
        for (DeskRetitle& r : w.retitles)
            r.at += shift;
        for (DeskWindow::PendingDrift& p : w.pendingDrifts)
            p.at += shift;
    }
    if (desk.settling) desk.settling->first += shift;
    desk.now = now;
}

// Replaces whole parts of the desk. The current desk is written to JSON, the given parts overwrite
// their members, and the result is reread and checked as a complete world.
Result<Desk> replace_desk_parts(const Desk& current, const json::Object& parts) {
    json::Object all;
    write_desk(current, all);
    bool monitors_changed = false, windows_given = false;
    for (const auto& [key, value] : parts) {
        // An unknown part fails before anything is reread, so the desk stays as it was.
        if (!is_desk_part(key)) return fail(fmt::format("The desk has no part \"{}\"", key));
        monitors_changed = monitors_changed || key == "monitors" || key == "adapters";
        windows_given = windows_given || key == "windows";
        for (auto& member : all)
            if (member.first == key) member.second = value;
    }
    // primary_anywhere is true because change_topology, called at the end, is what places the
    // primary monitor.
    auto next = read_desk_parts(Value(std::move(all)), current.now, true);
    if (!next) return fail(next.error());
    // Runtime state that write_desk does not serialise is copied from the current desk unchanged.
    next->staged = current.staged;
    next->handles = current.handles;
    next->nextHandle = current.nextHandle;
    // nextHwnd only grows, so handles that are closed or already given out are not handed out
    // again.
    next->nextHwnd = std::max(next->nextHwnd, current.nextHwnd);
    next->settling = current.settling;
    next->physicalHandles = current.physicalHandles;
    next->nextPhysicalHandle = current.nextPhysicalHandle;
    next->ddcRecord = current.ddcRecord;
    // Per-window state that is not written out survives only for windows whose hwnd still exists
    // after the replacement.
    for (DeskWindow& w : next->windows) {
        if (const DeskWindow* old = find_window(current, w.hwnd)) {
            w.pendingDrifts = old->pendingDrifts;
            w.zoomedFrame = old->zoomedFrame;
        }
    }
    // Run as a display change even when the monitors stay, to put the primary monitor at the origin.
    std::vector<DeskMonitor> monitors = std::move(next->monitors);
    // next starts from the old monitors, so change_topology applies the new list as a change from
    // the current one.
    next->monitors = current.monitors;
    // The third argument is true only when monitors or adapters were given and windows were not.
    change_topology(*next, std::move(monitors), monitors_changed && !windows_given);
    return next;
}

void open_scripted_window(std::uint32_t pid, const json::Value& window) {
    auto lock = lock_world();
    Desk& d = desk();
    auto w = read_window(window, d.now);
    // A window that the world file describes wrongly does not open.
    if (!w) return;
    // The caller's pid replaces any pid in the description. open_window's failure, such as a
    // duplicate hwnd, is also ignored.
    w->pid = pid;
    (void)open_window(d, std::move(*w));
}

void sync_desk(Desk& desk, MonoTime now) {
    // Time only moves forward: an earlier now leaves desk.now as it is but still applies changes
    // already due.
    if (now > desk.now) desk.now = now;
    for (;;) {
        // The earliest change that is due, of any kind, so that changes happen in time order.
        enum class Kind { none, settle, close, retitle, drift } kind = Kind::none;
        MonoTime at{};
        Hwnd hwnd = 0;
        std::size_t item = 0;
        auto consider = [&](MonoTime t, Kind k, Hwnd h, std::size_t i) {
            // Skips events still in the future. An event at the same time as the current pick does
            // not replace it, so on ties a settle goes first, then windows in list order.
            if (t > desk.now || (kind != Kind::none && t >= at)) return;
            kind = k, at = t, hwnd = h, item = i;
        };
        if (desk.settling) consider(desk.settling->first, Kind::settle, 0, 0);
        for (const DeskWindow& w : desk.windows) {
            if (w.closeAt) consider(*w.closeAt, Kind::close, w.hwnd, 0);
            for (std::size_t i = 0; i < w.retitles.size(); ++i)
                consider(w.retitles[i].at, Kind::retitle, w.hwnd, i);
            for (std::size_t i = 0; i < w.pendingDrifts.size(); ++i)
                consider(w.pendingDrifts[i].at, Kind::drift, w.hwnd, i);
        }
        // Each pass applies and removes one event, so the loop ends once nothing more is due. For
        // example, a close due at 50 ms runs before a retitle at 100 ms, and a retitle of that
        // closed window vanishes with it.
        if (kind == Kind::none) return;
        // Called once for each change applied.
        note_desk_changed();
        if (kind == Kind::settle) {
            // The settle is taken out and cleared before change_topology, so the next pass does
            // not find it again.
            std::vector<DeskMonitor> next = std::move(desk.settling->second);
            desk.settling.reset();
            change_topology(desk, std::move(next));
            continue;
        }
        if (kind == Kind::close) {
            close_window(desk, hwnd);
            continue;
        }
        // The hwnd was found in the list this pass and nothing has removed it since, so the lookup
        // cannot be null here.
        DeskWindow& w = *find_window(desk, hwnd);
        if (kind == Kind::retitle) {
            w.title = w.retitles[item].title;
            w.retitles.erase(w.retitles.begin() + static_cast<std::ptrdiff_t>(item));
        } else {
            DeskWindow::PendingDrift d = w.pendingDrifts[item];
            w.pendingDrifts.erase(w.pendingDrifts.begin() + static_cast<std::ptrdiff_t>(item));
            // A drift that falls due while the window is minimized or maximized is used up without
            // moving it. Sizes stop at 0; for example, width 10 with dw -30 becomes 0.
            if (!w.minimized && !w.maximized) {
                w.x += d.dx;
                w.y += d.dy;
                w.width = std::max(0, w.width + d.dw);
                w.height = std::max(0, w.height + d.dh);
            }
        }
    }
}

// An explicit gdiName wins; otherwise the name is derived from the monitor's adapter and source.
std::string gdi_name(const Desk& desk, const DeskMonitor& m) {
    if (!m.gdiName.empty()) return m.gdiName;
    return source_gdi_name(desk, m.adapter, m.source);
}

std::string source_gdi_name(const Desk& desk, std::uint32_t adapter, std::uint32_t source) {
    // Numbers sources from 1 across all adapters in order. For example, source 0 of adapter 1,
    // after an adapter with 4 sources, gives DISPLAY5.
    std::uint32_t n = source + 1;
    for (std::uint32_t a = 0; a < adapter && a < desk.adapters.size(); ++a)
        n += desk.adapters[a].sources;
    // Display-path queries ask for it on every call: no formatting library.
    return "\\\\.\\DISPLAY" + std::to_string(n);
}

// Matches by GDI name, EDID name or device path. A connected and active match is returned at once;
// otherwise the first match is returned, or null when nothing matches.
DeskMonitor* find_monitor(Desk& desk, std::string_view which) {
    DeskMonitor* found = nullptr;
    for (DeskMonitor& m : desk.monitors) {
        bool named = gdi_name(desk, m) == which || (!m.edidName.empty() && m.edidName == which) ||
                     (!m.devicePath.empty() && m.devicePath == which);
        if (!named) continue;
        if (m.connected && m.active) return &m;
        if (!found) found = &m;
    }
    return found;
}

DeskWindow* find_window(Desk& desk, Hwnd hwnd) {
    for (DeskWindow& w : desk.windows)
        if (w.hwnd == hwnd) return &w;
    return nullptr;
}

const DeskWindow* find_window(const Desk& desk, Hwnd hwnd) {
    for (const DeskWindow& w : desk.windows)
        if (w.hwnd == hwnd) return &w;
    return nullptr;
}

Status unplug_monitor(Desk& desk, std::string_view which) {
    DeskMonitor* m = find_monitor(desk, which);
    if (!m) return fail(fmt::format("No monitor is named {}", which));
    if (!m->connected) return fail(fmt::format("Monitor {} is not plugged in", which));
    // The index is taken before the copy, because the pointer points into desk.monitors, not into
    // next.
    std::size_t index = static_cast<std::size_t>(m - desk.monitors.data());
    std::vector<DeskMonitor> next = desk.monitors;
    next[index].connected = false;
    next[index].active = false;
    // Cleared here, so that change_topology is handed a desk without a primary on an unplugged
    // monitor.
    next[index].primary = false;
    change_topology(desk, std::move(next));
    return {};
}

Status plug_monitor(Desk& desk, std::string_view which) {
    DeskMonitor* m = find_monitor(desk, which);
    if (!m) return fail(fmt::format("No monitor is named {}", which));
    if (m->connected) return fail(fmt::format("Monitor {} is already plugged in", which));
    switch_on_plugged(desk, static_cast<std::size_t>(m - desk.monitors.data()));
    return {};
}

// The monitor enters the list disconnected and is then switched on as a newly plugged one. Its
// fixture source is only a preference, and switch_on_plugged may change it.
Status add_monitor(Desk& desk, DeskMonitor monitor) {
    if (monitor.adapter >= desk.adapters.size()) return fail("The monitor's adapter does not exist");
    for (const DeskMonitor& m : desk.monitors)
        if (m.adapter == monitor.adapter && m.target == monitor.target)
            return fail("A monitor is already connected to that output");
    // As in read_monitor, a monitor without modes gets its current mode as its only mode.
    if (monitor.modes.empty()) monitor.modes.push_back(current_listed_mode(monitor));
    monitor.connected = false;
    monitor.active = false;
    monitor.primary = false;
    desk.monitors.push_back(std::move(monitor));
    switch_on_plugged(desk, desk.monitors.size() - 1);
    return {};
}

Result<Hwnd> open_window(Desk& desk, DeskWindow window) {
    // A handle of 0 gets the next unused handle, skipping any that fixtures or replaced parts have
    // already taken.
    if (window.hwnd == 0) {
        while (find_window(desk, desk.nextHwnd))
            ++desk.nextHwnd;
        window.hwnd = desk.nextHwnd++;
    } else if (find_window(desk, window.hwnd)) {
        return fail(fmt::format("A window with handle {} already exists", window.hwnd));
    }
    if (window.owner != 0 && !find_window(desk, window.owner))
        return fail(fmt::format("The owner window {} does not exist", window.owner));
    Hwnd hwnd = window.hwnd;
    // Only a window that can be seen and used takes the foreground. A hidden, minimized, tool or
    // cloaked window opens without activating.
    bool activate = window.visible && !window.minimized && !window.toolWindow && !window.cloaked;
    // New windows go to the front of the list before the list is re-sorted.
    desk.windows.insert(desk.windows.begin(), std::move(window));
    sort_bands(desk);
    if (activate) desk.foreground = hwnd;
    return hwnd;
}

bool close_window(Desk& desk, Hwnd hwnd) {
    if (!find_window(desk, hwnd)) return false;
    // Owned windows close with their owner, at any depth. For example, if A owns B and B owns C,
    // closing A removes all three. The index loop stays valid as doomed grows.
    std::vector<Hwnd> doomed{hwnd};
    for (std::size_t i = 0; i < doomed.size(); ++i)
        for (const DeskWindow& w : desk.windows)
            if (w.owner == doomed[i] && std::find(doomed.begin(), doomed.end(), w.hwnd) == doomed.end())
                doomed.push_back(w.hwnd);
    std::erase_if(desk.windows, [&](const DeskWindow& w) {
        return std::find(doomed.begin(), doomed.end(), w.hwnd) != doomed.end();
    });
    // The foreground is re-picked only when it was among the windows closed.
    if (std::find(doomed.begin(), doomed.end(), desk.foreground) != doomed.end()) pick_next_foreground(desk);
    return true;
}

}  // namespace corvane::platform::sim
