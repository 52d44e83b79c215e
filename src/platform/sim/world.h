// The simulated Windows world: the sandbox that holds the drives, the user's known folders, injected
// faults, processes and scripted programs, the registry, the environment, the random source and the desk.
// One world per process, behind one lock; it is read from a JSON world file (`--world FILE`), or is the
// built-in two-monitor desk, and tests reset and change it in-process.
//
// The world file is one object; every part may be left out:
//   "sandbox": "/tmp/x"            Linux folder for the drives (default: a fresh temporary folder)
//   "clock": {"mode": "real"|"manual"|"automatic", "wall": "2026-03-01T08:00:00Z", "uptimeMs": 3600000}
//   "drives": "CD"                 drive letters that exist (default "C")
//   "user": "ann"                  gives C:\Users\ann\AppData\Roaming and ...\Local
//   "knownFolders": {"roamingAppData": "C:\\...", "localAppData": null}   null: cannot be resolved
//   "files": {"C:\\Apps\\a.exe": "content"}                    written at load
//   "fsFaults": [{"path": "C:\\data\\*.tmp", "op": "write", "code": 112, "times": 1}]
//        op: create, open, write, flush, rename, remove, metadata, list, createFolder, lock
//   "self": {"pid": 4242, "exePath": "C:\\Program Files\\Tessaly\\Tessaly.exe"}
//   "processes": [{"pid": 812, "exePath": "C:\\Windows\\explorer.exe", "protected": false}]
//   "programs": [{"exePath": "C:\\Apps\\a.exe", "failCode": 740,
//                 "windows": [{"afterMs": 500, "window": {...a window of "windows"...}}],
//                 "icon": {"width": 2, "height": 2, "color": "hex BGRA", "mask": "hex BGRX", "fail": "op"}}]
//   "launches": [...]              recorded starts (program, commandLine, args, workingFolder, pid)
//   "registry": {"HKCU\\Software\\X": {"Name": "text", "N": {"type": "dword", "value": 1}}}
//        types: sz, expand_sz, dword, qword, binary (hexadecimal text)
//   "registryDenied": ["HKCU\\Software\\Locked"]
//   "environment": {"CV_LOG": "debug"}, "inheritEnvironment": true   (take this process's first)
//   "announceControlAtClaim": true   control.json is written as soon as the program holds the single-
//                                  instance claim, before its start-up (only the desk's own routes answer then)
//   "randomSeed": 7                a repeatable random stream
//   "hotkeys": {"held": [...], "faults": [...]}   hotkeys of other programs (platform/sim/hotkey_table.h)
//   "system": {"acLine": 1, "utcOffsetMinutes": 60, "wlan": [...]}   (platform/sim/system_status.h)
//   "adapters", "monitors", "windows", "foreground", "deskFaults", "desk"   the desk (platform/sim/desk.h)
//   "network", "firewall", "elevation"   (platform/sim/network_desk.h)
//   "pipes"                        user SID, Windows session, pipe faults (platform/sim/pipe_world.h)
//   "authenticode"                 signature verdicts and version blocks by content (platform/sim/trust_desk.h)
// The desk outlives the program as the real one does: it is kept in <sandbox>/desk.json as it changes,
// and a world given a sandbox that holds one continues with that desk instead of the file's desk parts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/sim/desk.h"
#include "platform/sim/hotkey_table.h"
#include "platform/sim/network_desk.h"
#include "platform/sim/pipe_world.h"
#include "platform/sim/process_objects.h"
#include "platform/sim/system_status.h"
#include "platform/sim/trust_desk.h"
#include "result.h"

