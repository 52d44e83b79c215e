// The simulated world: reading it from JSON, writing it back, resetting and patching it.
#include "platform/sim/world.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <thread>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/paths.h"
#include "platform/sim/registry_paths.h"
#include "platform/sim/sim_clock.h"

// The process environment as NAME=value strings; inherit_environment walks it when a world asks to
// inherit the environment.
extern char** environ;

namespace corvane::platform::sim {
namespace {

using json::Array;
using json::Object;
using json::Value;

// All state of the simulated world in one place, reached only through holder(): the world itself,
// the lock every platform call takes, and the bookkeeping that the release of the outermost lock
// uses to write the desk, run the desk observer and tell the foreground listener.
struct Holder {
    WorldMutex mutex;
    World world;
    // Set by lock_world before the built-in world is installed, so a lock_world reached during
    // that install does not start a second one; persist_desk and the desk observer do nothing
    // while it is false.
    bool initialized = false;
    // The desk as last written to <sandbox>/desk.json; the release of the outermost lock writes the desk
    // again when it differs, so a restart on the same sandbox finds it as the run left it.
    std::optional<Desk> persisted;
    // A desk that could not be written (its sandbox removed under the running program) waits this long
    // before the next try, doubling up to kPersistPauseMax; zero while writes succeed.
    std::chrono::milliseconds persist_pause{0};
    // Before this time a failed desk write is not tried again; it is only consulted while
    // persist_pause is above zero.
    MonoTime persist_retry_at{};
    // Whether the desk may differ from `persisted` by more than its clock: set by every hold that may
    // change the world, cleared once the file holds the desk.
    bool desk_unsaved = true;
    // Told of a new foreground window when the outermost lock is released.
    ForegroundListener foreground_listener;
    // The foreground window last reported to the listener; unlock compares the desk's foreground
    // with it so the listener hears of each change once.
    Hwnd seen_foreground = 0;
    DeskObserver observed_by = nullptr;  // the desk observer that last ran
    // Runs at static destruction: a sandbox this program made is removed with everything in it,
    // and the error code keeps a failing removal from throwing at exit. A sandbox named by the
    // world file is left alone.
    ~Holder() {
        if (world.sandboxOwned && !world.sandbox.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(world.sandbox, ec);
        }
    }
};

// A function-local static, built on first use, so the world exists before any platform call needs
// it and its construction is thread-safe by the language's rules.
Holder& holder() {
    static Holder h;
    return h;
}

// Installed by the first lock_world and by reset_world when given empty text. It names no pid for
// `self`, so selfPid keeps the real process id that install sets, and it gives no sandbox, so
// install makes a temporary one that the program owns.
constexpr std::string_view default_world = R"({
  "drives": "C",
  "user": "user",
  "clock": {"mode": "real"},
  "inheritEnvironment": true,
  "self": {"exePath": "C:\\Program Files\\Tessaly\\Tessaly.exe"},
  "processes": [{"pid": 4100, "exePath": "C:\\Windows\\System32\\notepad.exe"},
                {"pid": 4200, "exePath": "C:\\Windows\\explorer.exe"}],
  "registry": {
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion": {
      "CurrentBuild": "22631",
      "CurrentBuildNumber": "22631",
      "DisplayVersion": "23H2",
      "ProductName": "Windows 10 Pro",
      "UBR": {"type": "dword", "value": 4460}
    },
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize": {
      "AppsUseLightTheme": {"type": "dword", "value": 1}
    }
  }
})";

// ---- desk part: the keys of the world file that belong to the desk model ----------------------------
bool is_desk_key(std::string_view key) {
    // The desk model decides which top-level keys are its own; install and patch_world send those
    // keys to it instead of to read_part.
    return is_desk_part(key);
}

// ---- small readers -----------------------------------------------------------------------------------

std::string where(std::string_view part) {
    // The prefix of every error message about a world part, e.g. part "clock" gives "World part
    // `clock`".
    return "World part `" + std::string(part) + "`";
}

// Rejects a non-object and any key not in `keys`; it does not check that listed keys are present,
// which each caller does for the ones it needs. E.g. {"mode":"real","speed":2} for part clock
// fails on `speed`.
Status only_keys(const Value& v, std::string_view part, std::initializer_list<std::string_view> keys) {
    if (!v.is_object()) return fail(where(part) + " must be an object.");
    for (const auto& [k, _] : v.as_object())
        if (std::find(keys.begin(), keys.end(), k) == keys.end())
            return fail(where(part) + " has the unknown key `" + k + "`.");
    return {};
}

// Returns a copy of the string, so the result outlives the JSON value.
Result<std::string> text(const Value& v, std::string_view part, std::string_view key) {
    if (!v.is_string()) return fail(where(part) + ": `" + std::string(key) + "` must be a string.");
    return v.as_string();
}

// Accepts only the signed integer kind within [min, max]; a number of any other kind fails, so
// callers that take the full unsigned 64-bit range (qword values, randomSeed) check for the
// unsigned kind before calling this. E.g. a dword of 4294967296 is above max and fails.
Result<std::int64_t> integer(const Value& v, std::string_view part, std::string_view key, std::int64_t min,
                             std::int64_t max) {
    if (v.kind() != json::Kind::integer || v.as_i64() < min ||
        v.as_i64() > max)
        return fail(where(part) + ": `" + std::string(key) + "` must be an integer from " +
                    std::to_string(min) + " to " + std::to_string(max) + ".");
    return v.as_i64();
}

Result<bool> boolean(const Value& v, std::string_view part, std::string_view key) {
    if (!v.is_bool()) return fail(where(part) + ": `" + std::string(key) + "` must be true or false.");
    return v.as_bool();
}

// The pointer is into `v`, so it stays valid only as long as the value passed in.
Result<const Array*> array(const Value& v, std::string_view part) {
    if (!v.is_array()) return fail(where(part) + " must be a list.");
    return &v.as_array();
}

