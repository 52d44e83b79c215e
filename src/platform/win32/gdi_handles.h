// The seam's numbers for windows, device contexts and GDI objects as the Windows calls take them, and back:
// a window's number is signed, the others are not.
#pragma once

#include <cstdint>

#include "platform/gdi_capture.h"
#include "platform/monitors.h"
#include "platform/win32/win.h"

namespace corvane::platform::win32 {

inline HWND hwnd_of(Hwnd h) {
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(h));
}

inline Hwnd window_id(HWND h) {
    return static_cast<Hwnd>(reinterpret_cast<std::intptr_t>(h));
}

inline HDC dc_of(Hdc h) {
    return reinterpret_cast<HDC>(static_cast<std::uintptr_t>(h));
}

inline Hdc dc_id(HDC h) {
    return static_cast<Hdc>(reinterpret_cast<std::uintptr_t>(h));
}

inline HGDIOBJ object_of(Hgdiobj h) {
    return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(h));
}

inline Hgdiobj object_id(HGDIOBJ h) {
    return static_cast<Hgdiobj>(reinterpret_cast<std::uintptr_t>(h));
}

}  // namespace corvane::platform::win32