namespace corvane::platform::sim {

// File operations a fault can hit, matched against the path each names.
enum class FsOp {
    create,         // opening for writing (truncate, append, create new)
    open,           // opening for reading
    write,          // writing to a file opened under the path
    flush,          // flushing such a file
    rename,         // a rename from or to the path
    remove,         // deleting a file or an empty folder
    metadata,       // reading metadata
    list,           // listing a folder
    create_folder,  // creating a folder (each level of create_folder_all)
    lock,  // the file is open in another program without sharing: opening, renaming and deleting it fail
};

struct FsFault {
    std::string path;  // Windows path; "*" and "?" match within it; compared without regard to case
    FsOp op = FsOp::write;
    std::uint32_t code = 5;  // Windows error code given
    int times = -1;          // how many calls fail; -1: all
};

// An open file as the sharing rules see it: its path folded to lower case, whether it was opened for
// writing, and whether it lets others write or delete it meanwhile.
struct SimOpenFile {
    std::string folded;
    bool write = false;
    bool shareWrite = true;
    bool shareDelete = true;
};

struct SimProcess {
    std::uint32_t pid = 0;
    std::string exePath;
    bool isProtected = false;  // image path queries are refused
    // "no", "yes", "unknown" (its token cannot be read) or "unopenable"; empty: "yes" when one of its
    // desk windows is elevated, else "no".
    std::string elevation = {};
};

// A window a started program opens `afterMs` after its start. `window` is a window of the desk's
// "windows" part; the desk fills in the process id.
struct ScriptedWindow {
    std::int64_t afterMs = 0;
    json::Value window;
};

// What happens when a program is started.
struct Program {
    std::string exePath;
    std::optional<std::uint32_t> failCode;  // the start fails with this Windows error
    std::vector<ScriptedWindow> windows;
    // The large icon its file holds (platform/sim/icons.cpp reads it); none: the file has no icon.
    std::optional<json::Value> icon;
    // A start that asks to break away from the job (CREATE_BREAKAWAY_FROM_JOB) fails with this error.
    std::optional<std::uint32_t> breakawayFailCode = std::nullopt;
};

// One recorded start: the command line as CreateProcessW received it and the arguments the started
// program reads from it.
struct Launch {
    std::string program;
    std::string commandLine;
    std::vector<std::string> args;
    std::optional<std::string> workingFolder;
    std::uint32_t pid = 0;
    std::uint32_t creationFlags = 0;
};

struct RegKey {
    std::string path;                          // as first written, e.g. HKCU\Software\X
    std::map<std::string, RegValue> values;    // by lower-cased name
    std::map<std::string, std::string> names;  // lower-cased name -> name as written
};

struct World {
    // Linux folder of the sandbox; drive X: lives in <sandbox>/drives/x.
    std::string sandbox;
    bool sandboxOwned = false;  // made by the world, removed at reset
    bool announceControlAtClaim = false;
    std::string drives = "C";   // drive letters that exist, upper case
    std::string user = "user";
    // Known folders; an empty optional means the folder cannot be resolved.
    std::optional<std::string> roamingAppData;
    std::optional<std::string> localAppData;
    std::vector<FsFault> fsFaults;

    std::uint32_t selfPid = 0;
    std::string selfExe = "C:\\Program Files\\Tessaly\\Tessaly.exe";
    // The world file this process was started with (a Linux path), given on to the copies it starts.
    std::string worldFile;
    std::vector<SimProcess> processes;
    std::vector<Program> programs;
    std::vector<Launch> launches;
    std::uint32_t nextPid = 5000;

    std::map<std::string, RegKey> registry;   // by lower-cased full path (HKCU\... or HKLM\...)
    std::vector<std::string> registryDenied;  // full key paths whose values cannot be changed

    std::map<std::string, std::pair<std::string, std::string>>
        environment;  // upper-cased name -> (name, value)

    std::optional<std::uint64_t> randomSeed;  // set: a repeatable stream instead of the system's source

    HotkeyTable hotkeys;  // system-wide hotkeys (platform/sim/hotkey_table.h)
    SystemStatus system;  // power, Wi-Fi and time zone (platform/sim/system_status.h)
    NetworkDesk network;  // network, firewall and elevation (platform/sim/network_desk.h)
    PipeWorld pipes;      // named pipes and process identities (platform/sim/pipe_world.h)
    TrustDesk trust;      // Authenticode verdicts and version blocks (platform/sim/trust_desk.h)
    // Files this process holds open, by handle: who may share them (CreateFileW's access and share mode).
    std::map<std::intptr_t, SimOpenFile> openFiles;
    std::mt19937_64 random;

    // ---- desk ------------------------------------------------------------------------------------
    // Displays, monitors and top-level windows (platform/sim/desk.h); reach it through desk(), which
    // brings it up to the clock.
    Desk desk;
    // ---- end of desk ---------------------------------------------------------------------------------

