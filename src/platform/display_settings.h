// The older per-device display interface: display modes of a device (EnumDisplaySettingsExW), mode
// changes that are tested, staged in the registry and committed together (ChangeDisplaySettingsExW), and
// the display devices with their adapter names (EnumDisplayDevicesW). Device names are GDI names such as
// \\.\DISPLAY1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/geometry.h"

namespace corvane::platform {

inline constexpr std::uint32_t dm_position = 0x20;
inline constexpr std::uint32_t dm_displayorientation = 0x80;
inline constexpr std::uint32_t dm_bitsperpel = 0x40000;
inline constexpr std::uint32_t dm_pelswidth = 0x80000;
inline constexpr std::uint32_t dm_pelsheight = 0x100000;
inline constexpr std::uint32_t dm_displayflags = 0x200000;
inline constexpr std::uint32_t dm_displayfrequency = 0x400000;
inline constexpr std::uint32_t dm_displayfixedoutput = 0x20000000;

// dmDisplayFlags
inline constexpr std::uint32_t dm_interlaced = 0x2;

inline constexpr std::uint32_t dmdo_default = 0;
inline constexpr std::uint32_t dmdo_90 = 1;
inline constexpr std::uint32_t dmdo_180 = 2;
inline constexpr std::uint32_t dmdo_270 = 3;

// The display part of DEVMODEW.
struct DevMode {
    std::array<char16_t, 32> dmDeviceName{};
    std::uint16_t dmSize = 220;
    std::uint16_t dmDriverExtra = 0;
    std::uint32_t dmFields = 0;
    PointL dmPosition;
    std::uint32_t dmDisplayOrientation = 0;
    std::uint32_t dmDisplayFixedOutput = 0;
    std::uint32_t dmBitsPerPel = 0;
    std::uint32_t dmPelsWidth = 0;
    std::uint32_t dmPelsHeight = 0;
    std::uint32_t dmDisplayFlags = 0;
    std::uint32_t dmDisplayFrequency = 0;
};

inline constexpr std::int32_t enum_current_settings = -1;
inline constexpr std::int32_t enum_registry_settings = -2;

// EnumDisplaySettingsExW: a mode by number (0, 1, ...), the current mode or the mode in the registry.
// False when the device or the mode number does not exist.
[[nodiscard]] bool enum_display_settings_ex(std::u16string_view device, std::int32_t mode_num, DevMode& mode,
                                            std::uint32_t flags);

inline constexpr std::uint32_t cds_updateregistry = 0x1;
inline constexpr std::uint32_t cds_test = 0x2;
inline constexpr std::uint32_t cds_set_primary = 0x10;
inline constexpr std::uint32_t cds_noreset = 0x10000000;

inline constexpr std::int32_t disp_change_successful = 0;
inline constexpr std::int32_t disp_change_restart = 1;
inline constexpr std::int32_t disp_change_failed = -1;
inline constexpr std::int32_t disp_change_badmode = -2;
inline constexpr std::int32_t disp_change_notupdated = -3;
inline constexpr std::int32_t disp_change_badflags = -4;
inline constexpr std::int32_t disp_change_badparam = -5;
inline constexpr std::int32_t disp_change_baddualview = -6;

// ChangeDisplaySettingsExW. With a device and a mode: cds_test only checks; cds_updateregistry with
// cds_noreset stages the change, to take effect at the next commit; without cds_noreset the change is
// made at once. With no device and no mode (flags 0): commits everything staged.
[[nodiscard]] std::int32_t change_display_settings_ex(std::optional<std::u16string_view> device,
                                                      const DevMode* mode, std::uint32_t flags);

inline constexpr std::uint32_t display_device_attached_to_desktop = 0x1;
inline constexpr std::uint32_t display_device_primary_device = 0x4;

// DISPLAY_DEVICEW
struct DisplayDevice {
    std::uint32_t cb = 840;
    std::array<char16_t, 32> DeviceName{};
    std::array<char16_t, 128> DeviceString{};
    std::uint32_t StateFlags = 0;
    std::array<char16_t, 128> DeviceID{};
    std::array<char16_t, 128> DeviceKey{};
};

// EnumDisplayDevicesW without a device name: the display sources of all graphics adapters by number,
// each named by its GDI name and described by its adapter's name. False past the last one.
[[nodiscard]] bool enum_display_devices(std::uint32_t dev_num, DisplayDevice& device, std::uint32_t flags);

}  // namespace corvane::platform
