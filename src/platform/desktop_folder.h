// Explorer's desktop as the shell's COM objects give it: the shell windows collection, the desktop's
// browser and active view, its folder view (items, positions, spacing, folder flags) and its shell folder
// (display names). Each function is one COM call and gives its HRESULT; every interface pointer, item ID
// list and returned text is owned by an RAII handle that releases it on the thread that holds it. The
// apartment comes from co_initialize_ex (platform/desktop_wallpaper.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/desktop_wallpaper.h"
#include "platform/geometry.h"
#include "platform/monitors.h"

namespace corvane::platform {

inline constexpr std::int32_t e_nointerface = static_cast<std::int32_t>(0x80004002);
inline constexpr std::int32_t rpc_e_disconnected = static_cast<std::int32_t>(0x80010108);

inline constexpr std::int32_t csidl_desktop = 0;
inline constexpr std::int32_t swc_desktop = 8;
inline constexpr std::int32_t swfo_needdispatch = 1;
inline constexpr std::uint32_t svgio_allview = 2;
inline constexpr std::uint32_t shgdn_normal = 0;
inline constexpr std::uint32_t shgdn_forparsing = 0x8000;
inline constexpr std::uint32_t svsi_positionitem = 0x80;
inline constexpr std::uint32_t fwf_autoarrange = 0x1;
inline constexpr std::uint32_t fwf_snaptogrid = 0x4;

// What a handle owns: an interface pointer (IUnknown::Release), an item ID list or a STRRET's text
// (CoTaskMemFree).
enum class ComKind : std::uint8_t {
    shell_windows,
    dispatch,
    service_provider,
    shell_browser,
    shell_view,
    folder_view2,
    shell_folder,
    enum_id_list,
    item_id_list,
    str_ret,
};

// Gives back what a handle owns.
void release_com(ComKind kind, std::uint64_t raw);

template <ComKind K>
class ComHandle {
public:
    ComHandle() = default;
    explicit ComHandle(std::uint64_t raw) : raw_(raw) {}
    ComHandle(ComHandle&& other) noexcept : raw_(std::exchange(other.raw_, 0)) {}
    ComHandle& operator=(ComHandle&& other) noexcept {
        if (this != &other) {
            reset();
            raw_ = std::exchange(other.raw_, 0);
        }
        return *this;
    }
    ComHandle(const ComHandle&) = delete;
    ComHandle& operator=(const ComHandle&) = delete;
    ~ComHandle() { reset(); }

    void reset() {
        if (raw_ != 0) release_com(K, std::exchange(raw_, 0));
    }
    std::uint64_t get() const { return raw_; }
    explicit operator bool() const { return raw_ != 0; }

private:
    std::uint64_t raw_ = 0;
};

using ShellWindows = ComHandle<ComKind::shell_windows>;
using Dispatch = ComHandle<ComKind::dispatch>;
using ServiceProvider = ComHandle<ComKind::service_provider>;
using ShellBrowser = ComHandle<ComKind::shell_browser>;
using ShellView = ComHandle<ComKind::shell_view>;
using FolderView2 = ComHandle<ComKind::folder_view2>;
using ShellFolder = ComHandle<ComKind::shell_folder>;
using EnumIdList = ComHandle<ComKind::enum_id_list>;
using ItemIdList = ComHandle<ComKind::item_id_list>;
using StrRet = ComHandle<ComKind::str_ret>;

// CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows).
[[nodiscard]] std::int32_t create_shell_windows(ShellWindows& out);
// IShellWindows::FindWindowSW with a VT_I4 location, an empty root, the class and options given.
[[nodiscard]] std::int32_t find_window_sw(const ShellWindows& windows, std::int32_t location, std::int32_t window_class,
                                          std::int32_t options, Hwnd& hwnd, Dispatch& out);
// IDispatch::QueryInterface(IID_IServiceProvider).
[[nodiscard]] std::int32_t query_service_provider(const Dispatch& dispatch, ServiceProvider& out);
// IServiceProvider::QueryService(SID_STopLevelBrowser, IID_IShellBrowser).
[[nodiscard]] std::int32_t query_top_level_browser(const ServiceProvider& provider, ShellBrowser& out);
// IShellBrowser::QueryActiveShellView.
[[nodiscard]] std::int32_t query_active_shell_view(const ShellBrowser& browser, ShellView& out);
// IShellView::QueryInterface(IID_IFolderView2).
[[nodiscard]] std::int32_t query_folder_view2(const ShellView& view, FolderView2& out);
// IOleWindow::GetWindow of the shell view.
[[nodiscard]] std::int32_t get_view_window(const ShellView& view, Hwnd& out);
// IFolderView::GetFolder(IID_IShellFolder).
[[nodiscard]] std::int32_t get_folder(const FolderView2& view, ShellFolder& out);
// IFolderView::Items(flags, IID_IEnumIDList).
[[nodiscard]] std::int32_t folder_view_items(const FolderView2& view, std::uint32_t flags, EnumIdList& out);
// IEnumIDList::Next for one item: S_OK with the item, S_FALSE at the end.
[[nodiscard]] std::int32_t enum_next(const EnumIdList& items, ItemIdList& item, std::uint32_t& fetched);
// IShellFolder::GetDisplayNameOf.
[[nodiscard]] std::int32_t get_display_name_of(const ShellFolder& folder, const ItemIdList& item,
                                               std::uint32_t flags, StrRet& out);
// StrRetToStrW: the text as UTF-16 (which the shell does not promise to be well formed); frees the STRRET.
[[nodiscard]] std::int32_t str_ret_to_str(StrRet& name, const ItemIdList& item, std::u16string& out);
// IFolderView::GetItemPosition, in the list view's client coordinates.
[[nodiscard]] std::int32_t get_item_position(const FolderView2& view, const ItemIdList& item, PointL& out);
// IFolderView::GetSpacing.
[[nodiscard]] std::int32_t get_spacing(const FolderView2& view, PointL& out);
// IFolderView2::GetCurrentFolderFlags and SetCurrentFolderFlags(mask, flags).
[[nodiscard]] std::int32_t get_current_folder_flags(const FolderView2& view, std::uint32_t& out);
[[nodiscard]] std::int32_t set_current_folder_flags(const FolderView2& view, std::uint32_t mask, std::uint32_t flags);
// IFolderView::SelectAndPositionItems with parallel lists of items and client points.
[[nodiscard]] std::int32_t select_and_position_items(const FolderView2& view, std::span<const ItemIdList* const> items,
                                                     std::span<const PointL> points, std::uint32_t flags);

// GetErrorInfo on this thread (the restricted description when there is one): the description the last
// failing call left, taken away; none when it left none.
std::optional<std::u16string> take_error_info();

// FindWindowExW for a child of `parent` with this class and no title; 0 when there is none.
Hwnd find_child_window(Hwnd parent, std::u16string_view class_name);
// ClientToScreen of a point in a window.
[[nodiscard]] bool client_to_screen(Hwnd window, PointL& point);

}  // namespace corvane::platform
