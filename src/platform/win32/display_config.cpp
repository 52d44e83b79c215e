// The path-and-mode display configuration on Windows: GetDisplayConfigBufferSizes, QueryDisplayConfig,
// SetDisplayConfig, and the device packets of DisplayConfigGetDeviceInfo and DisplayConfigSetDeviceInfo
// (source and target names, the target's preferred mode, advanced colour, and the two undocumented
// packets of a source's DPI scaling step, request types -3 and -4). Every call gives the Windows result
// code unchanged.
//
// The seam's structures carry every member of DISPLAYCONFIG_PATH_INFO and DISPLAYCONFIG_MODE_INFO that a
// query without QDC_VIRTUAL_MODE_AWARE fills, so a configuration read and handed back is the one Windows
// gave.
#include "platform/display_config.h"

#include "platform/win32/win.h"

#include <algorithm>

namespace corvane::platform {
namespace {

LUID to_luid(Luid l) {
    LUID out{};
    out.LowPart = l.lowPart;
    out.HighPart = l.highPart;
    return out;
}

Luid from_luid(LUID l) {
    return Luid{l.LowPart, l.HighPart};
}

Rational from_rational(DISPLAYCONFIG_RATIONAL r) {
    return Rational{r.Numerator, r.Denominator};
}

DISPLAYCONFIG_RATIONAL to_rational(Rational r) {
    return DISPLAYCONFIG_RATIONAL{r.numerator, r.denominator};
}

// Enumeration members become plain 32-bit values and the BOOL targetAvailable a bool; to_path
// makes the reverse conversions.
PathInfo from_path(const DISPLAYCONFIG_PATH_INFO& p) {
    PathInfo out;
    out.sourceInfo.adapterId = from_luid(p.sourceInfo.adapterId);
    out.sourceInfo.id = p.sourceInfo.id;
    out.sourceInfo.modeInfoIdx = p.sourceInfo.modeInfoIdx;
    out.sourceInfo.statusFlags = p.sourceInfo.statusFlags;
    const DISPLAYCONFIG_PATH_TARGET_INFO& t = p.targetInfo;
    out.targetInfo.adapterId = from_luid(t.adapterId);
    out.targetInfo.id = t.id;
    out.targetInfo.modeInfoIdx = t.modeInfoIdx;
    out.targetInfo.outputTechnology = static_cast<std::uint32_t>(t.outputTechnology);
    out.targetInfo.rotation = static_cast<std::uint32_t>(t.rotation);
    out.targetInfo.scaling = static_cast<std::uint32_t>(t.scaling);
    out.targetInfo.refreshRate = from_rational(t.refreshRate);
    out.targetInfo.scanLineOrdering = static_cast<std::uint32_t>(t.scanLineOrdering);
    out.targetInfo.targetAvailable = t.targetAvailable != FALSE;
    out.targetInfo.statusFlags = t.statusFlags;
    out.flags = p.flags;
    return out;
}

DISPLAYCONFIG_PATH_INFO to_path(const PathInfo& p) {
    // The record is zeroed first, so any member not carried by PathInfo reaches Windows as zero.
    DISPLAYCONFIG_PATH_INFO out{};
    out.sourceInfo.adapterId = to_luid(p.sourceInfo.adapterId);
    out.sourceInfo.id = p.sourceInfo.id;
    out.sourceInfo.modeInfoIdx = p.sourceInfo.modeInfoIdx;
    out.sourceInfo.statusFlags = p.sourceInfo.statusFlags;
    DISPLAYCONFIG_PATH_TARGET_INFO& t = out.targetInfo;
    t.adapterId = to_luid(p.targetInfo.adapterId);
    t.id = p.targetInfo.id;
    t.modeInfoIdx = p.targetInfo.modeInfoIdx;
    t.outputTechnology = static_cast<DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY>(p.targetInfo.outputTechnology);
    t.rotation = static_cast<DISPLAYCONFIG_ROTATION>(p.targetInfo.rotation);
    t.scaling = static_cast<DISPLAYCONFIG_SCALING>(p.targetInfo.scaling);
    t.refreshRate = to_rational(p.targetInfo.refreshRate);
    t.scanLineOrdering = static_cast<DISPLAYCONFIG_SCANLINE_ORDERING>(p.targetInfo.scanLineOrdering);
    t.targetAvailable = p.targetInfo.targetAvailable ? TRUE : FALSE;
    t.statusFlags = p.targetInfo.statusFlags;
    out.flags = p.flags;
    return out;
}

VideoSignalInfo from_signal(const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& v) {
    VideoSignalInfo out;
    out.pixelRate = v.pixelRate;
    out.hSyncFreq = from_rational(v.hSyncFreq);
    out.vSyncFreq = from_rational(v.vSyncFreq);
    out.activeSize = Region2D{v.activeSize.cx, v.activeSize.cy};
    out.totalSize = Region2D{v.totalSize.cx, v.totalSize.cy};
    out.videoStandard = v.videoStandard;
    out.scanLineOrdering = static_cast<std::uint32_t>(v.scanLineOrdering);
    return out;
}

DISPLAYCONFIG_VIDEO_SIGNAL_INFO to_signal(const VideoSignalInfo& v) {
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO out{};
    out.pixelRate = v.pixelRate;
    out.hSyncFreq = to_rational(v.hSyncFreq);
    out.vSyncFreq = to_rational(v.vSyncFreq);
    out.activeSize = DISPLAYCONFIG_2DREGION{v.activeSize.cx, v.activeSize.cy};
    out.totalSize = DISPLAYCONFIG_2DREGION{v.totalSize.cx, v.totalSize.cy};
    out.videoStandard = v.videoStandard;
    out.scanLineOrdering = static_cast<DISPLAYCONFIG_SCANLINE_ORDERING>(v.scanLineOrdering);
    return out;
}

ModeInfo from_mode(const DISPLAYCONFIG_MODE_INFO& m) {
    ModeInfo out;
    out.infoType = static_cast<std::uint32_t>(m.infoType);
    out.id = m.id;
    out.adapterId = from_luid(m.adapterId);
    // Only the union arm named by infoType is copied; any other infoType copies no mode data and
    // keeps ModeInfo's defaults.
    if (m.infoType == DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE) {
        out.sourceMode.width = m.sourceMode.width;
        out.sourceMode.height = m.sourceMode.height;
        out.sourceMode.pixelFormat = static_cast<std::uint32_t>(m.sourceMode.pixelFormat);
        out.sourceMode.position = PointL{m.sourceMode.position.x, m.sourceMode.position.y};
    } else if (m.infoType == DISPLAYCONFIG_MODE_INFO_TYPE_TARGET) {
        out.targetMode.targetVideoSignalInfo = from_signal(m.targetMode.targetVideoSignalInfo);
    }
    return out;
}

DISPLAYCONFIG_MODE_INFO to_mode(const ModeInfo& m) {
    // Zeroed first, so the union arm not chosen by infoType, or both arms for any other type, goes
    // to Windows as zeros.
    DISPLAYCONFIG_MODE_INFO out{};
    out.infoType = static_cast<DISPLAYCONFIG_MODE_INFO_TYPE>(m.infoType);
    out.id = m.id;
    out.adapterId = to_luid(m.adapterId);
    if (m.infoType == displayconfig_mode_info_type_source) {
        out.sourceMode.width = m.sourceMode.width;
        out.sourceMode.height = m.sourceMode.height;
        out.sourceMode.pixelFormat = static_cast<DISPLAYCONFIG_PIXELFORMAT>(m.sourceMode.pixelFormat);
        out.sourceMode.position = POINTL{m.sourceMode.position.x, m.sourceMode.position.y};
    } else if (m.infoType == displayconfig_mode_info_type_target) {
        out.targetMode.targetVideoSignalInfo = to_signal(m.targetMode.targetVideoSignalInfo);
    }
    return out;
}

void fill_header(DISPLAYCONFIG_DEVICE_INFO_HEADER& h, std::int32_t type, std::uint32_t size, Luid adapter,
                 std::uint32_t id) {
    // size must be the whole packet's size; DisplayConfigGetDeviceInfo and
    // DisplayConfigSetDeviceInfo take only the header pointer and read the packet's size from it.
    h.type = static_cast<DISPLAYCONFIG_DEVICE_INFO_TYPE>(type);
    h.size = size;
    h.adapterId = to_luid(adapter);
    h.id = id;
}

// Copies all M units, terminator included, and zero-fills the rest: with M 32 and N 64, out[32] to
// out[63] are zero, so the result is always terminated when the source is.
template <std::size_t N, std::size_t M>
void copy_units(std::array<char16_t, N>& out, const WCHAR (&in)[M]) {
    static_assert(N >= M);
    out.fill(u'\0');
    for (std::size_t i = 0; i < M; ++i)
        out[i] = static_cast<char16_t>(in[i]);
}

// The two packets of a source's DPI scaling step, which Windows does not document: the lowest, current
// and highest steps counted from the recommended one, and the step to select.
struct DpiScaleGet {
    // The header is 20 bytes (type 4, size 4, adapter LUID 8, id 4), so the three steps follow at
    // offsets 20, 24 and 28.
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    std::int32_t minScaleRel;
    std::int32_t curScaleRel;
    std::int32_t maxScaleRel;
};
// 20 bytes of header plus three 4-byte steps give 32; a different layout would fail the build
// rather than send a mis-sized packet.
static_assert(sizeof(DpiScaleGet) == 32);

struct DpiScaleSet {
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    std::int32_t scaleRel;
};
// 20 bytes of header plus one 4-byte step give 24.
static_assert(sizeof(DpiScaleSet) == 24);

constexpr std::int32_t kGetDpiScale = -3;
constexpr std::int32_t kSetDpiScale = -4;

// These pin the Windows structures to the sizes the packets and arrays here rely on, so a header
// with a different layout fails the build.
static_assert(sizeof(DISPLAYCONFIG_PATH_INFO) == 72 && sizeof(DISPLAYCONFIG_MODE_INFO) == 64);
static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84 && sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420);
static_assert(sizeof(DISPLAYCONFIG_TARGET_PREFERRED_MODE) == 80);
static_assert(sizeof(DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO) == 32);
static_assert(sizeof(DISPLAYCONFIG_SET_ADVANCED_COLOR_STATE) == 24);

}  // namespace

