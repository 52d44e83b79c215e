// Opening an address or a folder with its default handler (ShellExecuteExW, verb "open", no error
// dialogs), with COM initialised on the calling thread for the call as the shell asks.
#include "platform/shell_open.h"

#include "platform/win32/win.h"

#include <objbase.h>
#include <shellapi.h>

namespace corvane::platform {

OsStatus shell_open(std::string_view target) {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = win32::wide(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL ok = ::ShellExecuteExW(&info);
    const DWORD error = ok ? 0 : ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (!ok) return os_fail(error ? error : win_error::file_not_found);
    return {};
}

}  // namespace corvane::platform
