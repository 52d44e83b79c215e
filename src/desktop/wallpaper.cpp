/*
 * Sets desktop pictures and the fit through the shell's DesktopWallpaper COM object on a worker
 * thread of its own, records the pictures in the settings under each monitor's stable id, and runs
 * the folder slideshow. Each operation reads what it needs from the settings under settings_mutex
 * and then releases it. It hands a WallpaperRequest to start_wallpaper_worker, which waits a
 * bounded time for the COM thread, and saves the settings only once the worker succeeded. The
 * slideshow keeps its list and cursor in WallpaperState under the same mutex, and slideshow_thread
 * times slides from the atomic last_change.
 */
#include "desktop/wallpaper.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>
#include <thread>

#include "desktop/com_worker.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "json/value.h"
#include "platform/clock.h"
#include "platform/monitors.h"
#include "platform/os_error.h"
#include "platform/utf16.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::desktop {

namespace {

constexpr std::string_view kWallpaperLog = "corvane_lib::wallpaper";
constexpr std::string_view kCommandsTarget = "corvane_lib::commands";

// The words set_wallpaper_fit accepts; fit_position maps each of them, with "fill" reached as its
// fallback.
constexpr std::array<std::string_view, 6> kFitWords{"fill", "fit", "stretch", "center", "tile", "span"};

std::string com_text(std::int32_t hresult) {
    return platform::hresult_message(hresult);
}

// COM on this thread for the life of the object. A failed set-up is not balanced by an uninitialise.
struct ComApartment {
    // Apartment-threaded set-up; S_FALSE means COM was already set up on this thread, which still
    // counts as success and still needs the balancing uninitialise.
    std::int32_t hr = platform::co_initialize_ex(platform::coinit_apartmentthreaded | platform::coinit_disable_ole1dde);
    bool ok() const { return hr == platform::s_ok || hr == platform::s_false; }
    ~ComApartment() {
        if (ok()) platform::co_uninitialize();
    }
};

// Releases the wallpaper object on destruction; in wallpaper_worker it is declared after the
// ComApartment, so it is released before COM is torn down.
struct WallpaperObject {
    platform::DesktopWallpaper object = 0;
    ~WallpaperObject() {
        if (object) platform::release_desktop_wallpaper(object);
    }
};

// What the worker hands back; shared with the worker, which may outlive the wait.
struct WorkerResult {
    std::atomic<bool> done{false};
    std::mutex mutex;
    Status status;
};

// Whole seconds since 1970, floored, so a clock 0.9 s into a second still reads as that second.
std::int64_t unix_seconds_now() {
    return std::chrono::floor<std::chrono::seconds>(platform::wall_now()).time_since_epoch().count();
}

std::vector<display::MonitorInfo> connected_monitors(store::AppState& state) {
    return display::enumerate_monitors(display::monitor_numbering(state.published));
}

settings::Rect rect_of(const display::MonitorInfo& m) {
    return settings::Rect{m.x, m.y, m.width, m.height};
}

// Stable ids in enumeration order; an empty list when no monitor was enumerated.
std::vector<std::string> stable_ids(const std::vector<display::MonitorInfo>& monitors) {
    std::vector<std::string> keys;
    for (const auto& m : monitors)
        keys.push_back(m.stableId);
    return keys;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Whether path `a` sorts before `b` taking them component by component (runs of separators split them)
// and each component as raw bytes.
bool path_less(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && is_separator(a[i])) ++i;
        while (j < b.size() && is_separator(b[j])) ++j;
        // When either side is out of components, a sorts first only if it ended while b still has
        // one left.
        if (i == a.size() || j == b.size()) return i == a.size() && j != b.size();
        std::size_t ei = i, ej = j;
        while (ei < a.size() && !is_separator(a[ei])) ++ei;
        while (ej < b.size() && !is_separator(b[ej])) ++ej;
        const int order = a.substr(i, ei - i).compare(b.substr(j, ej - j));
        if (order != 0) return order < 0;
        i = ei;
        j = ej;
    }
}

// Adds a backslash only when the folder does not already end in a separator: "C:\\pics" with
// "x.jpg" gives "C:\\pics\\x.jpg", and an empty folder gives the name alone.
std::string join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out.push_back('\\');
    out.append(name);
    return out;
}

}  // namespace