// The counts are written only on success, and the result code goes back unchanged.
std::int32_t get_display_config_buffer_sizes(std::uint32_t flags, std::uint32_t& num_paths, std::uint32_t& num_modes) {
    UINT32 paths = 0, modes = 0;
    const LONG r = ::GetDisplayConfigBufferSizes(flags, &paths, &modes);
    if (r == ERROR_SUCCESS) {
        num_paths = paths;
        num_modes = modes;
    }
    return r;
}

std::int32_t query_display_config(std::uint32_t flags, std::vector<PathInfo>& paths, std::vector<ModeInfo>& modes) {
    // The caller sizes paths and modes first, for example from get_display_config_buffer_sizes;
    // their sizes become the capacities given to QueryDisplayConfig.
    std::vector<DISPLAYCONFIG_PATH_INFO> raw_paths(paths.size());
    std::vector<DISPLAYCONFIG_MODE_INFO> raw_modes(modes.size());
    auto num_paths = static_cast<UINT32>(raw_paths.size());
    auto num_modes = static_cast<UINT32>(raw_modes.size());
    const LONG r = ::QueryDisplayConfig(flags, &num_paths, raw_paths.data(), &num_modes, raw_modes.data(), nullptr);
    if (r != ERROR_SUCCESS) return r;
    // Windows sets the counts it filled, and min keeps them within the buffers: a query giving 2
    // paths into a capacity of 4 shrinks paths to 2. On failure both vectors keep their size and
    // contents.
    paths.resize(std::min<std::size_t>(num_paths, raw_paths.size()));
    modes.resize(std::min<std::size_t>(num_modes, raw_modes.size()));
    for (std::size_t i = 0; i < paths.size(); ++i)
        paths[i] = from_path(raw_paths[i]);
    for (std::size_t i = 0; i < modes.size(); ++i)
        modes[i] = from_mode(raw_modes[i]);
    return r;
}

