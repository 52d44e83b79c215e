// What this process holds of the system and loses when it ends: its GDI objects (device contexts and
// bitmaps) and its COM objects. They live with the world, not the desk, which outlives the process; tests
// read the counts to find handles that were never released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "platform/gdi_capture.h"

namespace corvane::platform::sim {

struct GdiObject {
    enum class Kind { screen_dc, memory_dc, bitmap } kind = Kind::bitmap;
    // A screen device context: the window it was got for (0: the whole screen).
    Hwnd window = 0;
    // A memory device context: the bitmap selected into it (the stock bitmap at first) and its stretch mode.
    Hgdiobj selected = 0;
    std::int32_t stretchMode = blackonwhite;
    // A bitmap: its size, its pixels (blue, green, red, unused; rows top to bottom) and the device context
    // it is selected into (0: none).
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
    Hdc selectedInto = 0;
};

struct ProcessObjects {
    std::map<std::uint64_t, GdiObject> gdi;
    std::uint64_t nextGdi = 0x01050001;
    // Live DesktopWallpaper objects with the thread (apartment) each belongs to.
    std::map<std::uint64_t, std::thread::id> wallpapers;
    std::uint64_t nextWallpaper = 0x7FF0'0000'1000;
};

// The 1 x 1 bitmap a new memory device context holds; it is never deleted.
inline constexpr Hgdiobj stock_bitmap = 0x0185000F;

// GDI objects and COM objects this process holds now.
std::size_t gdi_objects_in_use();
std::size_t com_objects_in_use();

}  // namespace corvane::platform::sim
