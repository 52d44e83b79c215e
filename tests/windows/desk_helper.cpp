// Another program on the desk, for the Windows smoke suite: opens top-level windows of several kinds,
// then takes one command per line on standard input and answers each with one JSON line:
//   windows                  its windows: name, handle, outer rectangle, visible, minimised, maximised
//   move NAME X Y W H        SetWindowPos of one of its windows
//   overlays                 the windows of class TessalyOverlay of any program: title, rectangle,
//                            visible, extended style and layered attributes
//   keys VK...               SendInput: the keys pressed in order, then released in reverse order
//   shapes FILL MARK         the shapes of colour FILL (RRGGBB) on the screen: each 4-connected area of
//                            64 pixels or more with its bounding box, and the box of the colour MARK in
//                            its straight middle (the box less half its height at each end, so that the
//                            round ends of a pill, where what lies beneath shows, are left out)
//   quit                     ends it
// It starts with {"ready":...} once its windows are open.
//
// `desk_helper.exe placement HWND` instead prints what this program sees of another program's window
// HWND: {"normal":{x,y,w,h},"showCmd":n,"set":b}, the normal rectangle and show state GetWindowPlacement
// gives, and whether SetWindowPlacement of that same placement succeeds.
//
// `desk_helper.exe window-pid CLASS` prints {"pid":n}, the process id of the program whose top-level
// window of class CLASS FindWindowW finds.
//
// `desk_helper.exe dialogs PID` prints {"dialogs":[...]}, the top-level dialog windows (class #32770) of
// process PID: handle, owner (GetWindow GW_OWNER), whether the owner takes input, visible.
// `desk_helper.exe close HWND` asks window HWND to close as its close button does (WM_CLOSE), without
// waiting for it: {"posted":b}. `desk_helper.exe enabled HWND` prints {"enabled":b}.
//
// `desk_helper.exe shell-restart` plays the notification area made again, as when Explorer restarts: it
// finds Tessaly's tray window, drops its icon (the new area has none), broadcasts "TaskbarCreated" as the
// new shell does and waits for the icon to be added again. It prints {"window":n,"message":n,"there":b,
// "gone":b,"back":b}: the tray window's handle, the number of "TaskbarCreated", and the icon's presence, each
// seen through NIM_MODIFY, which succeeds only for an icon the area holds.
//
// `desk_helper.exe place HWND X Y W H` moves another program's window HWND as a user's drag would end,
// without waiting for its owner: the move is queued to the owner's thread (SWP_ASYNCWINDOWPOS), which
// makes it, with its WM_MOVE and WM_SIZE, when it next takes its messages. It prints {"queued":b}.
//
// `desk_helper.exe menus HWND` prints {"menus":n}: how many menus (windows of class #32768) are open on the
// thread of another program's window HWND, as a menu that the user opened on that window is.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kCommandMessage = WM_APP + 1;

struct Window {
    const char* name;
    HWND hwnd;
};
std::vector<Window> windows;

long long handle(HWND h) {
    return static_cast<long long>(reinterpret_cast<INT_PTR>(h));
}

void reply(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND open(const char* name, const wchar_t* title, DWORD ex_style, HWND owner, int x, int y, int w, int h, int show) {
    HWND hwnd = CreateWindowExW(ex_style, L"DeskHelperWindow", title, WS_OVERLAPPEDWINDOW, x, y, w, h, owner, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return nullptr;
    ShowWindow(hwnd, show);
    windows.push_back({name, hwnd});
    return hwnd;
}

HWND find(const std::string& name) {
    for (const Window& w : windows)
        if (name == w.name) return w.hwnd;
    return nullptr;
}

std::string rect_json(const RECT& r) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld", r.left, r.top, r.right - r.left,
                  r.bottom - r.top);
    return buf;
}

std::string list_windows() {
    std::string out = "{\"windows\":[";
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Window& w = windows[i];
        RECT r{};
        GetWindowRect(w.hwnd, &r);
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s{\"name\":\"%s\",\"hwnd\":%lld,%s,\"visible\":%s,\"minimized\":%s,\"maximized\":%s}",
                      i ? "," : "", w.name, handle(w.hwnd), rect_json(r).c_str(),
                      IsWindowVisible(w.hwnd) ? "true" : "false", IsIconic(w.hwnd) ? "true" : "false",
                      IsZoomed(w.hwnd) ? "true" : "false");
        out += buf;
    }
    return out + "]}";
}

