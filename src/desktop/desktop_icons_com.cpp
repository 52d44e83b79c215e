/*
 * Runs each desktop request as a job on its own worker thread. The job enters a single-threaded
 * apartment, walks from the shell windows to the desktop's folder view, and reads or moves icons
 * through it before leaving the apartment. call_desktop_worker holds the request lock for the
 * whole wait and shares a DesktopWorkerAnswer with the worker, so an answer given after the
 * deadline lands in an object nobody reads. Positions read from the view are shifted by the list
 * window's screen origin, and moves subtract it again, so callers outside the worker see only
 * screen pixels.
 */
#include "desktop/desktop_icons_com.h"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/com_worker.h"
#include "platform/clock.h"
#include "platform/os_error.h"
#include "platform/utf16.h"
#include "store/logging.h"
#include "text/unicode.h"

namespace corvane::desktop {

namespace {

constexpr std::int32_t kDefaultSpacingX = 76;
constexpr std::int32_t kDefaultSpacingY = 100;

// An HRESULT fails only when its sign bit is set, so S_FALSE and other positive codes count as
// success.
bool failed(std::int32_t hr) {
    return hr < 0;
}

std::string trimmed_end(std::string text) {
    return std::string(trim_white_space_end(text));
}

// The shell promises UTF-16 but not that it is well formed: an unpaired surrogate makes the name unusable.
bool valid_utf16(std::u16string_view text) {
    // A high surrogate must be followed by a low one, and the pair is skipped as one unit. For
    // example D83D DE00 passes, while a D83D at the end or a DC00 with no high surrogate before it
    // fails.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Asks the folder for one form of the item's name. A failed call, a failed conversion of the
// returned string or badly formed UTF-16 each give none.
std::optional<std::string> display_name(const DesktopFolderView& view, const platform::ItemIdList& item,
                                        std::uint32_t flags) {
    platform::StrRet name;
    if (failed(platform::get_display_name_of(view.folder, item, flags, name))) return std::nullopt;
    std::u16string text;
    if (failed(platform::str_ret_to_str(name, item, text)) || !valid_utf16(text)) return std::nullopt;
    return platform::utf8_from_utf16(text);
}

// Leaves the apartment on every way out of a job that entered it.
struct Apartment {
    // It is constructed only after co_initialize_ex succeeded, so each successful initialisation
    // is matched by one uninitialise. Declared before the view, it is destroyed after the view's
    // interfaces are released.
    ~Apartment() { platform::co_uninitialize(); }
};

}  // namespace

// The one answer of a request, shared by the caller and its worker; a late answer lands here unread. Outside
// the unnamed namespace, as the worker call that holds it is a template seen from other files.
template <class T>
struct DesktopWorkerAnswer {
    std::mutex mutex;
    std::optional<Result<T>> result;
    // Set last, by the worker's Done guard, after the result is stored. The caller polls it
    // without the mutex and reads result only after seeing it true.
    std::atomic<bool> done{false};
};

std::string com_failure(std::string_view sentence, std::int32_t hresult) {
    std::string text;
    // The error description left on this thread comes first. When there is none, or it is only
    // white space, the system text for the HRESULT is used, and if that is empty too the text ends
    // at the colon.
    if (auto info = platform::take_error_info()) text = trimmed_end(platform::utf8_from_utf16(*info));
    if (text.empty()) text = trimmed_end(platform::hresult_message(hresult));
    return fmt::format("{}: {}", sentence, text);
}

Status init_desktop_apartment() {
    const std::int32_t hr =
        platform::co_initialize_ex(platform::coinit_apartmentthreaded | platform::coinit_disable_ole1dde);
    // A failure here returns before the job's Apartment guard exists, so no uninitialise follows a
    // failed initialise.
    if (failed(hr)) return fail(com_failure("COM initialisation failed", hr));
    return {};
}

Result<DesktopFolderView> open_desktop_folder_view() {
    // A call that reports success without giving its interface counts as failed with E_FAIL. The interface
    // is looked at here, after the call has filled it: a test among the call's own arguments could run
    // before the call, as the order in which arguments are evaluated is the compiler's choice.
    auto step = [](std::int32_t hr, const auto& got, std::string_view sentence) -> Status {
        if (failed(hr)) return fail(com_failure(sentence, hr));
        if (!got) return fail(com_failure(sentence, platform::e_fail));
        return {};
    };
    // Each hop needs the one before it: shell windows, the desktop's dispatch object, its service
    // provider, the top-level browser, the active shell view, then the folder view and its folder.
    // The first failure ends the walk with its own sentence.
    platform::ShellWindows windows;
    if (auto s = step(platform::create_shell_windows(windows), windows, "The Windows shell is not available"); !s)
        return fail(s.error());
    platform::Hwnd desktop_window = 0;
    platform::Dispatch dispatch;
    if (auto s = step(platform::find_window_sw(windows, platform::csidl_desktop, platform::swc_desktop,
                                               platform::swfo_needdispatch, desktop_window, dispatch),
                      dispatch, "The desktop was not found");
        !s)
        return fail(s.error());
    platform::ServiceProvider provider;
    if (auto s = step(platform::query_service_provider(dispatch, provider), provider, "The desktop was not found"); !s)
        return fail(s.error());
    platform::ShellBrowser browser;
    if (auto s = step(platform::query_top_level_browser(provider, browser), browser, "The desktop was not found"); !s)
        return fail(s.error());
    platform::ShellView shell_view;
    if (auto s = step(platform::query_active_shell_view(browser, shell_view), shell_view, "The desktop is not shown"); !s)
        return fail(s.error());
    DesktopFolderView out;
    if (auto s = step(platform::query_folder_view2(shell_view, out.view), out.view, "The desktop view is not supported"); !s)
        return fail(s.error());
    if (auto s = step(platform::get_folder(out.view, out.folder), out.folder, "The desktop folder is not available"); !s)
        return fail(s.error());

    // The origin is the screen position of the list window's client corner, or of the view window
    // when no SysListView32 child is found. When either step fails it stays 0,0, and positions are
    // used as the view gives them.
    platform::Hwnd view_window = 0;
    if (!failed(platform::get_view_window(shell_view, view_window))) {
        platform::Hwnd list = platform::find_child_window(view_window, u"SysListView32");
        platform::PointL origin{0, 0};
        if (platform::client_to_screen(list != 0 ? list : view_window, origin)) {
            out.originX = origin.x;
            out.originY = origin.y;
        }
    }
    return out;
}

Result<std::vector<DesktopItem>> read_desktop_items(const DesktopFolderView& view) {
    platform::EnumIdList items;
    const std::int32_t hr = platform::folder_view_items(view.view, platform::svgio_allview, items);
    // A success that gives no enumerator counts as E_FAIL, as in open_desktop_folder_view.
    if (failed(hr) || !items) return fail(com_failure("Cannot list the desktop icons", failed(hr) ? hr : platform::e_fail));
    std::vector<DesktopItem> out;
    // Stops at 2000 kept items or at the first result that is not S_OK, which includes the end of
    // the list. Items skipped below do not count toward the limit.
    while (out.size() < kMaxDesktopItems) {
        platform::ItemIdList pidl;
        std::uint32_t fetched = 0;
        if (platform::enum_next(items, pidl, fetched) != platform::s_ok || fetched == 0 || !pidl) break;
        auto key = display_name(view, pidl, platform::shgdn_forparsing);
        // An item with no usable parsing name has no key and is left out. A missing normal name
        // only leaves the label empty.
        if (!key) continue;
        std::string label = display_name(view, pidl, platform::shgdn_normal).value_or(std::string());
        platform::PointL at;
        if (failed(platform::get_item_position(view.view, pidl, at))) continue;
        // View position plus origin, added as unsigned so an overflow wraps modulo 2^32 instead of
        // being undefined. For example, x 10 with originX -1920 gives -1910.
        DesktopIcon icon{std::move(*key), std::move(label),
                         static_cast<std::int32_t>(static_cast<std::uint32_t>(at.x) + static_cast<std::uint32_t>(view.originX)),
                         static_cast<std::int32_t>(static_cast<std::uint32_t>(at.y) + static_cast<std::uint32_t>(view.originY))};
        out.push_back(DesktopItem{std::move(pidl), std::move(icon)});
    }
    return out;
}

Result<DesktopIconView> read_job() {
    if (auto s = init_desktop_apartment(); !s) return fail(s.error());
    Apartment apartment;
    auto view = open_desktop_folder_view();
    if (!view) return fail(view.error());
    auto items = read_desktop_items(*view);
    if (!items) return fail(items.error());
    DesktopIconView out;
    out.icons.reserve(items->size());
    for (DesktopItem& item : *items)
        out.icons.push_back(std::move(item.icon));
    // Releases the item ID lists while the view and the apartment are still alive.
    items->clear();
    platform::PointL spacing;
    // A failed call or a spacing that is not positive in both directions falls back to the
    // defaults.
    if (!failed(platform::get_spacing(view->view, spacing)) && spacing.x > 0 && spacing.y > 0) {
        out.spacingX = spacing.x;
        out.spacingY = spacing.y;
    } else {
        out.spacingX = kDefaultSpacingX;
        out.spacingY = kDefaultSpacingY;
    }
    std::uint32_t flags = 0;
    // When the flags cannot be read, both stay false.
    if (!failed(platform::get_current_folder_flags(view->view, flags))) {
        out.autoArrange = (flags & platform::fwf_autoarrange) != 0;
        out.snapToGrid = (flags & platform::fwf_snaptogrid) != 0;
    }
    return out;
}

Result<std::uint32_t> move_job(const std::vector<IconMove>& moves) {
    if (auto s = init_desktop_apartment(); !s) return fail(s.error());
    Apartment apartment;
    auto view = open_desktop_folder_view();
    if (!view) return fail(view.error());
    std::map<std::string, platform::PointL, std::less<>> targets;
    // When a key is given more than once, the last move wins.
    for (const IconMove& m : moves)
        targets[m.key] = platform::PointL{m.x, m.y};
    auto items = read_desktop_items(*view);
    if (!items) return fail(items.error());
    std::vector<const platform::ItemIdList*> pidls;
    std::vector<platform::PointL> points;
    // Every desktop item with a wanted key is moved, so the count can differ from the number of
    // moves. Keys not found on the desktop are ignored.
    for (const DesktopItem& item : *items) {
        auto it = targets.find(item.icon.key);
        if (it == targets.end()) continue;
        // These pointers point into *items, which is not changed again before the call below.
        pidls.push_back(&item.pidl);
        // This reverses the shift in read_desktop_items: a target x of -1910 with originX -1920
        // becomes 10 in view coordinates.
        points.push_back(platform::PointL{
            static_cast<std::int32_t>(static_cast<std::uint32_t>(it->second.x) - static_cast<std::uint32_t>(view->originX)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(it->second.y) - static_cast<std::uint32_t>(view->originY))});
    }
    // Nothing matched, so the view is not called and zero items are reported.
    if (pidls.empty()) return 0u;
    const std::int32_t hr = platform::select_and_position_items(view->view, pidls, points, platform::svsi_positionitem);
    if (failed(hr)) return fail(com_failure("Cannot move the desktop icons", hr));
    return static_cast<std::uint32_t>(pidls.size());
}

Status auto_arrange_off_job() {
    if (auto s = init_desktop_apartment(); !s) return fail(s.error());
    Apartment apartment;
    auto view = open_desktop_folder_view();
    if (!view) return fail(view.error());
    // Clears only the auto-arrange bit (mask fwf_autoarrange, value 0) and leaves the other folder
    // flags as they are.
    const std::int32_t hr = platform::set_current_folder_flags(view->view, platform::fwf_autoarrange, 0);
    if (failed(hr)) return fail(com_failure("Cannot change auto arrange", hr));
    return {};
}

template <class T>
Result<T> call_desktop_worker(DesktopIcons& icons, std::function<Result<T>()> job) {
    // Held until the answer comes or the deadline passes, so requests reach the desktop one at a
    // time. A worker still running after a timeout no longer holds it.
    std::lock_guard request(icons.request_mutex);
    // Shared with the worker so that it outlives whichever side finishes last.
    auto answer = std::make_shared<DesktopWorkerAnswer<T>>();
    auto body = [answer, job = std::move(job)] {
        // Marks the answer given also when the job throws: the caller then sees no result.
        struct Done {
            DesktopWorkerAnswer<T>& a;
            // Destroyed after the result is stored and its lock is released, so done never turns
            // true before the result is there.
            ~Done() {
                a.done.store(true);
                platform::notify_waiters();
            }
        } done{*answer};
        Result<T> result = job();
        std::lock_guard lock(answer->mutex);
        answer->result = std::move(result);
    };
    const Status started = start_com_worker(icons.spawn_thread, icons.threads, "desktop-icons-com", body);
    if (!started) return fail(fmt::format("Cannot start a thread: {}", started.error()));
    const auto deadline = platform::mono_now() + kDesktopWorkerDeadline;
    // An empty stop token never asks to stop, so only the answer or the deadline ends the wait;
    // the worker's notify_waiters wakes it.
    if (!platform::wait_until(deadline, std::stop_token{}, [&] { return answer->done.load(); })) {
        CV_WARN(kIconsLog, "desktop icons: Explorer did not answer within {}s", kDesktopWorkerDeadline.count());
        return fail("The desktop is not responding. Try again in a moment.");
    }
    std::lock_guard lock(answer->mutex);
    // Done without a result means the job ended without returning, for example by throwing.
    if (!answer->result) return fail("The desktop could not be read");
    return std::move(*answer->result);
}

// Instantiated here for the three result types the requests use, so other files can call the
// template declared in the header.
template Result<DesktopIconView> call_desktop_worker(DesktopIcons&, std::function<Result<DesktopIconView>()>);
template Result<std::uint32_t> call_desktop_worker(DesktopIcons&, std::function<Result<std::uint32_t>()>);
template Status call_desktop_worker(DesktopIcons&, std::function<Status()>);

Result<DesktopIconView> read_desktop_icons(DesktopIcons& icons) {
    return call_desktop_worker<DesktopIconView>(icons, read_job);
}

Result<std::uint32_t> position_desktop_icons(DesktopIcons& icons, std::vector<IconMove> moves) {
    // The moves are moved into the job, which the worker keeps for as long as it runs.
    return call_desktop_worker<std::uint32_t>(icons, [moves = std::move(moves)] { return move_job(moves); });
}

Status turn_off_auto_arrange(DesktopIcons& icons) {
    return call_desktop_worker<void>(icons, auto_arrange_off_job);
}

}  // namespace corvane::desktop