std::uint32_t fit_position(std::string_view fit) {
    if (fit == "center") return platform::dwpos_center;
    if (fit == "tile") return platform::dwpos_tile;
    if (fit == "stretch") return platform::dwpos_stretch;
    if (fit == "fit") return platform::dwpos_fit;
    if (fit == "span") return platform::dwpos_span;
    // Covers "fill" and any unrecognised word alike.
    return platform::dwpos_fill;
}

bool is_wallpaper_image(std::string_view path) {
    // Only the last component is searched for a dot, so a dot in a folder name ("a.png\\x") never
    // counts. "photo.JPG" lowers to "jpg" and passes; a file named ".png" passes as well.
    const std::size_t sep = path.find_last_of("\\/");
    const std::string_view file = sep == std::string_view::npos ? path : path.substr(sep + 1);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = to_ascii_lower(file.substr(dot + 1));
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "bmp" || ext == "webp";
}

std::optional<std::u16string> find_wallpaper_monitor_id(platform::DesktopWallpaper wallpaper, std::int32_t x,
                                                        std::int32_t y, std::int32_t width, std::int32_t height) {
    std::uint32_t count = 0;
    if (platform::get_monitor_device_path_count(wallpaper, count) != platform::s_ok) return std::nullopt;
    // The service's rectangles are right/bottom edges, so x=1920, y=0, 1280x1024 becomes {1920, 0,
    // 3200, 1024}; only an exact match is taken.
    const platform::RectL wanted{x, y, x + width, y + height};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::u16string id;
        if (platform::get_monitor_device_path_at(wallpaper, i, id) != platform::s_ok) continue;
        platform::RectL rect;
        if (platform::get_monitor_rect(wallpaper, id, rect) != platform::s_ok) continue;
        if (rect == wanted) return id;
    }
    return std::nullopt;
}

Status wallpaper_worker(const WallpaperRequest& request) {
    ComApartment com;
    if (!com.ok()) return fail(fmt::format("COM initialisation failed: {}", com_text(com.hr)));
    // Declared after `com`, so it is destroyed first and releases the object while COM is still
    // set up.
    WallpaperObject wallpaper;
    if (auto hr = platform::create_desktop_wallpaper(wallpaper.object); hr != platform::s_ok)
        return fail(fmt::format("Wallpaper service unavailable: {}", com_text(hr)));
    // The position is set before any picture; a request with no items, as from set_wallpaper_fit,
    // only changes the fit.
    if (auto hr = platform::set_position(wallpaper.object, fit_position(request.fit)); hr != platform::s_ok)
        return fail(fmt::format("Cannot set wallpaper fit: {}", com_text(hr)));
    for (const WallpaperItem& item : request.items) {
        std::optional<std::u16string> id;
        // An item without a monitor is passed with no monitor id, which sets the picture on every
        // monitor.
        if (item.monitor) {
            id = find_wallpaper_monitor_id(wallpaper.object, item.monitor->x, item.monitor->y, item.monitor->w,
                                           item.monitor->h);
            if (!id) return fail("Monitor not found by the wallpaper service");
        }
        const std::u16string path = platform::utf16_from_utf8(item.path);
        std::optional<std::u16string_view> monitor;
        if (id) monitor = *id;
        if (auto hr = platform::set_wallpaper(wallpaper.object, monitor, path); hr != platform::s_ok)
            return fail(fmt::format("Cannot set wallpaper: {}", com_text(hr)));
    }
    return {};
}