// Evaluates `expr` once into `var_r`, returns its error from the enclosing function on failure,
// and otherwise moves the value into a new local `var`. Both names are declared in the current
// scope, so a name can be used once per scope.
#define TRY(var, expr)                                     \
    auto var##_r = (expr);                                 \
    if (!var##_r) return fail(std::move(var##_r.error())); \
    auto var = std::move(*var##_r)

// The same early return for calls that give only a status; the if-initialiser keeps `s_` local to
// the statement, so it can be used any number of times in a scope.
#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return fail(std::move(s_.error()))

// ---- parts -------------------------------------------------------------------------------------------

std::string hex(const std::vector<std::uint8_t>& bytes) {
    // Two lowercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff". unhex reads it
    // back.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Accepts digits of either case and gives one byte per pair: "0aFf" gives {10, 255}. An odd length
// or any non-hex character fails with the same message; an empty string gives no bytes.
Result<std::vector<std::uint8_t>> unhex(std::string_view s, std::string_view part) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (s.size() % 2)
        return fail(where(part) + ": binary values are written as pairs of hexadecimal digits.");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int a = nibble(s[i]), b = nibble(s[i + 1]);
        if (a < 0 || b < 0)
            return fail(where(part) + ": binary values are written as pairs of hexadecimal digits.");
        out.push_back(static_cast<std::uint8_t>(a * 16 + b));
    }
    return out;
}

// One table serves both read_reg_value and reg_value_json, so the words a world file uses and the
// words written back always match.
constexpr std::pair<RegType, std::string_view> reg_type_words[] = {{RegType::sz, "sz"},
                                                                   {RegType::expand_sz, "expand_sz"},
                                                                   {RegType::dword, "dword"},
                                                                   {RegType::qword, "qword"},
                                                                   {RegType::binary, "binary"}};

// A bare JSON string sets only `text`, leaving the type at RegValue's default; any other form must
// be an object with `type` and `value`, and `utf16` is only looked at for the two text types.
Result<RegValue> read_reg_value(const Value& v) {
    constexpr std::string_view part = "registry";
    RegValue out;
    if (v.is_string()) {
        out.text = v.as_string();
        return out;
    }
    TRY_STATUS(only_keys(v, part, {"type", "value", "utf16"}));
    const Value* type = v.find("type");
    const Value* value = v.find("value");
    if (!type || !value) return fail(where(part) + ": a typed value needs `type` and `value`.");
    TRY(word, text(*type, part, "type"));
    auto it = std::find_if(std::begin(reg_type_words), std::end(reg_type_words),
                           [&](const auto& p) { return p.second == word; });
    if (it == std::end(reg_type_words)) return fail(where(part) + ": unknown value type \"" + word + "\".");
    out.type = it->first;
    switch (out.type) {
        case RegType::sz:
        case RegType::expand_sz: {
            TRY(t, text(*value, part, "value"));
            out.text = t;
            // {"type": "sz", "value": "...", "utf16": "hex"}: the stored data itself, as the text cannot
            // hold unpaired surrogates.
            if (const Value* raw = v.find("utf16")) {
                TRY(h, text(*raw, part, "utf16"));
                TRY(bytes, unhex(h, part));
                // UTF-16 code units are two bytes each, so an odd byte count cannot be stored
                // data: "4100" is accepted, "41" is not.
                if (bytes.size() % 2) return fail(where(part) + ": `utf16` must hold whole code units.");
                out.bytes = std::move(bytes);
            }
            break;
        }
        case RegType::dword: {
            // The full unsigned 32-bit range, 0 to 4294967295; a negative number fails.
            TRY(n, integer(*value, part, "value", 0, 4294967295LL));
            out.number = static_cast<std::uint64_t>(n);
            break;
        }
        case RegType::qword: {
            // A number above INT64_MAX can only be held by the unsigned kind and is taken whole;
            // otherwise the signed reader is used, which rejects negative values.
            if (v.find("value")->kind() == json::Kind::unsigned_integer) {
                out.number = value->as_u64();
            } else {
                TRY(n, integer(*value, part, "value", 0, INT64_MAX));
                out.number = static_cast<std::uint64_t>(n);
            }
            break;
        }
        case RegType::binary: {
            TRY(t, text(*value, part, "value"));
            TRY(bytes, unhex(t, part));
            out.bytes = std::move(bytes);
            break;
        }
    }
    return out;
}

// The inverse of read_reg_value: an sz value with no raw bytes is written as a bare string,
// everything else as {"type","value"} with `utf16` added for text types that carry bytes. E.g. a
// dword 1 gives {"type":"dword","value":1}, while expand_sz is always an object.
Value reg_value_json(const RegValue& v) {
    const bool text_type = v.type == RegType::sz || v.type == RegType::expand_sz;
    if (v.type == RegType::sz && v.bytes.empty()) return Value(v.text);
    Value value;
    switch (v.type) {
        case RegType::sz:
        case RegType::expand_sz:
            value = Value(v.text);
            break;
        case RegType::dword:
        case RegType::qword:
            value = Value(v.number);
            break;
        case RegType::binary:
            value = Value(hex(v.bytes));
            break;
    }
    // Starts at "sz" and takes the word of the matching table entry, so every RegType in the table
    // gets its own word.
    std::string_view word = "sz";
    for (const auto& [t, w] : reg_type_words)
        if (t == v.type) word = w;
    Object out{{"type", Value(word)}, {"value", std::move(value)}};
    if (text_type && !v.bytes.empty()) out.emplace_back("utf16", Value(hex(v.bytes)));
    return Value(std::move(out));
}

// The words a world file uses for the operations in fsFaults, read by read_part and written back
// through fs_op_word.
constexpr std::pair<FsOp, std::string_view> fs_op_words[] = {
    {FsOp::create, "create"},     {FsOp::open, "open"},     {FsOp::write, "write"},
    {FsOp::flush, "flush"},       {FsOp::rename, "rename"}, {FsOp::remove, "remove"},
    {FsOp::metadata, "metadata"}, {FsOp::list, "list"},     {FsOp::create_folder, "createFolder"},
    {FsOp::lock, "lock"}};

// What a reset or patch does to the clock.
struct ClockPlan {
    bool given = false;
    ClockSetup setup;
};

// The live clock as a part: its mode word, the current wall time and the uptime in milliseconds.
// It is written by world_to_json and is the base a clock patch is merged with.
Value clock_json() {
    return Value(Object{{"mode", Value(clock_mode_word(clock_mode()))},
                        {"wall", Value(wall_text(wall_now()))},
                        {"uptimeMs", Value(static_cast<std::int64_t>(tick_count_ms()))}});
}

// Each of the three keys is optional and leaves its ClockSetup field as default when absent. The
// bound on uptimeMs, INT64_MAX / 1,000,000, keeps the uptime counted in nanoseconds within a
// signed 64-bit number.
Result<ClockSetup> read_clock(const Value& v) {
    constexpr std::string_view part = "clock";
    TRY_STATUS(only_keys(v, part, {"mode", "wall", "uptimeMs"}));
    ClockSetup out;
    if (const Value* m = v.find("mode")) {
        TRY(word, text(*m, part, "mode"));
        TRY(mode, clock_mode_from_word(word));
        out.mode = mode;
    }
    if (const Value* t = v.find("wall")) {
        TRY(word, text(*t, part, "wall"));
        TRY(wall, parse_wall_text(word));
        out.wall = wall;
    }
    if (const Value* u = v.find("uptimeMs")) {
        TRY(ms, integer(*u, part, "uptimeMs", 0, INT64_MAX / 1'000'000));
        out.uptime = std::chrono::milliseconds(ms);
    }
    return out;
}

std::string default_known(const World& w, std::string_view leaf) {
    return "C:\\Users\\" + w.user + "\\AppData\\" + std::string(leaf);
}

// An absent text is written as null, which read_part reads back as absent for knownFolders,
// launches and programs.
Value opt_text(const std::optional<std::string>& s) {
    return s ? Value(*s) : Value();
}

// The JSON of one stored part of the world (not clock, not files, not desk parts).
Value part_json(const World& w, std::string_view key) {
    if (key == "sandbox") return Value(w.sandbox);
    if (key == "drives") return Value(w.drives);
    if (key == "user") return Value(w.user);
    if (key == "knownFolders")
        return Value(Object{{"roamingAppData", opt_text(w.roamingAppData)},
                            {"localAppData", opt_text(w.localAppData)}});
    if (key == "fsFaults") {
        Array list;
        for (const auto& f : w.fsFaults)
            list.push_back(Value(Object{{"path", Value(f.path)},
                                        {"op", Value(fs_op_word(f.op))},
                                        {"code", Value(static_cast<std::int64_t>(f.code))},
                                        {"times", Value(static_cast<std::int64_t>(f.times))}}));
        return Value(std::move(list));
    }
    if (key == "self")
        return Value(
            Object{{"pid", Value(static_cast<std::int64_t>(w.selfPid))}, {"exePath", Value(w.selfExe)}});
    if (key == "processes") {
        Array list;
        for (const auto& p : w.processes)
            list.push_back(Value(Object{{"pid", Value(static_cast<std::int64_t>(p.pid))},
                                        {"exePath", Value(p.exePath)},
                                        {"protected", Value(p.isProtected)},
                                        {"elevation", Value(p.elevation)}}));
        return Value(std::move(list));
    }
    if (key == "programs") {
        Array list;
        for (const auto& p : w.programs) {
            Array windows;
            for (const auto& sw : p.windows)
                windows.push_back(Value(Object{{"afterMs", Value(sw.afterMs)}, {"window", sw.window}}));
            list.push_back(Value(
                Object{{"exePath", Value(p.exePath)},
                       {"failCode", p.failCode ? Value(static_cast<std::int64_t>(*p.failCode)) : Value()},
                       {"breakawayFailCode",
                        p.breakawayFailCode ? Value(static_cast<std::int64_t>(*p.breakawayFailCode)) : Value()},
                       {"windows", Value(std::move(windows))},
                       {"icon", p.icon ? *p.icon : Value()}}));
        }
        return Value(std::move(list));
    }
    if (key == "launches") {
        Array list;
        for (const auto& l : w.launches) {
            Array args;
            for (const auto& a : l.args)
                args.push_back(Value(a));
            list.push_back(Value(Object{{"program", Value(l.program)},
                                        {"commandLine", Value(l.commandLine)},
                                        {"args", Value(std::move(args))},
                                        {"workingFolder", opt_text(l.workingFolder)},
                                        {"pid", Value(static_cast<std::int64_t>(l.pid))}}));
        }
        return Value(std::move(list));
    }
    if (key == "registry") {
        Object keys;
        for (const auto& [_, k] : w.registry) {
            Object values;
            for (const auto& [folded, v] : k.values)
                values.emplace_back(k.names.at(folded), reg_value_json(v));
            keys.emplace_back(k.path, Value(std::move(values)));
        }
        return Value(std::move(keys));
    }
    if (key == "registryDenied") {
        Array list;
        for (const auto& d : w.registryDenied)
            list.push_back(Value(d));
        return Value(std::move(list));
    }
    if (key == "environment") {
        Object vars;
        for (const auto& [_, nv] : w.environment)
            vars.emplace_back(nv.first, Value(nv.second));
        return Value(std::move(vars));
    }
    if (key == "randomSeed") return w.randomSeed ? Value(*w.randomSeed) : Value();
    if (key == "hotkeys") return hotkey_part_json(w.hotkeys);
    if (key == "system") return system_part_json(w.system);
    if (is_network_part(key)) return network_part_json(w.network, key);
    if (key == "pipes") return pipe_part_json(w.pipes);
    if (key == "authenticode") return trust_part_json(w.trust);
    return Value();
}

// The stored parts in the order world_to_json writes them, after the sandbox and the clock.
// patch_world accepts a key outside clock, files, sandbox and the desk keys only if it is listed
// here.
constexpr std::string_view stored_parts[] = {
    "sandbox",  "drives",   "user",     "knownFolders",   "fsFaults",    "self",      "processes",
    "programs", "launches", "registry", "registryDenied", "environment", "randomSeed", "hotkeys",
    "system", "network", "firewall", "elevation", "pipes", "authenticode"};

// Reads one stored part into the world, replacing what it held.
Status read_part(World& w, std::string_view key, const Value& v) {
    if (key == "hotkeys") return read_hotkey_part(w.hotkeys, v);
    if (key == "system") return read_system_part(w.system, v);
    if (is_network_part(key)) return read_network_part(w.network, key, v);
    if (key == "pipes") return read_pipe_part(w.pipes, v);
    if (key == "authenticode") return read_trust_part(w.trust, v);
    if (key == "sandbox") {
        TRY(s, text(v, key, "sandbox"));
        w.sandbox = s;
        return {};
    }
    if (key == "drives") {
        TRY(s, text(v, key, "drives"));
        // Letters are upper-cased as they are read: "cd" gives "CD". An empty string is accepted
        // and gives a world with no drives.
        std::string letters;
        for (char c : s) {
            if (!std::isalpha(static_cast<unsigned char>(c)))
                return fail(where(key) + " must list drive letters, as in \"CD\".");
            letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        w.drives = letters;
        return {};
    }
    if (key == "user") {
        TRY(s, text(v, key, "user"));
        // The name becomes a folder in the default known-folder paths, so an empty name and any
        // character Windows forbids in a path component are rejected.
        if (s.empty() || s.find_first_of("\\/:*?\"<>|") != std::string::npos)
            return fail(where(key) + " must be a plain user name.");
        w.user = s;
        return {};
    }
    if (key == "knownFolders") {
        TRY_STATUS(only_keys(v, key, {"roamingAppData", "localAppData"}));
        // A missing key leaves that folder as it was (install then gives it its default); null
        // clears it; a string replaces it.
        for (auto [name, slot] :
             {std::pair{"roamingAppData", &w.roamingAppData}, {"localAppData", &w.localAppData}}) {
            const Value* f = v.find(name);
            if (!f) continue;
            if (f->is_null()) {
                slot->reset();
            } else {
                TRY(s, text(*f, key, name));
                *slot = s;
            }
        }
        return {};
    }
    if (key == "fsFaults") {
        TRY(list, array(v, key));
        std::vector<FsFault> faults;
        for (const Value& e : *list) {
            TRY_STATUS(only_keys(e, key, {"path", "op", "code", "times"}));
            FsFault f;
            const Value* path = e.find("path");
            const Value* op = e.find("op");
            if (!path || !op) return fail(where(key) + ": each fault needs `path` and `op`.");
            TRY(p, text(*path, key, "path"));
            TRY(word, text(*op, key, "op"));
            f.path = p;
            auto it = std::find_if(std::begin(fs_op_words), std::end(fs_op_words),
                                   [&](const auto& x) { return x.second == word; });
            if (it == std::end(fs_op_words))
                return fail(where(key) + ": unknown operation \"" + word + "\".");
            f.op = it->first;
            // A fault without `code` gets 32 for lock and 5 for every other operation; a given
            // code must be from 1 to 4294967295.
            f.code = f.op == FsOp::lock ? 32 : 5;
            if (const Value* c = e.find("code")) {
                TRY(n, integer(*c, key, "code", 1, 4294967295LL));
                f.code = static_cast<std::uint32_t>(n);
            }
            if (const Value* t = e.find("times")) {
                // Allowed from -1 to 1,000,000; a count of 0 drops the fault from the list, and an
                // absent count leaves the FsFault default.
                TRY(n, integer(*t, key, "times", -1, 1'000'000));
                if (n == 0) continue;
                f.times = static_cast<int>(n);
            }
            faults.push_back(std::move(f));
        }
        w.fsFaults = std::move(faults);
        return {};
    }
    if (key == "self") {
        TRY_STATUS(only_keys(v, key, {"pid", "exePath"}));
        if (const Value* p = v.find("pid")) {
            TRY(n, integer(*p, key, "pid", 1, 4294967295LL));
            w.selfPid = static_cast<std::uint32_t>(n);
        }
        if (const Value* e = v.find("exePath")) {
            TRY(s, text(*e, key, "exePath"));
            w.selfExe = s;
        }
        return {};
    }
    if (key == "processes") {
        TRY(list, array(v, key));
        std::vector<SimProcess> out;
        for (const Value& e : *list) {
            TRY_STATUS(only_keys(e, key, {"pid", "exePath", "protected", "elevation"}));
            SimProcess p;
            const Value* pid = e.find("pid");
            if (!pid) return fail(where(key) + ": each process needs a `pid`.");
            TRY(n, integer(*pid, key, "pid", 1, 4294967295LL));
            p.pid = static_cast<std::uint32_t>(n);
            if (const Value* x = e.find("exePath")) {
                TRY(s, text(*x, key, "exePath"));
                p.exePath = s;
            }
            if (const Value* x = e.find("protected")) {
                TRY(b, boolean(*x, key, "protected"));
                p.isProtected = b;
            }
            if (const Value* x = e.find("elevation")) {
                TRY(s, text(*x, key, "elevation"));
                // The empty string is accepted beside the four words, as it is what part_json
                // writes for a process that names no elevation.
                if (s != "" && s != "no" && s != "yes" && s != "unknown" && s != "unopenable")
                    return fail(where(key) + ": `elevation` is one of no, yes, unknown, unopenable.");
                p.elevation = s;
            }
            out.push_back(std::move(p));
        }
        w.processes = std::move(out);
        // nextPid only grows: with pids 4100 and 4200 it becomes at least 4204, so a pid handed
        // out later cannot match a listed process. A patch works on a copy that keeps the old
        // value, so a patch never lowers it either.
        for (const auto& p : w.processes)
            w.nextPid = std::max(w.nextPid, p.pid + 4);
        return {};
    }
    if (key == "programs") {
        TRY(list, array(v, key));
        std::vector<Program> out;
        for (const Value& e : *list) {
            TRY_STATUS(only_keys(e, key, {"exePath", "failCode", "breakawayFailCode", "windows", "icon"}));
            Program p;
            const Value* exe = e.find("exePath");
            if (!exe) return fail(where(key) + ": each program needs an `exePath`.");
            TRY(s, text(*exe, key, "exePath"));
            p.exePath = s;
            // Null and absence both mean no fail code, which is how part_json writes an unset one;
            // 0 is outside the range and fails.
            if (const Value* c = e.find("failCode"); c && !c->is_null()) {
                TRY(n, integer(*c, key, "failCode", 1, 4294967295LL));
                p.failCode = static_cast<std::uint32_t>(n);
            }
            if (const Value* c = e.find("breakawayFailCode"); c && !c->is_null()) {
                TRY(n, integer(*c, key, "breakawayFailCode", 1, 4294967295LL));
                p.breakawayFailCode = static_cast<std::uint32_t>(n);
            }
            if (const Value* ws = e.find("windows")) {
                TRY(wl, array(*ws, key));
                for (const Value& sw : *wl) {
                    TRY_STATUS(only_keys(sw, key, {"afterMs", "window"}));
                    ScriptedWindow out_w;
                    if (const Value* a = sw.find("afterMs")) {
                        // The same bound as uptimeMs, for the same nanosecond count. The `window`
                        // value is kept as raw JSON and is not checked here.
                        TRY(n, integer(*a, key, "afterMs", 0, INT64_MAX / 1'000'000));
                        out_w.afterMs = n;
                    }
                    if (const Value* win = sw.find("window")) out_w.window = *win;
                    p.windows.push_back(std::move(out_w));
                }
            }
            if (const Value* icon = e.find("icon"); icon && !icon->is_null()) p.icon = *icon;
            out.push_back(std::move(p));
        }
        w.programs = std::move(out);
        return {};
    }
    if (key == "launches") {
        TRY(list, array(v, key));
        std::vector<Launch> out;
        for (const Value& e : *list) {
            TRY_STATUS(only_keys(e, key, {"program", "commandLine", "args", "workingFolder", "pid"}));
            Launch l;
            if (const Value* x = e.find("program")) {
                TRY(s, text(*x, key, "program"));
                l.program = s;
            }
            if (const Value* x = e.find("commandLine")) {
                TRY(s, text(*x, key, "commandLine"));
                l.commandLine = s;
            }
            if (const Value* x = e.find("args")) {
                TRY(args, array(*x, key));
                for (const Value& a : *args) {
                    TRY(s, text(a, key, "args"));
                    l.args.push_back(s);
                }
            }
            if (const Value* x = e.find("workingFolder"); x && !x->is_null()) {
                TRY(s, text(*x, key, "workingFolder"));
                l.workingFolder = s;
            }
            if (const Value* x = e.find("pid")) {
                TRY(n, integer(*x, key, "pid", 0, 4294967295LL));
                l.pid = static_cast<std::uint32_t>(n);
            }
            out.push_back(std::move(l));
        }
        w.launches = std::move(out);
        return {};
    }
    if (key == "registry") {
        if (!v.is_object()) return fail(where(key) + " must be an object of keys.");
        // Values are built in a scratch World so set_reg_value can be used on it, and only a
        // registry read in full replaces `w.registry`. Each key gets an entry even when it holds
        // no values, so empty keys survive a round trip.
        World scratch;
        for (const auto& [k, values] : v.as_object()) {
            std::string path = normalize_reg_key(k);
            // The check is made on the normalised path, so any spelling that normalize_reg_key
            // turns into an HKCU or HKLM path is accepted.
            if (path.rfind("HKCU", 0) != 0 && path.rfind("HKLM", 0) != 0)
                return fail(where(key) + ": the key \"" + k + "\" is not under HKCU or HKLM.");
            if (!values.is_object()) return fail(where(key) + ": the key \"" + k + "\" must hold an object.");
            scratch.registry[fold_case(path)].path = path;
            for (const auto& [name, rv] : values.as_object()) {
                TRY(value, read_reg_value(rv));
                set_reg_value(scratch, path, name, value);
            }
        }
        w.registry = std::move(scratch.registry);
        return {};
    }
    if (key == "registryDenied") {
        TRY(list, array(v, key));
        std::vector<std::string> out;
        for (const Value& e : *list) {
            TRY(s, text(e, key, "registryDenied"));
            // Stored normalised, so entries can be compared with the normalised key paths of the
            // registry part.
            out.push_back(normalize_reg_key(s));
        }
        w.registryDenied = std::move(out);
        return {};
    }
    if (key == "environment") {
        if (!v.is_object()) return fail(where(key) + " must be an object of names and values.");
        // Keyed by the upper-cased name, with the name as given and its value, so names differing
        // only in case are one variable: {"Path":"a","PATH":"b"} keeps one entry holding "PATH"
        // and "b".
        std::map<std::string, std::pair<std::string, std::string>> env;
        for (const auto& [name, value] : v.as_object()) {
            if (name.empty() || name.find('=') != std::string::npos)
                return fail(where(key) + ": \"" + name + "\" is not a variable name.");
            TRY(s, text(value, key, name));
            std::string upper = name;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            env[upper] = {name, s};
        }
        w.environment = std::move(env);
        return {};
    }
    // Null clears the seed but leaves the generator where it is. The generator is reseeded only
    // when the seed changes, so a patch that repeats the current seed does not restart its
    // sequence.
    if (key == "randomSeed") {
        if (v.is_null()) {
            w.randomSeed.reset();
            return {};
        }
        std::uint64_t seed = 0;
        if (v.kind() == json::Kind::unsigned_integer) {
            seed = v.as_u64();
        } else {
            TRY(n, integer(v, key, "randomSeed", 0, INT64_MAX));
            seed = static_cast<std::uint64_t>(n);
        }
        if (!w.randomSeed || *w.randomSeed != seed) w.random.seed(seed);
        w.randomSeed = seed;
        return {};
    }
    return fail("The world has no part `" + std::string(key) + "`.");
}

// Files the world asks for: Windows path -> content; written through the seam, ignoring injected faults.
Result<std::vector<std::pair<std::string, std::string>>> read_files(const Value& v) {
    if (!v.is_object()) return fail(where("files") + " must be an object of paths and contents.");
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [path, content] : v.as_object()) {
        TRY(s, text(content, "files", path));
        if (!parse_win_path(path))
            return fail(where("files") + ": \"" + path + "\" is not a local Windows path.");
        out.emplace_back(path, s);
    }
    return out;
}

// The world's fsFaults are taken out for the writes, so injected faults never hit a file the world
// asks for, and put back afterwards on failure too, since the loop breaks instead of returning.
// The first failure stops the loop; files written before it stay.
Status write_files(World& w, const std::vector<std::pair<std::string, std::string>>& files) {
    auto faults = std::move(w.fsFaults);
    w.fsFaults.clear();
    Status result;
    for (const auto& [path, content] : files) {
        auto parsed = parse_win_path(path);
        if (!parsed) {
            result = fail(where("files") + ": \"" + path + "\" is not a local Windows path.");
            break;
        }
        WinPath parent = *parsed;
        // The parent is the path less its last part; a path with no parts keeps itself as the
        // folder to create.
        if (!parent.parts.empty()) parent.parts.pop_back();
        OsStatus s = create_folder_all(parent.text());
        if (s) {
            auto f = open_file(path, OpenMode::write_truncate);
            if (!f)
                s = std::unexpected(f.error());
            else
                s = write_file(*f, content);
        }
        if (!s) {
            result = fail(where("files") + ": cannot write \"" + path + "\": " + s.error().text());
            break;
        }
    }
    w.fsFaults = std::move(faults);
    return result;
}

// Merges `patch` into `target` member by member: null removes a member, a nested object is merged
// recursively, and any other value, arrays included, replaces. E.g. {"a":1,"b":{"c":2}} patched
// with {"b":{"c":null,"d":3}} gives {"a":1,"b":{"d":3}}. New members go to the end, and nulls
// inside them are dropped by merging them against null.
Value merge_patch(Value target, const Value& patch) {
    if (!patch.is_object()) return patch;
    if (!target.is_object()) target = Value(Object{});
    auto& members = target.as_object();
    for (const auto& [k, pv] : patch.as_object()) {
        auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == k; });
        if (pv.is_null()) {
            if (it != members.end()) members.erase(it);
        } else if (it != members.end()) {
            it->second = merge_patch(std::move(it->second), pv);
        } else {
            members.emplace_back(k, merge_patch(Value(), pv));
        }
    }
    return target;
}