    // GDI and COM objects of this process (platform/sim/process_objects.h); not kept with the desk.
    ProcessObjects objects;
};

// The world's lock: recursive, so that callbacks may call seam functions. Releasing the outermost hold
// writes the desk to <sandbox>/desk.json when it changed.
class WorldMutex {
public:
    void lock();
    bool try_lock();
    void unlock();
    // Whether the desk was marked unsaved before the latest lock() marked it; only while held.
    bool unsaved_before_hold() const { return unsaved_before_; }
    // The latest lock() was taken to read: the desk counts as unchanged by it until note_desk_changed();
    // only while held.
    void hold_to_read();
    // Some hold since the outermost lock() may have changed the desk; only while held.
    void note_changed() { changed_ = true; }

private:
    // Takes mutex_ without the bookkeeping: waits a little for a short hold to end before sleeping.
    void acquire();

    std::recursive_mutex mutex_;
    // Whether some thread holds mutex_; read by waiters while they spin.
    std::atomic<bool> held_{false};
    bool unsaved_before_ = true;
    bool changed_ = true;         // the outermost hold may have changed the desk
    bool changed_before_ = true;  // changed_ before the latest lock()
    int depth_ = 0;  // holds of the owning thread
    bool timed_ = false;  // the outermost hold is timed (see world_held_time)
    std::chrono::steady_clock::time_point since_;  // the outermost hold began (real time), when timed
};

// Real time spent holding the world's lock, summed over the process: what the simulated platform calls
// cost (measured by benchmarks beside the rest of the program's work). Holds are timed from the first call
// on, which gives zero: a benchmark reads it before the work it measures.
std::chrono::nanoseconds world_held_time();

// Locks the world; every seam function of the simulation holds this lock while it looks at the world.
[[nodiscard]] std::unique_lock<WorldMutex> lock_world();
// The same for a seam function that only reads the desk: its release neither compares the desk with the
// copy saved in the sandbox nor runs the desk observer. A change made under it anyway (a scheduled change
// come due, a fault taken) calls note_desk_changed().
[[nodiscard]] std::unique_lock<WorldMutex> lock_world_to_read();
// The desk changed under a lock taken to read; only while the lock is held.
void note_desk_changed();
// The world; only while the lock is held.
World& world();

template <class F>
decltype(auto) with_world(F&& f) {
    auto lock = lock_world();
    return std::forward<F>(f)(world());
}

// Replaces the whole world (clock included) by the one described in JSON text; an empty text gives the
// built-in desk. On failure the world is left as it was.
[[nodiscard]] Status reset_world(std::string_view json_text = {});
// The same from a world file (a Linux path).
[[nodiscard]] Status load_world_file(const std::string& path);
// Takes "--world FILE" or "--world=FILE" out of a process's arguments and loads that world; without the
// option the built-in world stays. Fails when the file is missing after the option or is not a world.
[[nodiscard]] Status take_world_option(std::vector<std::string>& args);
// The built-in desk as JSON text.
std::string_view default_world_text();

// The world as a JSON object with the parts of the world file (sandbox, clock, drives, processes, ...).
json::Value world_to_json();
// Changes parts of the world: each top-level member replaces that part after a merge patch
// (members set to null are removed) of the part's current JSON. Fails without change on a bad part.
[[nodiscard]] Status patch_world(const json::Value& patch);

// Maps a Windows path onto the sandbox (case-insensitive lookup of existing names). Exposed for tests
// and for the desk, which keeps nothing on disk itself.
[[nodiscard]] OsResult<std::string> sandbox_path(std::string_view windows_path);

// Called with the desk each time the outermost hold of the world's lock ends, while the lock is still
// held; this program's window model derives window events and display-change messages from it.
using DeskObserver = void (*)(const Desk& desk);
void set_desk_observer(DeskObserver observer);
// Told of each change of the desk's foreground window (after the world's lock is released, on the thread
// that made the change); one listener per process, empty to stop.
using ForegroundListener = std::function<void(Hwnd foreground)>;
void set_foreground_listener(ForegroundListener listener);

// Called when a scripted window of a started program is due; set by the desk model.
using WindowOpener = std::function<void(std::uint32_t pid, const json::Value& window)>;
void set_window_opener(WindowOpener opener);

}  // namespace corvane::platform::sim
