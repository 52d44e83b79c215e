// What Windows shows of Tessaly.exe, for the smoke suite; each command prints one JSON line.
//
//   program_resources.exe file PATH
//     What Explorer and the loader read from the file: its version information (GetFileVersionInfoW,
//     VerQueryValueW), the images of its icon group 32512 (size, PNG or bitmap, and whether the system
//     makes an icon of each), and its manifest as the loader takes it (CreateActCtxW): the settings it
//     gives and the assemblies it brings in.
//   program_resources.exe icon PATH SIZE
//     The pixels (ARGB, rows from the top) of the icon that LoadImageW makes at SIZE from the file's
//     group 32512, and of the system's application icon at that size.
//   program_resources.exe tray PATH
//     For each icon in the notification area that Wine shows without a desktop shell of its own (its
//     "Wine System Tray" window): how far what the screen shows of it is from the file's icon and from the
//     system's application icon, drawn there the same way (mean difference per colour channel, 0 to 255).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kProgramIconId = 32512;

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        const wchar_t c = *text;
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string quoted(const wchar_t* text) {
    return "\"" + narrow(text) + "\"";
}

std::string version_json(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return "{\"error\":" + std::to_string(GetLastError()) + "}";
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return "{\"error\":" + std::to_string(GetLastError()) + "}";
    std::string out = "{";
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        char buf[160];
        std::snprintf(buf, sizeof buf, "\"fileVersion\":\"%u.%u.%u.%u\",\"productVersion\":\"%u.%u.%u.%u\",\"fileType\":%lu,",
                      HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                      LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                      HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS), fixed->dwFileType);
        out += buf;
    }
    out += "\"strings\":{";
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto* pair = static_cast<const WORD*>(value);
        wchar_t table[16];
        swprintf(table, 16, L"%04x%04x", pair[0], pair[1]);
        out += "\"translation\":" + quoted(table);
        for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                    L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
            const std::wstring sub = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
            if (VerQueryValueW(block.data(), sub.c_str(), &value, &length) && length > 0)
                out += "," + quoted(name) + ":" + quoted(static_cast<const wchar_t*>(value));
        }
    }
    return out + "}}";
}

std::string icons_json(HMODULE module) {
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(kProgramIconId), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    if (!group) return "{\"error\":" + std::to_string(GetLastError()) + "}";
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    const DWORD dir_size = SizeofResource(module, group);
    if (!dir || dir_size < 6) return "{\"error\":\"no directory\"}";
    const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
    std::string out = "{\"images\":[";
    for (WORD i = 0; i < count && 6 + 14u * (i + 1) <= dir_size; ++i) {
        // GRPICONDIRENTRY: width, height, colours, reserved, planes, bit count, bytes, icon id.
        const BYTE* e = dir + 6 + 14 * i;
        const int width = e[0] ? e[0] : 256;
        const int height = e[1] ? e[1] : 256;
        const WORD bits = *reinterpret_cast<const WORD*>(e + 6);
        const WORD id = *reinterpret_cast<const WORD*>(e + 12);
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
        const auto* data = image ? static_cast<BYTE*>(LockResource(LoadResource(module, image))) : nullptr;
        const DWORD size = image ? SizeofResource(module, image) : 0;
        const bool png = data && size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
        int made = 0;
        if (data) {
            if (HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(data), size, TRUE, 0x00030000, width, height,
                                                      LR_DEFAULTCOLOR)) {
                ICONINFO info{};
                if (GetIconInfo(icon, &info)) {
                    BITMAP bm{};
                    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) made = bm.bmWidth;
                    if (info.hbmColor) DeleteObject(info.hbmColor);
                    if (info.hbmMask) DeleteObject(info.hbmMask);
                }
                DestroyIcon(icon);
            }
        }
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s{\"width\":%d,\"height\":%d,\"bits\":%u,\"format\":\"%s\",\"made\":%d}",
                      i ? "," : "", width, height, bits, !data ? "missing" : png ? "png" : "bmp", made);
        out += buf;
    }
    return out + "]}";
}

std::string manifest_json(const wchar_t* path) {
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path;
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) return "{\"error\":" + std::to_string(GetLastError()) + "}";
    std::string out = "{\"settings\":{";
    const wchar_t* ns = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
    bool first = true;
    for (const wchar_t* name : {L"longPathAware", L"dpiAwareness"}) {
        wchar_t buf[128] = {};
        SIZE_T written = 0;
        if (QueryActCtxSettingsW(0, context, ns, name, buf, 128, &written)) {
            out += (first ? "" : ",") + quoted(name) + ":" + quoted(buf);
            first = false;
        }
    }
    out += "},\"assemblies\":[";
    // Each answer is a structure followed by the texts it points at: asked for its size first.
    const auto query = [context](DWORD* index, ULONG what) {
        SIZE_T need = 0;
        QueryActCtxW(0, context, index, what, nullptr, 0, &need);
        std::vector<BYTE> buf(need);
        if (need == 0 || !QueryActCtxW(0, context, index, what, buf.data(), buf.size(), &need)) buf.clear();
        return buf;
    };
    const std::vector<BYTE> detail = query(nullptr, ActivationContextDetailedInformation);
    if (!detail.empty()) {
        const DWORD count = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detail.data())->ulAssemblyCount;
        // Index 1 is the program's own manifest; the assemblies it depends on follow.
        for (DWORD index = 2; index <= count; ++index) {
            const std::vector<BYTE> buf = query(&index, AssemblyDetailedInformationInActivationContext);
            if (buf.empty()) continue;
            const auto* assembly = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buf.data());
            out += (index > 2 ? "," : "") + quoted(assembly->lpAssemblyEncodedAssemblyIdentity);
        }
    }
    ReleaseActCtx(context);
    return out + "]}";
}