// emplace never overwrites, so of two entries whose names differ only in case the first one is
// kept. Entries with no '=' or an empty name are skipped.
void inherit_environment(World& w) {
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = entry.substr(0, eq);
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        w.environment.emplace(upper, std::pair{name, entry.substr(eq + 1)});
    }
}

// mkdtemp replaces the six X's with a unique suffix and makes the folder only the owner can use;
// an unset or empty TMPDIR falls back to /tmp.
Result<std::string> make_sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaly-sandbox-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        return fail("Cannot create a sandbox folder in " + pattern + ": " + std::strerror(errno) + ".");
    return std::string(buf.data());
}

std::string desk_file(const std::string& sandbox) { return sandbox + "/desk.json"; }

// Any failure (no file, a file that is not JSON, a desk the model rejects) gives nullopt, and
// install then keeps the desk the world document describes.
std::optional<Desk> read_persisted_desk(const std::string& sandbox) {
    std::ifstream in(desk_file(sandbox), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    auto doc = json::parse(ss.str());
    if (!doc) return std::nullopt;
    auto desk = read_desk(*doc, MonoTime{});
    if (!desk) return std::nullopt;
    return std::move(*desk);
}

constexpr std::chrono::milliseconds kPersistPauseFirst{1000};
constexpr std::chrono::milliseconds kPersistPauseMax{32000};

// Every release of the world's lock may write the desk, thousands of times a second, and each try
// serialises the whole desk: a write that keeps failing is reported once and tried again after a pause
// that doubles, instead of on every release.
void persist_failed(Holder& h, const std::string& file, const std::string& why) {
    // Only the first failure after a success is printed and waits 1 s; each later one doubles the
    // wait, 2, 4, 8, 16, then stays at 32 s. A successful write in persist_desk sets the pause
    // back to zero.
    if (h.persist_pause.count() == 0) {
        std::fprintf(stderr, "simulated desk: cannot write %s: %s; trying again later\n", file.c_str(), why.c_str());
        h.persist_pause = kPersistPauseFirst;
    } else {
        h.persist_pause = std::min(h.persist_pause * 2, kPersistPauseMax);
    }
    h.persist_retry_at = mono_now() + h.persist_pause;
}

// Writes the desk beside the drives (through a temporary file, so a kill never leaves half a desk).
void persist_desk(Holder& h) {
    // Nothing is written before a world is installed or without a sandbox, and a failed write is
    // not tried again before its retry time.
    if (!h.initialized || h.world.sandbox.empty()) return;
    if (h.persist_pause.count() > 0 && mono_now() < h.persist_retry_at) return;
    const Desk& d = h.world.desk;
    if (h.persisted) {
        // The desk's clock moves with every look at it on the real clock; that alone only shifts the
        // times the file counts from now, so it is written again at most once a second.
        Desk& kept = *h.persisted;
        // The saved copy takes the live desk's clock for the comparison and gets its own back
        // afterwards, so the equality below ignores the clock alone.
        const MonoTime kept_now = kept.now;
        kept.now = d.now;
        const bool same_but_clock = kept == d;
        kept.now = kept_now;
        // E.g. a desk whose clock alone moved 400 ms since the last write is marked saved without
        // writing; at 1.2 s it is written again.
        if (same_but_clock && d.now - kept_now < std::chrono::seconds(1)) {
            h.desk_unsaved = false;
            return;
        }
    }
    Object parts;
    write_desk(d, parts);
    const std::string file = desk_file(h.world.sandbox);
    {
        std::ofstream out(file + ".tmp", std::ios::binary | std::ios::trunc);
        // Each failure is handed to persist_failed and leaves `persisted` and `desk_unsaved`
        // unchanged, so the next release tries again once the pause is over.
        if (!out) return persist_failed(h, file, std::strerror(errno));
        out << json::to_compact(Value(std::move(parts)));
        out.flush();
        if (!out) return persist_failed(h, file, std::strerror(errno));
    }
    std::error_code ec;
    // The rename replaces any earlier desk.json in one step, so a reader sees either the old desk
    // or the new one.
    std::filesystem::rename(file + ".tmp", file, ec);
    if (ec) return persist_failed(h, file, ec.message());
    // What was written is kept for the comparison on the next release.
    h.persisted = d;
    h.desk_unsaved = false;
    h.persist_pause = std::chrono::milliseconds(0);
}

// Windows of a host process that has ended (a run of this program that was killed) went with it.
void drop_windows_of_ended_hosts(Desk& desk) {
    std::vector<Hwnd> gone;
    for (const DeskWindow& w : desk.windows)
        if (w.hostProcess && w.pid != static_cast<std::uint32_t>(::getpid()) &&
            ::kill(static_cast<pid_t>(w.pid), 0) != 0 && errno == ESRCH)
            gone.push_back(w.hwnd);
    for (Hwnd h : gone)
        (void)close_window(desk, h);
}

// Builds a world from a document and installs it; the holder's lock is held.
Status install(const Value& doc) {
    if (!doc.is_object()) return fail("The world must be a JSON object.");
    World nw;
    // The real process id by default; a `self` part may replace it.
    nw.selfPid = static_cast<std::uint32_t>(::getpid());
    ClockPlan clock;
    std::vector<std::pair<std::string, std::string>> files;
    bool inherit = false;
    Object desk_parts;
    // Keys are read in document order; knownFolders defaults and environment inheritance are
    // settled after the loop, so they see the user and environment whatever their position.
    for (const auto& [key, v] : doc.as_object()) {
        if (key == "clock") {
            TRY(setup, read_clock(v));
            clock = {true, setup};
        } else if (key == "files") {
            TRY(f, read_files(v));
            files = std::move(f);
        } else if (key == "inheritEnvironment") {
            TRY(b, boolean(v, key, key));
            inherit = b;
        } else if (key == "announceControlAtClaim") {
            TRY(b, boolean(v, key, key));
            nw.announceControlAtClaim = b;
        } else if (is_desk_key(key)) {
            // ---- desk part: reading. The desk model reads its parts here into `nw.desk`. ----
            desk_parts.emplace_back(key, v);
        } else {
            TRY_STATUS(read_part(nw, key, v));
        }
    }
    {
        // A world that says nothing of the desk has the built-in one. Its times count from the new
        // clock's start, set below.
        Value desk_doc =
            desk_parts.empty() ? *json::parse(default_desk_text()) : Value(std::move(desk_parts));
        TRY(desk, read_desk(desk_doc, MonoTime{}));
        nw.desk = std::move(desk);
    }
    const Value* known = doc.find("knownFolders");
    // Defaults follow the user read from the same document, e.g. user "ana" gives
    // "C:\Users\ana\AppData\Roaming". A key given as null is present, so it stays cleared instead
    // of getting the default.
    if (!known || !known->find("roamingAppData")) nw.roamingAppData = default_known(nw, "Roaming");
    if (!known || !known->find("localAppData")) nw.localAppData = default_known(nw, "Local");
    // Inherited variables are read first and the document's own are laid over them, so a variable
    // the world names wins over the process's under the same upper-cased name.
    if (inherit) {
        auto given = std::move(nw.environment);
        nw.environment.clear();
        inherit_environment(nw);
        for (auto& [k, v] : given)
            nw.environment[k] = std::move(v);
    }

    // A world that names no sandbox gets a new temporary folder, which it owns and which is
    // removed when replaced or at exit.
    if (nw.sandbox.empty()) {
        TRY(path, make_sandbox());
        nw.sandbox = path;
        nw.sandboxOwned = true;
    }
    std::error_code ec;
    // One folder per drive letter, lower-cased: "CD" gives <sandbox>/drives/c and
    // <sandbox>/drives/d.
    for (char d : nw.drives) {
        std::filesystem::create_directories(
            nw.sandbox + "/drives/" + static_cast<char>(std::tolower(static_cast<unsigned char>(d))), ec);
        if (ec) {
            std::string message =
                "Cannot create the sandbox folder " + nw.sandbox + ": " + ec.message() + ".";
            if (nw.sandboxOwned) std::filesystem::remove_all(nw.sandbox, ec);
            return fail(message);
        }
    }

    // The desk outlives the program: a world on a sandbox where a run left its desk continues with it.
    if (!nw.sandboxOwned)
        if (auto kept = read_persisted_desk(nw.sandbox)) {
            nw.desk = std::move(*kept);
            drop_windows_of_ended_hosts(nw.desk);
        }

    Holder& h = holder();
    // An owned sandbox of the world being replaced is removed, unless the new world names that
    // same folder, which then takes over its ownership.
    if (h.world.sandboxOwned) {
        // A world that names the sandbox made for the one before it keeps it, and its removal at exit.
        if (h.world.sandbox == nw.sandbox)
            nw.sandboxOwned = true;
        else
            std::filesystem::remove_all(h.world.sandbox, ec);
    }
    h.world = std::move(nw);
    h.initialized = true;
    // The clock starts only after the swap, and the desk's times, read against MonoTime{}, are
    // then moved to count from the new clock's now.
    setup_clock(clock.setup);
    World& w = h.world;
    rebase_desk_times(w.desk, mono_now());
    // The installed desk counts as saved, so the next release writes it only once it differs or
    // its clock has moved a second.
    h.persisted = w.desk;
    h.persist_pause = std::chrono::milliseconds(0);
    set_window_opener(open_scripted_window);
    // A new world is no display change of the old one.
    (void)take_display_messages();
    // Failures to make the known folders are ignored; the world is installed either way.
    for (const auto& folder : {w.roamingAppData, w.localAppData})
        if (folder) (void)create_folder_all(*folder);
    return write_files(w, files);
}

}  // namespace