BOOL CALLBACK add_overlay(HWND hwnd, LPARAM list) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (std::wstring(cls) != L"TessalyOverlay") return TRUE;
    auto& out = *reinterpret_cast<std::string*>(list);
    wchar_t title[128] = {};
    GetWindowTextW(hwnd, title, 128);
    char title8[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, title, -1, title8, sizeof title8, nullptr, nullptr);
    RECT r{};
    GetWindowRect(hwnd, &r);
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    const BOOL layered = GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%s{\"title\":\"%s\",\"hwnd\":%lld,%s,\"visible\":%s,\"exStyle\":%lu,\"layered\":%s,\"alpha\":%u,"
                  "\"key\":%lu,\"flags\":%lu}",
                  out.back() == '[' ? "" : ",", title8, handle(hwnd), rect_json(r).c_str(),
                  IsWindowVisible(hwnd) ? "true" : "false", static_cast<unsigned long>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)),
                  layered ? "true" : "false", static_cast<unsigned>(alpha), static_cast<unsigned long>(key),
                  static_cast<unsigned long>(flags));
    out += buf;
    return TRUE;
}

std::string list_overlays() {
    std::string out = "{\"overlays\":[";
    EnumWindows(add_overlay, reinterpret_cast<LPARAM>(&out));
    return out + "]}";
}

std::string press(const std::vector<WORD>& keys) {
    std::vector<INPUT> inputs;
    for (WORD vk : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        inputs.push_back(in);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    return "{\"sent\":" + std::to_string(sent) + "}";
}

struct Box {
    long left = 0, top = 0, right = 0, bottom = 0;  // right and bottom outside
    bool any = false;
    void add(long x, long y) {
        if (!any) {
            left = x, top = y, right = x + 1, bottom = y + 1, any = true;
            return;
        }
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
    }
};

std::string box_json(const Box& b, long x0, long y0) {
    if (!b.any) return "null";
    char buf[128];
    std::snprintf(buf, sizeof buf, "{\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld}", b.left + x0, b.top + y0,
                  b.right - b.left, b.bottom - b.top);
    return buf;
}

std::string shapes(unsigned fill, unsigned mark) {
    const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (w <= 0 || h <= 0) return "{\"error\":\"no screen\"}";
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<std::uint32_t> px;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, w, h, screen, x0, y0, SRCCOPY | CAPTUREBLT)) {
            GdiFlush();
            const auto* p = static_cast<const std::uint32_t*>(bits);
            px.assign(p, p + static_cast<std::size_t>(w) * h);
        }
        SelectObject(memory, old);
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (px.empty()) return "{\"error\":\"no capture\"}";
    // The DIB holds 0x00RRGGBB.
    auto colour = [&](long x, long y) { return px[static_cast<std::size_t>(y) * w + x] & 0xFFFFFFu; };
    std::vector<bool> seen(px.size(), false);
    std::string out = "{\"shapes\":[";
    bool first = true;
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            if (seen[at] || colour(x, y) != fill) continue;
            Box box;
            long count = 0;
            std::vector<std::pair<long, long>> stack{{x, y}};
            seen[at] = true;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                box.add(cx, cy);
                ++count;
                const long next[4][2] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
                for (const auto& n : next) {
                    if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
                    const std::size_t i = static_cast<std::size_t>(n[1]) * w + n[0];
                    if (seen[i] || colour(n[0], n[1]) != fill) continue;
                    seen[i] = true;
                    stack.push_back({n[0], n[1]});
                }
            }
            if (count < 64) continue;
            Box inner;
            const long half = (box.bottom - box.top) / 2;
            for (long iy = box.top; iy < box.bottom; ++iy)
                for (long ix = box.left + half; ix < box.right - half; ++ix)
                    if (colour(ix, iy) == mark) inner.add(ix, iy);
            out += (first ? "" : ",");
            out += "{\"box\":" + box_json(box, x0, y0) + ",\"mark\":" + box_json(inner, x0, y0) + "}";
            first = false;
        }
    }
    return out + "]}";
}

