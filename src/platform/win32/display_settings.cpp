// Display modes and devices of the older interface on Windows: EnumDisplaySettingsExW,
// ChangeDisplaySettingsExW and EnumDisplayDevicesW, with the display part of DEVMODEW.
#include "platform/display_settings.h"

#include "platform/win32/win.h"

#include <string>

namespace corvane::platform {
namespace {

// Each of the M source units is copied, NULs included, into an array that is zeroed first, so any
// units from M to N stay NUL and the text ends where the Windows buffer's did.
template <std::size_t N, std::size_t M>
void copy_units(std::array<char16_t, N>& out, const WCHAR (&in)[M]) {
    static_assert(N >= M);
    out.fill(u'\0');
    for (std::size_t i = 0; i < M; ++i)
        out[i] = static_cast<char16_t>(in[i]);
}

// Units past N are padded with NUL, and the last unit is then forced to NUL so the Windows buffer
// is always terminated; with M equal to N and every unit non-NUL, the final unit is lost.
template <std::size_t N, std::size_t M>
void copy_units(WCHAR (&out)[M], const std::array<char16_t, N>& in) {
    static_assert(M >= N);
    for (std::size_t i = 0; i < M; ++i)
        out[i] = i < N ? static_cast<WCHAR>(in[i]) : L'\0';
    out[M - 1] = L'\0';
}

// A device name for the W calls, ending at its first NUL.
std::wstring device_name(std::u16string_view device) {
    std::wstring out;
    for (char16_t c : device) {
        // Only the text before the first NUL is kept, so a zero-padded fixed buffer passes just
        // its name; a view that starts with NUL gives an empty name.
        if (c == u'\0') break;
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// out is reset first, so every field not copied below reads as zero; dmDriverExtra is zeroed
// because driver data after the structure is not carried across.
void from_devmode(const DEVMODEW& dm, DevMode& out) {
    out = DevMode{};
    copy_units(out.dmDeviceName, dm.dmDeviceName);
    out.dmSize = dm.dmSize;
    out.dmDriverExtra = 0;
    out.dmFields = dm.dmFields;
    out.dmPosition = PointL{dm.dmPosition.x, dm.dmPosition.y};
    out.dmDisplayOrientation = dm.dmDisplayOrientation;
    out.dmDisplayFixedOutput = dm.dmDisplayFixedOutput;
    out.dmBitsPerPel = dm.dmBitsPerPel;
    out.dmPelsWidth = dm.dmPelsWidth;
    out.dmPelsHeight = dm.dmPelsHeight;
    out.dmDisplayFlags = dm.dmDisplayFlags;
    out.dmDisplayFrequency = dm.dmDisplayFrequency;
}

// Only the display fields are copied into a zeroed DEVMODEW; dmFields is passed through as given,
// so the caller's bits tell Windows which of these fields to read.
DEVMODEW to_devmode(const DevMode& m) {
    DEVMODEW dm{};
    copy_units(dm.dmDeviceName, m.dmDeviceName);
    // The structure handed over is always the whole DEVMODEW, without driver data.
    dm.dmSize = sizeof dm;
    dm.dmDriverExtra = 0;
    dm.dmFields = m.dmFields;
    dm.dmPosition = POINTL{m.dmPosition.x, m.dmPosition.y};
    dm.dmDisplayOrientation = m.dmDisplayOrientation;
    dm.dmDisplayFixedOutput = m.dmDisplayFixedOutput;
    dm.dmBitsPerPel = m.dmBitsPerPel;
    dm.dmPelsWidth = m.dmPelsWidth;
    dm.dmPelsHeight = m.dmPelsHeight;
    dm.dmDisplayFlags = m.dmDisplayFlags;
    dm.dmDisplayFrequency = m.dmDisplayFrequency;
    return dm;
}

static_assert(sizeof(DEVMODEW) == 220 && sizeof(DISPLAY_DEVICEW) == 840);

}  // namespace

// dmSize must be set before the call; a mode_num of -1 becomes the all-ones DWORD, which is
// ENUM_CURRENT_SETTINGS. On failure mode is left as it was.
bool enum_display_settings_ex(std::u16string_view device, std::int32_t mode_num, DevMode& mode, std::uint32_t flags) {
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    const std::wstring name = device_name(device);
    if (!::EnumDisplaySettingsExW(name.c_str(), static_cast<DWORD>(mode_num), &dm, flags)) return false;
    from_devmode(dm, mode);
    return true;
}

// An absent device is passed as null, a present one as its name; a null mode is passed as null,
// otherwise a DEVMODEW built from it. The DISP_CHANGE code is returned unchanged.
std::int32_t change_display_settings_ex(std::optional<std::u16string_view> device, const DevMode* mode,
                                        std::uint32_t flags) {
    const std::wstring name = device ? device_name(*device) : std::wstring();
    DEVMODEW dm{};
    if (mode) dm = to_devmode(*mode);
    return ::ChangeDisplaySettingsExW(device ? name.c_str() : nullptr, mode ? &dm : nullptr, nullptr, flags, nullptr);
}

// The device argument is null, so this enumerates adapters; device is reset and filled only on
// success, and left untouched on failure.
bool enum_display_devices(std::uint32_t dev_num, DisplayDevice& device, std::uint32_t flags) {
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof dd;
    if (!::EnumDisplayDevicesW(nullptr, dev_num, &dd, flags)) return false;
    device = DisplayDevice{};
    copy_units(device.DeviceName, dd.DeviceName);
    copy_units(device.DeviceString, dd.DeviceString);
    device.StateFlags = dd.StateFlags;
    copy_units(device.DeviceID, dd.DeviceID);
    copy_units(device.DeviceKey, dd.DeviceKey);
    return true;
}

}  // namespace corvane::platform