namespace {

// The summed length of outermost holds, counted only while holds are timed.
std::atomic<std::int64_t> world_held_ns{0};
// Holds are timed once world_held_time() has been asked: two clock reads per hold cost every platform call
// of a program that never asks as much as the shortest calls themselves.
std::atomic<bool> world_holds_timed{false};

// On x86 the pause instruction tells the processor this is a spin-wait loop; other targets give up
// the time slice.
void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

// A platform call holds the world for a microsecond or two, and the threads of a server make such calls
// one after another: a thread that went to sleep on a held lock would cost itself a futex wait and the
// holder a wake-up at every release, more than the hold itself. A waiter therefore watches the lock for
// a while (about as long as a few holds) before it sleeps on it. The holder's own nested holds get it at
// the first try.
void WorldMutex::acquire() {
    // The relaxed read of held_ keeps the spinning waiter from calling try_lock on the lock while
    // its holder still has it; the final lock() sleeps until it is released.
    if (mutex_.try_lock()) return;
    for (int spin = 0; spin < 256; ++spin) {
        spin_pause();
        if (!held_.load(std::memory_order_relaxed) && mutex_.try_lock()) return;
    }
    mutex_.lock();
}

// Every hold counts as one that may change the desk; a hold taken to read puts the mark back as it was.
void WorldMutex::lock() {
    acquire();
    if (++depth_ == 1) {
        held_.store(true, std::memory_order_relaxed);
        timed_ = world_holds_timed.load(std::memory_order_relaxed);
        if (timed_) since_ = std::chrono::steady_clock::now();
    }
    unsaved_before_ = std::exchange(holder().desk_unsaved, true);
    changed_before_ = std::exchange(changed_, true);
}

// The same bookkeeping as lock() without spinning, so std::unique_lock's try_to_lock works on this
// mutex.
bool WorldMutex::try_lock() {
    if (!mutex_.try_lock()) return false;
    if (++depth_ == 1) {
        held_.store(true, std::memory_order_relaxed);
        timed_ = world_holds_timed.load(std::memory_order_relaxed);
        if (timed_) since_ = std::chrono::steady_clock::now();
    }
    unsaved_before_ = std::exchange(holder().desk_unsaved, true);
    changed_before_ = std::exchange(changed_, true);
    return true;
}

// Undoes only the marks of the latest lock: desk_unsaved returns to its earlier value. E.g. an
// outer hold sets changed_ to true; a read nested in it sees changed_before_ true and keeps it,
// while an outermost read clears it.
void WorldMutex::hold_to_read() {
    holder().desk_unsaved = unsaved_before_;
    // A read nested in a hold that may change the desk leaves that hold's mark as it was.
    changed_ = depth_ > 1 && changed_before_;
}

// Atomic so set_desk_observer can change it without holding the world.
static std::atomic<DeskObserver> desk_observer{nullptr};

void set_desk_observer(DeskObserver observer) {
    desk_observer.store(observer);
}

// All bookkeeping runs on the outermost release while the lock is still held: the desk is written
// if due, the observer runs, a new foreground is noted and pending display messages are taken.
// Only after the unlock are messages delivered and the listener called.
void WorldMutex::unlock() {
    ForegroundListener tell;
    Hwnd foreground = 0;
    std::vector<BroadcastMessage> broadcasts;
    if (depth_ == 1) {
        Holder& h = holder();
        // A hold that only looked at the desk skips the comparison with the saved copy, which walks every
        // window: a listing of many windows makes one call per window and property.
        const bool clock_due = h.persisted && h.world.desk.now - h.persisted->now >= std::chrono::seconds(1);
        if (h.desk_unsaved || clock_due) persist_desk(h);
        // The observer has seen the desk as every earlier hold left it; a hold that only read it (no
        // change noted: no scheduled change came due, no fault was taken) leaves it nothing new, and
        // the two network threads of a server would otherwise take turns walking the desk for nothing.
        // A newly set observer is run once to take its first look.
        if (DeskObserver observer = desk_observer.load();
            observer && h.initialized && (changed_ || observer != h.observed_by)) {
            observer(h.world.desk);
            h.observed_by = observer;
        }
        foreground = h.world.desk.foreground;
        if (foreground != h.seen_foreground) {
            h.seen_foreground = foreground;
            tell = h.foreground_listener;
        }
        broadcasts = take_display_messages();
        if (timed_)
            world_held_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since_)
                                 .count();
    }
    // held_ is cleared only when the last nested hold ends, so spinning waiters go on skipping
    // try_lock until then.
    if (--depth_ == 0) held_.store(false, std::memory_order_relaxed);
    mutex_.unlock();
    // Delivered without the world lock, as Windows sends them to other threads' windows; the foreground
    // listener may look at the world again.
    if (!broadcasts.empty()) deliver_display_messages(broadcasts);
    if (tell) tell(foreground);
}