Status start_wallpaper_worker(WallpaperState& wallpaper, std::vector<WallpaperItem> items, std::string fit) {
    // Shared with the thread so that a worker still finishing after the wait has timed out writes
    // into live memory.
    auto result = std::make_shared<WorkerResult>();
    auto body = [result, request = WallpaperRequest{std::move(items), std::move(fit)}] {
        // The status is stored under the mutex before `done` is raised; the waiter reads it under
        // the same mutex after seeing `done`, so it never sees a half-written status.
        // notify_waiters then wakes the wait_for below.
        auto finish = [&result](Status status) {
            {
                std::lock_guard lock(result->mutex);
                result->status = std::move(status);
            }
            result->done.store(true);
            platform::notify_waiters();
        };
        try {
            finish(wallpaper_worker(request));
        } catch (...) {
            finish(fail("Wallpaper worker failed"));
            throw;  // the thread's entry reports it as the panic it is
        }
    };
    const Status started = start_com_worker(wallpaper.spawn_thread, wallpaper.threads, "wallpaper-com", body);
    if (!started) return fail(fmt::format("Cannot start wallpaper worker: {}", started.error()));
    // The stop token is never requested, so only the answer or the 15 s limit ends this wait; a
    // worker that answers later has its result dropped with the shared WorkerResult.
    const bool done =
        platform::wait_for(kWallpaperWorkerWait, std::stop_token{}, [&] { return result->done.load(); });
    if (!done) {
        CV_WARN(kWallpaperLog, "wallpaper: the wallpaper service did not answer within {} s", kWallpaperWorkerWait.count());
        return fail("The wallpaper service is not responding. Try again in a moment.");
    }
    std::lock_guard lock(result->mutex);
    return result->status;
}

Status apply_wallpaper_files(store::AppState& state, WallpaperState& wallpaper, std::string_view target,
                             std::string_view path_text) {
    auto path = validate_path(path_text);
    if (!path) return fail(path.error());
    if (!is_wallpaper_image(*path)) return fail("Wallpaper must be a .jpg, .jpeg, .png, .bmp or .webp file");
    auto meta = platform::file_metadata(*path);
    if (!meta) return fail("Image file does not exist");
    if (meta->kind != platform::FileKind::file) return fail("Wallpaper path is not a file");

    const auto monitors = connected_monitors(state);
    std::string fit, mode;
    {
        // Copies taken under the lock, which is released before the worker call so the up to 15 s
        // wait never holds settings_mutex.
        std::lock_guard lock(state.settings_mutex);
        fit = state.settings.wallpaper.fit;
        mode = state.settings.wallpaper.mode;
    }
    WallpaperItem item{std::nullopt, *path};
    std::vector<std::string> keys;
    // Span mode forces the "span" fit and one picture without a monitor, recorded for every
    // monitor. perMonitor mode with a named monitor sets only that monitor's rectangle and key.
    // Everything else, including "*" in perMonitor mode, sets all monitors.
    if (mode == "span") {
        fit = "span";
        keys = stable_ids(monitors);
    } else if (mode == "perMonitor" && target != "*") {
        auto it = std::find_if(monitors.begin(), monitors.end(),
                               [&](const display::MonitorInfo& m) { return m.id == target; });
        // The monitor list is enumerated anew here, so a monitor that set_wallpaper found can be
        // gone by now and is reported as not connected.
        if (it == monitors.end()) return fail(fmt::format("Monitor {} is not connected", target));
        item.monitor = rect_of(*it);
        keys.push_back(it->stableId);
    } else {
        keys = stable_ids(monitors);
    }
    if (auto set = start_wallpaper_worker(wallpaper, {item}, fit); !set) return set;
    // With no monitors enumerated there is no key to record under, so the set picture is left
    // unrecorded.
    if (keys.empty()) return {};
    return store::store_wallpaper_paths(state, keys, *path);
}

Status set_wallpaper(store::AppState& state, WallpaperState& wallpaper, std::string_view id, std::string_view path) {
    // An unknown GDI name fails here with monitor_by_id's error before any file is looked at.
    if (id != "*") {
        if (auto m = display::monitor_by_id(id, display::monitor_numbering(state.published)); !m)
            return fail(m.error());
    }
    return apply_wallpaper_files(state, wallpaper, id, path);
}

Status set_wallpaper_fit(store::AppState& state, WallpaperState& wallpaper, std::string_view fit) {
    if (std::find(kFitWords.begin(), kFitWords.end(), fit) == kFitWords.end())
        return fail("Fit must be one of fill, fit, stretch, center, tile, span");
    if (auto set = start_wallpaper_worker(wallpaper, {}, std::string(fit)); !set) return set;
    // Stored without the settings apply: the position is set already.
    return store::modify_settings(state, [&](settings::Settings& s) { s.wallpaper.fit = std::string(fit); });
}

// ---- slideshow ----------------------------------------------------------------------------------------