std::int32_t set_display_config(const std::vector<PathInfo>& paths, const std::vector<ModeInfo>& modes,
                                std::uint32_t flags) {
    std::vector<DISPLAYCONFIG_PATH_INFO> raw_paths;
    raw_paths.reserve(paths.size());
    for (const PathInfo& p : paths)
        raw_paths.push_back(to_path(p));
    std::vector<DISPLAYCONFIG_MODE_INFO> raw_modes;
    raw_modes.reserve(modes.size());
    for (const ModeInfo& m : modes)
        raw_modes.push_back(to_mode(m));
    // An empty list goes as a null pointer with count zero rather than as a pointer into an empty
    // vector.
    return ::SetDisplayConfig(static_cast<UINT32>(raw_paths.size()), raw_paths.empty() ? nullptr : raw_paths.data(),
                              static_cast<UINT32>(raw_modes.size()), raw_modes.empty() ? nullptr : raw_modes.data(),
                              flags);
}

std::int32_t get_source_name(Luid adapter, std::uint32_t source_id, SourceDeviceName& name) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME packet{};
    fill_header(packet.header, DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof packet, adapter, source_id);
    const LONG r = ::DisplayConfigGetDeviceInfo(&packet.header);
    // Only the source's GDI name is copied, and only on success; on failure name is left as it
    // was.
    if (r == ERROR_SUCCESS) copy_units(name.viewGdiDeviceName, packet.viewGdiDeviceName);
    return r;
}