// Taken under the world lock; the release of that same lock then tells the new listener if the
// foreground differs from the one last reported.
void set_foreground_listener(ForegroundListener listener) {
    auto lock = lock_world();
    holder().foreground_listener = std::move(listener);
}

// The first call switches timing on and returns what was summed so far, zero at first. Holds
// already in progress stay untimed, as each hold decides at its start.
std::chrono::nanoseconds world_held_time() {
    world_holds_timed.store(true, std::memory_order_relaxed);
    return std::chrono::nanoseconds(world_held_ns.load());
}

// The hold marks the desk unchanged as soon as it is taken, so its release neither compares the
// desk nor runs the observer, unless note_desk_changed is called during it.
std::unique_lock<WorldMutex> lock_world_to_read() {
    auto lock = lock_world();
    holder().mutex.hold_to_read();
    return lock;
}

// Marks the current hold as one that changed the desk, undoing the mark hold_to_read put back.
void note_desk_changed() {
    Holder& h = holder();
    h.desk_unsaved = true;
    h.mutex.note_changed();
}

// The first caller installs the built-in world under the lock it has just taken. Failing to
// install it aborts the program.
std::unique_lock<WorldMutex> lock_world() {
    Holder& h = holder();
    std::unique_lock lock(h.mutex);
    if (!h.initialized) {
        h.initialized = true;
        auto doc = json::parse(default_world);
        Status s = doc ? install(*doc) : Status(fail(doc.error()));
        if (!s) {
            // Without its world the simulated program has no file system, clock or desk to run on.
            std::fprintf(stderr, "Internal error: the built-in world cannot be set up: %s\n",
                         s.error().c_str());
            std::abort();
        }
    }
    return lock;
}