std::vector<std::string> list_slideshow_images(std::string_view folder,
                                               const std::vector<platform::FolderEntry>& entries) {
    std::vector<std::string> images;
    // Capped at the first kSlideshowEntryLimit entries; skipped folders and other files use up the
    // cap as well.
    const std::size_t looked = std::min(entries.size(), kSlideshowEntryLimit);
    for (std::size_t i = 0; i < looked; ++i) {
        const platform::FolderEntry& e = entries[i];
        if (e.kind != platform::FileKind::file || !is_wallpaper_image(e.name)) continue;
        images.push_back(join(folder, e.name));
    }
    return images;
}

void sort_slideshow_images(std::vector<std::string>& images) {
    std::sort(images.begin(), images.end(), [](const std::string& a, const std::string& b) { return path_less(a, b); });
}

void shuffle_slideshow_images(std::vector<std::string>& images, std::uint64_t seed) {
    // Fewer than two pictures keep their order and leave the seed unused.
    if (images.size() < 2) return;
    std::uint64_t x = seed;
    // Fisher-Yates from the end: each step draws j in 0..i from the xorshift state, so a given
    // seed always gives the same order. The loop stops after i = 1, leaving index 0 to whatever
    // was swapped into it.
    for (std::size_t i = images.size() - 1; i >= 1; --i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const std::size_t j = static_cast<std::size_t>(x % (static_cast<std::uint64_t>(i) + 1));
        std::swap(images[i], images[j]);
    }
}

std::uint64_t shuffle_seed(platform::WallTime now) {
    const auto ns = now.time_since_epoch().count();
    if (ns < 0) return 0x9E3779B97F4A7C15ULL;
    // Plus 1 keeps the seed non-zero, since a xorshift state of zero stays zero and would always
    // give j = 0.
    return static_cast<std::uint64_t>(ns) + 1;
}

Status next_wallpaper(store::AppState& state, WallpaperState& wallpaper) {
    std::string folder, mode, fit;
    bool shuffle = true;
    {
        std::lock_guard lock(state.settings_mutex);
        const auto& w = state.settings.wallpaper;
        folder = w.slideshow.folder;
        shuffle = w.slideshow.shuffle;
        mode = w.mode;
        fit = w.fit;
    }
    if (folder.empty()) return fail("Choose a slideshow folder first");
    auto checked = validate_path(folder);
    if (!checked) return fail(checked.error());
    auto entries = platform::list_folder_entries(folder, kSlideshowEntryLimit);
    // A folder that cannot be listed gives the same message as one without pictures.
    if (!entries) return fail("The slideshow folder contains no images");
    auto images = list_slideshow_images(folder, *entries);
    if (images.empty()) return fail("The slideshow folder contains no images");
    sort_slideshow_images(images);

    const auto monitors = connected_monitors(state);
    // perMonitor takes one picture per monitor, at least one when none is enumerated; other modes
    // take a single picture.
    const std::size_t count = mode == "perMonitor" ? std::max<std::size_t>(monitors.size(), 1) : 1;
    const std::uint64_t seed = shuffle_seed(platform::wall_now());

    std::vector<std::string> picks;
    {
        // Locked again because SlideshowState is guarded by settings_mutex, so two slides cannot
        // take the same cursor position.
        std::lock_guard lock(state.settings_mutex);
        SlideshowState& s = wallpaper.slideshow;
        // Rebuilt when the folder or its pictures changed (not only their number), so that a renamed or
        // replaced picture is never shown from a stale list.
        if (s.folder != folder || s.sorted != images) {
            s.folder = folder;
            s.sorted = images;
            s.images = std::move(images);
            s.cursor = 0;
            if (shuffle) shuffle_slideshow_images(s.images, seed);
        }
        // Never zero here: the list is either rebuilt from the non-empty `images` or equal to it
        // in content. With 3 pictures, cursor 2 and count 2, the picks are images[2] then
        // images[0], and the cursor ends at 1.
        const std::uint64_t n = s.images.size();
        for (std::size_t i = 0; i < count; ++i) {
            picks.push_back(s.images[s.cursor % n]);
            s.cursor = (s.cursor + 1) % n;
        }
    }

    std::vector<WallpaperItem> items;
    std::vector<std::pair<std::string, std::string>> record;  // stable id, picture
    // One shared picture unless perMonitor mode has at least two monitors; that picture is still
    // recorded under every monitor.
    if (mode != "perMonitor" || monitors.size() < 2) {
        items.push_back(WallpaperItem{std::nullopt, picks[0]});
        for (const auto& m : monitors)
            record.emplace_back(m.stableId, picks[0]);
    } else {
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            items.push_back(WallpaperItem{rect_of(monitors[i]), picks[i]});
            record.emplace_back(monitors[i].stableId, picks[i]);
        }
    }
    if (auto set = start_wallpaper_worker(wallpaper, std::move(items), mode == "span" ? "span" : fit); !set)
        return set;
    // Taken only after the worker succeeded, so the slide timer restarts from a change that
    // happened.
    wallpaper.last_change.store(unix_seconds_now());
    return store::modify_settings(state, [&](settings::Settings& s) {
        for (const auto& [key, picture] : record)
            s.wallpaper.paths.insert_or_assign(key, picture);
    });
}