std::int32_t get_target_name(Luid adapter, std::uint32_t target_id, TargetDeviceName& name) {
    DISPLAYCONFIG_TARGET_DEVICE_NAME packet{};
    fill_header(packet.header, DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, sizeof packet, adapter, target_id);
    const LONG r = ::DisplayConfigGetDeviceInfo(&packet.header);
    if (r != ERROR_SUCCESS) return r;
    // flags.value carries the whole flag union as one word.
    name.flags = packet.flags.value;
    name.outputTechnology = static_cast<std::uint32_t>(packet.outputTechnology);
    name.edidManufactureId = packet.edidManufactureId;
    name.edidProductCodeId = packet.edidProductCodeId;
    name.connectorInstance = packet.connectorInstance;
    copy_units(name.monitorFriendlyDeviceName, packet.monitorFriendlyDeviceName);
    copy_units(name.monitorDevicePath, packet.monitorDevicePath);
    return r;
}

std::int32_t get_target_preferred_mode(Luid adapter, std::uint32_t target_id, TargetPreferredMode& mode) {
    DISPLAYCONFIG_TARGET_PREFERRED_MODE packet{};
    fill_header(packet.header, DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE, sizeof packet, adapter, target_id);
    const LONG r = ::DisplayConfigGetDeviceInfo(&packet.header);
    if (r != ERROR_SUCCESS) return r;
    mode.width = packet.width;
    mode.height = packet.height;
    mode.targetMode.targetVideoSignalInfo = from_signal(packet.targetMode.targetVideoSignalInfo);
    return r;
}

std::int32_t get_advanced_color_info(Luid adapter, std::uint32_t target_id, AdvancedColorInfo& info) {
    DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO packet{};
    fill_header(packet.header, DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO, sizeof packet, adapter, target_id);
    const LONG r = ::DisplayConfigGetDeviceInfo(&packet.header);
    if (r != ERROR_SUCCESS) return r;
    // value is copied as the whole union word, and colorEncoding as a plain 32-bit value.
    info.value = packet.value;
    info.colorEncoding = static_cast<std::uint32_t>(packet.colorEncoding);
    info.bitsPerColorChannel = packet.bitsPerColorChannel;
    return r;
}

std::int32_t set_advanced_color_state(Luid adapter, std::uint32_t target_id, bool enable) {
    DISPLAYCONFIG_SET_ADVANCED_COLOR_STATE packet{};
    fill_header(packet.header, DISPLAYCONFIG_DEVICE_INFO_SET_ADVANCED_COLOR_STATE, sizeof packet, adapter, target_id);
    // The whole union word is written: 1 sets only its lowest bit and 0 clears all bits.
    packet.value = enable ? 1u : 0u;
    return ::DisplayConfigSetDeviceInfo(&packet.header);
}

std::int32_t get_dpi_scale(Luid adapter, std::uint32_t source_id, DpiScaleSteps& steps) {
    DpiScaleGet packet{};
    // The undocumented request type goes into the header like any documented one, with the
    // packet's own size.
    fill_header(packet.header, kGetDpiScale, sizeof packet, adapter, source_id);
    const LONG r = ::DisplayConfigGetDeviceInfo(&packet.header);
    if (r != ERROR_SUCCESS) return r;
    // The three steps are copied only on success; on failure steps keeps the caller's values.
    steps.minScaleRel = packet.minScaleRel;
    steps.curScaleRel = packet.curScaleRel;
    steps.maxScaleRel = packet.maxScaleRel;
    return r;
}

std::int32_t set_dpi_scale(Luid adapter, std::uint32_t source_id, std::int32_t scale_rel) {
    DpiScaleSet packet{};
    fill_header(packet.header, kSetDpiScale, sizeof packet, adapter, source_id);
    // The step is passed through without a range check against the limits get_dpi_scale reports.
    packet.scaleRel = scale_rel;
    return ::DisplayConfigSetDeviceInfo(&packet.header);
}

}  // namespace corvane::platform