World& world() {
    return holder().world;
}

std::string_view default_world_text() {
    return default_world;
}

// Empty text means the built-in world. The JSON is parsed before the lock is taken, so text that
// is not JSON fails without touching the world.
Status reset_world(std::string_view json_text) {
    if (json_text.empty()) json_text = default_world;
    auto doc = json::parse(json_text);
    if (!doc) return fail("The world is not valid JSON: " + doc.error());
    auto lock = lock_world();
    return install(*doc);
}

// The file is read and parsed outside the lock; only install runs under it, and its error is
// prefixed with the file's path.
Status load_world_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("Cannot read the world file " + path + ": " + std::strerror(errno) + ".");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    auto doc = json::parse(text);
    if (!doc) return fail("The world file " + path + " is not valid JSON: " + doc.error());
    auto lock = lock_world();
    if (auto s = install(*doc); !s) return fail("The world file " + path + " is not valid: " + s.error());
    return {};
}

// Only the first --world option is removed from `args` and loaded; any later one stays for the
// caller. E.g. {"app","--world","w.json","x"} becomes {"app","x"}. A missing or empty path fails
// without loading anything.
Status take_world_option(std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string file;
        std::size_t count = 1;
        if (args[i] == "--world") {
            if (i + 1 >= args.size()) return fail("--world needs the path of a world file.");
            file = args[i + 1];
            count = 2;
        } else if (args[i].rfind("--world=", 0) == 0) {
            file = args[i].substr(8);
            if (file.empty()) return fail("--world needs the path of a world file.");
        } else {
            continue;
        }
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + count));
        TRY_STATUS(load_world_file(file));
        std::error_code ec;
        // The path is recorded absolute when it can be made so, and as given otherwise.
        const auto absolute = std::filesystem::absolute(file, ec);
        with_world([&](World& w) { w.worldFile = ec ? file : absolute.string(); });
        return {};
    }
    return {};
}