// Runs one command on the thread that owns the windows; false ends the program.
bool run(const std::string& line) {
    char word[32] = {};
    std::sscanf(line.c_str(), "%31s", word);
    const std::string command = word;
    if (command == "windows") {
        reply(list_windows());
    } else if (command == "move") {
        char name[32] = {};
        int x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(line.c_str(), "move %31s %d %d %d %d", name, &x, &y, &w, &h) != 5 || !find(name)) {
            reply("{\"ok\":false,\"error\":\"bad command\"}");
        } else if (SetWindowPos(find(name), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE)) {
            reply("{\"ok\":true}");
        } else {
            reply("{\"ok\":false,\"error\":" + std::to_string(GetLastError()) + "}");
        }
    } else if (command == "overlays") {
        reply(list_overlays());
    } else if (command == "keys") {
        std::vector<WORD> keys;
        const char* p = line.c_str() + 4;
        unsigned vk = 0;
        int used = 0;
        while (std::sscanf(p, " %x%n", &vk, &used) == 1) {
            keys.push_back(static_cast<WORD>(vk));
            p += used;
        }
        reply(press(keys));
    } else if (command == "shapes") {
        unsigned fill = 0, mark = 0;
        if (std::sscanf(line.c_str(), "shapes %x %x", &fill, &mark) != 2)
            reply("{\"error\":\"bad command\"}");
        else
            reply(shapes(fill, mark));
    } else if (command == "quit") {
        reply("{\"ok\":true}");
        return false;
    } else {
        reply("{\"error\":\"unknown command\"}");
    }
    return true;
}

}  // namespace

// What another program sees of window HWND: its placement, and whether it may put the window in place.
int placement_of_other(const char* window) {
    HWND hwnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(window, nullptr, 10)));
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hwnd, &wp)) return 2;
    const bool set = SetWindowPlacement(hwnd, &wp);
    reply("{\"normal\":{" + rect_json(wp.rcNormalPosition) + "},\"showCmd\":" + std::to_string(wp.showCmd) +
          ",\"set\":" + (set ? "true" : "false") + "}");
    return 0;
}

// Queues a move of another program's window HWND to its thread and returns at once.
int place_other(char** argv) {
    HWND hwnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(argv[0], nullptr, 10)));
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    const bool queued =
        SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS) != FALSE;
    reply(std::string("{\"queued\":") + (queued ? "true" : "false") + "}");
    return queued ? 0 : 2;
}

// The process of another program's window of class `cls`.
int window_pid(const char* cls) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, cls, -1, nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, cls, -1, wide.data(), n);
    HWND hwnd = FindWindowW(wide.c_str(), nullptr);
    DWORD pid = 0;
    if (!hwnd || !GetWindowThreadProcessId(hwnd, &pid)) return 2;
    reply("{\"pid\":" + std::to_string(pid) + "}");
    return 0;
}

HWND hwnd_arg(const char* text) {
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(text, nullptr, 10)));
}

struct DialogSearch {
    DWORD pid;
    std::string out;
};

BOOL CALLBACK add_dialog(HWND hwnd, LPARAM param) {
    auto& search = *reinterpret_cast<DialogSearch*>(param);
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (std::wstring(cls) != L"#32770" || pid != search.pid) return TRUE;
    HWND owner = GetWindow(hwnd, GW_OWNER);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s{\"hwnd\":%lld,\"owner\":%lld,\"ownerEnabled\":%s,\"visible\":%s}",
                  search.out.back() == '[' ? "" : ",", handle(hwnd), handle(owner),
                  owner && IsWindowEnabled(owner) ? "true" : "false", IsWindowVisible(hwnd) ? "true" : "false");
    search.out += buf;
    return TRUE;
}

int list_dialogs(const char* pid) {
    DialogSearch search{static_cast<DWORD>(std::strtoul(pid, nullptr, 10)), "{\"dialogs\":["};
    EnumWindows(add_dialog, reinterpret_cast<LPARAM>(&search));
    reply(search.out + "]}");
    return 0;
}

// The menus open on the thread of another program's window HWND.
int menus_of_other(const char* window) {
    const DWORD thread = GetWindowThreadProcessId(hwnd_arg(window), nullptr);
    if (thread == 0) return 2;
    int open = 0;
    for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu;
         menu = FindWindowExW(nullptr, menu, L"#32768", nullptr))
        if (IsWindowVisible(menu) && GetWindowThreadProcessId(menu, nullptr) == thread) ++open;
    reply("{\"menus\":" + std::to_string(open) + "}");
    return 0;
}

