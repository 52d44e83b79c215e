// Thread names on Windows (SetThreadDescription, GetThreadDescription), looked up in kernel32 at run time:
// older systems and Wine may lack them, and then the name is only kept for this thread.
#include "platform/thread_description.h"

#include "platform/win32/win.h"

namespace corvane::platform {
namespace {

using SetFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <class Fn>
Fn kernel32_function(const char* name) {
    HMODULE k = ::GetModuleHandleW(L"kernel32.dll");
    return k ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(k, name))) : nullptr;
}

thread_local std::string kept;

}  // namespace

void set_thread_description(std::string_view name) {
    kept.assign(name);
    static const SetFn set = kernel32_function<SetFn>("SetThreadDescription");
    if (set) (void)set(::GetCurrentThread(), win32::wide(name).c_str());
}

std::string get_thread_description() {
    static const GetFn get = kernel32_function<GetFn>("GetThreadDescription");
    if (!get) return kept;
    PWSTR text = nullptr;
    if (FAILED(get(::GetCurrentThread(), &text)) || !text) return kept;
    std::string out = win32::narrow(text);
    ::LocalFree(text);
    return out.empty() ? kept : out;
}

}  // namespace corvane::platform