void slideshow_thread(store::AppState& state, WallpaperState& wallpaper, std::stop_token stop) {
    // Starts the timer at the thread's start, so the first slide comes a full interval after
    // launch and not at the first tick.
    wallpaper.last_change.store(unix_seconds_now());
    // Checked every kSlideshowTick; sleep_for ends the loop once `stop` is requested.
    while (platform::sleep_for(kSlideshowTick, stop)) {
        bool enabled = false, has_folder = false;
        std::uint32_t interval = 1;
        {
            std::lock_guard lock(state.settings_mutex);
            const auto& show = state.settings.wallpaper.slideshow;
            enabled = show.enabled;
            has_folder = !show.folder.empty();
            interval = show.intervalMin;
        }
        if (!enabled || !has_folder) continue;
        // An interval of 0 is treated as one minute; 5 minutes gives 300 s.
        const std::int64_t due = static_cast<std::int64_t>(std::max<std::uint32_t>(interval, 1)) * 60;
        if (unix_seconds_now() - wallpaper.last_change.load() < due) continue;
        if (auto shown = next_wallpaper(state, wallpaper); !shown) {
            CV_WARN(kWallpaperLog, "slideshow: {}", redact_error_text(shown.error()));
            // The timer restarts on failure as well, so a broken folder is retried once an
            // interval and not on every 10 s tick.
            wallpaper.last_change.store(unix_seconds_now());
        }
    }
}

CommandRows wallpaper_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<WallpaperState> wallpaper) {
    // Holds shared pointers, so the state and the wallpaper state live as long as any row or
    // command body built from them.
    struct Context {
        std::shared_ptr<store::AppState> state;
        std::shared_ptr<WallpaperState> wallpaper;
    };
    const Context context{std::move(state), std::move(wallpaper)};
    // Maps success to an answer with an empty JSON value and passes the error text through.
    auto null_answer = [](const Status& s) -> Result<Answer> {
        if (!s) return fail(s.error());
        return Answer{json::Value()};
    };
    CommandRows rows;
    // Missing or non-text arguments fail while the row is read, before any body exists; the body
    // does the wallpaper work only when it is run.
    rows.push_back(make_row("set_wallpaper", kCommandsTarget, context, [null_answer](const Context& c, const CommandArgs& args) -> Result<CommandBody> {
        auto id = args.text("id");
        if (!id) return fail(id.error());
        auto path = args.text("path");
        if (!path) return fail(path.error());
        return CommandBody([c, null_answer, id = *id, path = *path]() {
            return null_answer(set_wallpaper(*c.state, *c.wallpaper, id, path));
        });
    }));
    rows.push_back(make_row("set_wallpaper_fit", kCommandsTarget, context, [null_answer](const Context& c, const CommandArgs& args) -> Result<CommandBody> {
        auto fit = args.text("fit");
        if (!fit) return fail(fit.error());
        return CommandBody([c, null_answer, fit = *fit]() {
            return null_answer(set_wallpaper_fit(*c.state, *c.wallpaper, fit));
        });
    }));
    rows.push_back(make_row("next_wallpaper", kCommandsTarget, context, [null_answer](const Context& c, const CommandArgs&) -> Result<CommandBody> {
        return CommandBody([c, null_answer]() { return null_answer(next_wallpaper(*c.state, *c.wallpaper)); });
    }));
    return rows;
}

}  // namespace corvane::desktop