// The sandbox first, then the live clock, then each stored part in the order of stored_parts, then
// the desk model's own parts.
Value world_to_json() {
    auto lock = lock_world();
    const World& w = world();
    Object out;
    out.emplace_back("sandbox", part_json(w, "sandbox"));
    out.emplace_back("clock", clock_json());
    for (std::string_view key : stored_parts)
        if (key != "sandbox") out.emplace_back(std::string(key), part_json(w, key));
    // ---- desk part: writing. The desk model writes its parts here from `w.desk`. ----
    write_desk(desk(), out);
    return Value(std::move(out));
}

// The patch is applied to a copy, and every failure returns before the copy replaces the running
// world, so a rejected patch changes nothing. The clock and the files are applied only after the
// commit.
Status patch_world(const Value& patch) {
    if (!patch.is_object()) return fail("A world patch must be a JSON object.");
    auto lock = lock_world();
    World& current = world();
    World nw = current;
    std::optional<ClockSetup> clock;
    bool clock_restart = false;
    std::vector<std::pair<std::string, std::string>> files;
    Object desk_parts;
    Object desk_now;
    // The desk as JSON, so each desk part of the patch can be merged with what the desk holds now.
    write_desk(desk(), desk_now);
    for (const auto& [key, pv] : patch.as_object()) {
        if (key == "sandbox") {
            // Repeating the current sandbox is accepted, so the output of world_to_json can be
            // sent back as a patch.
            if (!pv.is_string() || pv.as_string() != current.sandbox)
                return fail("The sandbox cannot change while the world runs; reset the world instead.");
        } else if (key == "clock") {
            // The merged setup always carries a wall time, as clock_json supplies one. E.g.
            // {"wall": ...} only moves the wall clock, {"mode": <the current mode>} does nothing,
            // and any uptimeMs restarts the clock.
            TRY(setup, read_clock(merge_patch(clock_json(), pv)));
            clock = setup;
            // A new mode or uptime starts a new clock (dropping its timers); a new wall time only moves it.
            clock_restart = (pv.find("mode") && setup.mode != clock_mode()) || pv.find("uptimeMs");
            if (!clock_restart && !pv.find("wall")) clock.reset();
        } else if (key == "files") {
            TRY(f, read_files(pv));
            files = std::move(f);
        } else if (is_desk_key(key)) {
            // ---- desk part: patching. The desk model applies its parts here to `nw.desk`. ----
            auto it =
                std::find_if(desk_now.begin(), desk_now.end(), [&](const auto& m) { return m.first == key; });
            desk_parts.emplace_back(key, merge_patch(it != desk_now.end() ? it->second : Value(), pv));
        } else if (std::find(std::begin(stored_parts), std::end(stored_parts), key) !=
                   std::end(stored_parts)) {
            // The part is merged with its current JSON and read back in full, so a patch may name
            // only the members it changes.
            TRY_STATUS(read_part(nw, key, merge_patch(part_json(current, key), pv)));
        } else {
            // An unknown key rejects the whole patch.
            return fail("The world has no part `" + key + "`.");
        }
    }
    if (!desk_parts.empty()) {
        // Desk parts are applied to the running desk in one step; without them the copy's desk is
        // the running one.
        TRY(desk, replace_desk_parts(current.desk, desk_parts));
        nw.desk = std::move(desk);
    }
    // The commit: from here on the patch is in place, even if writing its files fails below.
    current = std::move(nw);
    if (clock) {
        if (clock_restart)
            setup_clock(*clock);
        else
            set_wall_clock(*clock->wall);
    }
    return write_files(current, files);
}

}  // namespace corvane::platform::sim
