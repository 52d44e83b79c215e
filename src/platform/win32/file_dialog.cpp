// The system's file dialogs: CoCreateInstance of FileOpenDialog or FileSaveDialog (IFileOpenDialog,
// IFileSaveDialog), SetOptions, SetTitle, SetFolder and SetFileName from the default path
// (SHCreateItemFromParsingName), Show with the owner window, GetResult and
// IShellItem::GetDisplayName(SIGDN_FILESYSPATH). A dialog needs a single-threaded apartment with its own
// message loop, which a worker of the blocking pool does not have: each one runs on a thread of its own,
// which the caller waits for. The owner belongs to another thread (the window's own): a dialog keeps in
// front of its owner whichever thread made it, and Show disables the owner until the dialog closes
// (Windows joins the two threads' input meanwhile). The user's cancel
// (HRESULT_FROM_WIN32(ERROR_CANCELLED)) gives no path; any other failure is the caller's error.
#include "platform/file_dialog.h"

#include "platform/win32/win.h"

#include <objbase.h>
#include <shobjidl.h>

#include <thread>

namespace corvane::platform {
namespace {

template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// The folder and the file name of a default path: a folder that exists is the folder alone; otherwise
// the part after the last separator is the name, and what comes before it the folder.
void split_default(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    if (path.empty()) return;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        folder = path;
        return;
    }
    const auto cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) {
        name = path;
        return;
    }
    folder = path.substr(0, cut == 2 && path[1] == L':' ? 3 : cut);
    name = path.substr(cut + 1);
}

std::unexpected<OsError> dialog_fail(HRESULT hr) {
    return std::unexpected(OsError{static_cast<std::uint32_t>(hr), hresult_message(hr)});
}

OsResult<std::optional<std::string>> run_dialog(const DialogRequest& request) {
    const bool save = request.kind == DialogKind::save_file;
    ComPtr<IFileDialog> dialog;
    HRESULT hr = save ? ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                           reinterpret_cast<void**>(dialog.out()))
                      : ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                           reinterpret_cast<void**>(dialog.out()));
    if (FAILED(hr) || !dialog.p) return dialog_fail(FAILED(hr) ? hr : E_POINTER);

    FILEOPENDIALOGOPTIONS options = 0;
    (void)dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    if (request.kind == DialogKind::open_folder) options |= FOS_PICKFOLDERS;
    if (request.kind == DialogKind::open_file) options |= FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
    if (save) options |= FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST;
    (void)dialog->SetOptions(options);
    if (!request.title.empty()) (void)dialog->SetTitle(win32::wide(request.title).c_str());

    std::wstring folder, name;
    split_default(win32::wide(request.default_path), folder, name);
    if (!folder.empty()) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                    reinterpret_cast<void**>(item.out()))) &&
            item.p)
            (void)dialog->SetFolder(item.p);
    }
    if (!name.empty() && request.kind != DialogKind::open_folder) (void)dialog->SetFileName(name.c_str());

    hr = dialog->Show(reinterpret_cast<HWND>(static_cast<std::intptr_t>(request.owner)));
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(hr)) return dialog_fail(hr);
    ComPtr<IShellItem> chosen;
    hr = dialog->GetResult(chosen.out());
    if (FAILED(hr) || !chosen.p) return dialog_fail(FAILED(hr) ? hr : E_POINTER);
    PWSTR path = nullptr;
    hr = chosen->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(hr) || !path) return dialog_fail(FAILED(hr) ? hr : E_POINTER);
    std::string out = win32::narrow(path);
    ::CoTaskMemFree(path);
    return std::optional<std::string>(std::move(out));
}

}  // namespace

OsResult<std::optional<std::string>> show_file_dialog(const DialogRequest& request) {
    OsResult<std::optional<std::string>> chosen = std::nullopt;
    std::thread dialog_thread([&] {
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(com)) {
            chosen = dialog_fail(com);
            return;
        }
        chosen = run_dialog(request);
        ::CoUninitialize();
    });
    dialog_thread.join();
    return chosen;
}

}  // namespace corvane::platform