// Whether the notification area holds icon 1 of `window`.
bool icon_held(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Waits up to 10 s for `probe` to hold.
template <typename Probe>
bool within_10s(Probe probe) {
    for (int i = 0; i < 100; ++i) {
        if (probe()) return true;
        Sleep(100);
    }
    return false;
}

int shell_restart() {
    HWND tray = nullptr;
    if (!within_10s([&] { return (tray = FindWindowW(L"TessalyTrayWindow", nullptr)) != nullptr; })) return 2;
    const bool there = within_10s([&] { return icon_held(tray); });
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = 1;
    Shell_NotifyIconW(NIM_DELETE, &data);
    const bool gone = !icon_held(tray);
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    PostMessageW(HWND_BROADCAST, taskbar_created, 0, 0);
    const bool back = within_10s([&] { return icon_held(tray); });
    reply("{\"window\":" + std::to_string(reinterpret_cast<INT_PTR>(tray)) +
          ",\"message\":" + std::to_string(taskbar_created) + ",\"there\":" + (there ? "true" : "false") +
          ",\"gone\":" + (gone ? "true" : "false") + ",\"back\":" + (back ? "true" : "false") + "}");
    return 0;
}

int main(int argc, char** argv) {
    // Rectangles and captures in the screen's own pixels, whatever the DPI of the desk.
    SetProcessDPIAware();
    if (argc == 3 && std::string(argv[1]) == "placement") return placement_of_other(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "window-pid") return window_pid(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "dialogs") return list_dialogs(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "close") {
        const bool posted = PostMessageW(hwnd_arg(argv[2]), WM_CLOSE, 0, 0) != FALSE;
        reply(std::string("{\"posted\":") + (posted ? "true" : "false") + "}");
        return posted ? 0 : 2;
    }
    if (argc == 3 && std::string(argv[1]) == "enabled") {
        reply(std::string("{\"enabled\":") + (IsWindowEnabled(hwnd_arg(argv[2])) ? "true" : "false") + "}");
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "menus") return menus_of_other(argv[2]);
    if (argc == 7 && std::string(argv[1]) == "place") return place_other(argv + 2);
    if (argc == 2 && std::string(argv[1]) == "shell-restart") return shell_restart();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"DeskHelperWindow";
    if (!RegisterClassExW(&wc)) return 1;

    // Where each lands on the suite's desk: the second monitor (1024 x 768) lies over the top-left corner
    // of the first (1280 x 1024).
    HWND one = open("one", L"Desk helper one", 0, nullptr, 1040, 790, 220, 200, SW_SHOWNOACTIVATE);
    open("two", L"Desk helper two", 0, nullptr, 100, 100, 500, 400, SW_SHOWNOACTIVATE);
    // Minimised after it was shown, as a user minimises a window.
    HWND min = open("min", L"Desk helper minimized", 0, nullptr, 300, 200, 400, 300, SW_SHOWNOACTIVATE);
    ShowWindow(min, SW_SHOWMINNOACTIVE);
    open("tool", L"Desk helper tool", WS_EX_TOOLWINDOW, nullptr, 50, 600, 200, 100, SW_SHOWNOACTIVATE);
    open("owned", L"Desk helper owned", 0, one, 700, 300, 200, 150, SW_SHOWNOACTIVATE);
    open("ownedapp", L"Desk helper owned app", WS_EX_APPWINDOW, one, 720, 320, 200, 150, SW_SHOWNOACTIVATE);
    if (windows.size() != 6) return 2;

    const DWORD main_thread = GetCurrentThreadId();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    std::thread([main_thread] {
        char buf[512];
        while (std::fgets(buf, sizeof buf, stdin)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            PostThreadMessageW(main_thread, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        }
        PostThreadMessageW(main_thread, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string("quit")));
    }).detach();

    std::string ready = "{\"ready\":true,\"pid\":" + std::to_string(GetCurrentProcessId()) + ",";
    ready += list_windows().substr(1);
    reply(ready);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == kCommandMessage) {
            std::string* line = reinterpret_cast<std::string*>(msg.lParam);
            const bool go_on = run(*line);
            delete line;
            if (!go_on) break;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    std::fflush(stdout);
    ExitProcess(0);
}