int file_command(const wchar_t* path) {
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::printf("{\"error\":%lu}\n", GetLastError());
        return 1;
    }
    std::printf("{\"version\":%s,\"icons\":%s,\"manifest\":%s}\n", version_json(path).c_str(), icons_json(module).c_str(),
                manifest_json(path).c_str());
    FreeLibrary(module);
    return 0;
}

// A 32-bit top-down DIB section of w x h for drawing and reading back.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    DWORD* px = nullptr;
    int w = 0;
    int h = 0;
    Canvas(int width, int height) : w(width), h(height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        px = static_cast<DWORD*>(bits);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void fill(DWORD colour) {
        GdiFlush();
        for (int i = 0; i < w * h; ++i) px[i] = colour;
    }
};

// The icon's own pixels at `size`: drawn alone (DI_IMAGE, then the alpha of DI_MASK is the icon's).
std::string pixels_json(HICON icon, int size) {
    if (!icon) return "null";
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return "null";
    std::string out = "[";
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> px(static_cast<std::size_t>(size) * size);
    HDC dc = GetDC(nullptr);
    const bool read = info.hbmColor && GetDIBits(dc, info.hbmColor, 0, size, px.data(), &bi, DIB_RGB_COLORS) == size;
    ReleaseDC(nullptr, dc);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (!read) return "null";
    for (std::size_t i = 0; i < px.size(); ++i) out += (i ? "," : "") + std::to_string(px[i]);
    return out + "]";
}

int icon_command(const wchar_t* path, int size) {
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::printf("{\"error\":%lu}\n", GetLastError());
        return 1;
    }
    HICON program =
        static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    HICON system = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */, IMAGE_ICON, size,
                                                 size, LR_SHARED));
    std::printf("{\"size\":%d,\"program\":%s,\"system\":%s}\n", size, pixels_json(program, size).c_str(),
                pixels_json(system, size).c_str());
    if (program) DestroyIcon(program);
    FreeLibrary(module);
    return 0;
}

// Mean difference per colour channel of two canvases of one size.
double distance(const Canvas& a, const Canvas& b) {
    GdiFlush();
    double sum = 0;
    for (int i = 0; i < a.w * a.h; ++i)
        for (int shift : {0, 8, 16}) sum += std::abs(static_cast<int>((a.px[i] >> shift) & 0xFF) - static_cast<int>((b.px[i] >> shift) & 0xFF));
    return sum / (3.0 * a.w * a.h);
}

// The least distance of `shown` from `icon` drawn at small-icon size on the colour of shown's corner, at
// any place within it.
double nearest(const Canvas& shown, HICON icon) {
    const int cx = GetSystemMetrics(SM_CXSMICON);
    const int cy = GetSystemMetrics(SM_CYSMICON);
    double best = 1e9;
    Canvas drawn(shown.w, shown.h);
    for (int y = 0; y + cy <= shown.h; ++y)
        for (int x = 0; x + cx <= shown.w; ++x) {
            drawn.fill(shown.px[0]);
            DrawIconEx(drawn.dc, x, y, icon, cx, cy, 0, nullptr, DI_NORMAL);
            best = std::min(best, distance(shown, drawn));
        }
    return best;
}

int tray_command(const wchar_t* path) {
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::printf("{\"error\":%lu}\n", GetLastError());
        return 1;
    }
    HICON program = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    HICON system = LoadIconW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */);
    HWND tray = FindWindowW(nullptr, L"Wine System Tray");
    if (!tray || !program) {
        std::printf("{\"error\":\"%s\"}\n", tray ? "no program icon" : "no tray window");
        return 1;
    }
    std::vector<HWND> slots;
    EnumChildWindows(
        tray,
        [](HWND child, LPARAM list) {
            if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&slots));
    std::string out = "{\"icons\":[";
    HDC screen = GetDC(nullptr);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        RECT r{};
        GetWindowRect(slots[i], &r);
        Canvas shown(r.right - r.left, r.bottom - r.top);
        BitBlt(shown.dc, 0, 0, shown.w, shown.h, screen, r.left, r.top, SRCCOPY);
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s{\"width\":%d,\"height\":%d,\"program\":%.2f,\"system\":%.2f}", i ? "," : "",
                      shown.w, shown.h, nearest(shown, program), nearest(shown, system));
        out += buf;
    }
    ReleaseDC(nullptr, screen);
    std::printf("%s]}\n", out.c_str());
    DestroyIcon(program);
    FreeLibrary(module);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"file") return file_command(argv[2]);
    if (argc == 4 && std::wstring(argv[1]) == L"icon") return icon_command(argv[2], _wtoi(argv[3]));
    if (argc == 3 && std::wstring(argv[1]) == L"tray") return tray_command(argv[2]);
    std::fprintf(stderr, "usage: program_resources.exe file|tray PATH, or icon PATH SIZE\n");
    return 2;
}
