// The simulated screen capture and desktop wallpaper calls keep the rules Windows sets: a bitmap selected
// into a device context can be neither deleted nor read, COM must be set up on the thread, a COM object
// answers only on its own thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/desk_support.h"
#include "platform/desktop_wallpaper.h"
#include "platform/gdi_capture.h"
#include "platform/sim/process_objects.h"

namespace corvane::test {
namespace {

using namespace platform;

// TearDown requires every GDI and COM object a test made to be gone, so each test must delete or
// release everything it creates, in the right way.
class DeskCapture : public ::testing::Test {
protected:
    void SetUp() override { load_desk("two_monitors_wallpapers.json"); }
    void TearDown() override {
        EXPECT_EQ(sim::gdi_objects_in_use(), 0u);
        EXPECT_EQ(sim::com_objects_in_use(), 0u);
        ASSERT_TRUE(sim::reset_world(R"({"clock":{"mode":"manual"}})"));
    }
};

// Sizes the buffer at 4 bytes per pixel (a 2 × 2 read takes 16 bytes); a negative height asks for
// rows top-down, a positive one bottom-up, and got receives the line count, 0 when the read is
// refused.
std::vector<std::uint8_t> read_rows(Hdc dc, Hbitmap bitmap, std::int32_t w, std::int32_t h, bool top_down,
                                    std::int32_t& got) {
    std::vector<std::uint8_t> bits(std::size_t(w) * std::size_t(h) * 4);
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = top_down ? -h : h;
    header.biBitCount = 32;
    got = get_di_bits(dc, bitmap, 0, static_cast<std::uint32_t>(h), bits.data(), header, dib_rgb_colors);
    return bits;
}

TEST_F(DeskCapture, BitmapsAreReadAndDeletedOnlyOutsideADeviceContext) {
    const Hdc screen = get_dc(0);
    ASSERT_NE(screen, 0u);
    const Hdc memory = create_compatible_dc(screen);
    ASSERT_NE(memory, 0u);
    // Two pixels wide, two high: the window's top-left corner region of the first monitor (from 192, 108)
    // over the black desktop.
    const Hbitmap bitmap = create_compatible_bitmap(screen, 2, 2);
    ASSERT_NE(bitmap, 0u);
    const Hgdiobj stock = select_object(memory, bitmap);
    EXPECT_EQ(stock, sim::stock_bitmap);
    // The call returns the previous mode, so blackonwhite is the new device context's starting
    // mode.
    EXPECT_EQ(set_stretch_blt_mode(memory, halftone), blackonwhite);
    ASSERT_TRUE(stretch_blt(memory, 0, 0, 2, 2, screen, 0, 0, 384, 216, srccopy | captureblt));
    std::int32_t got = -1;
    read_rows(memory, bitmap, 2, 2, true, got);
    // A selected bitmap can't be read or deleted; selecting the stock bitmap back returns it and
    // frees it for both.
    EXPECT_EQ(got, 0) << "a selected bitmap is not read";
    EXPECT_FALSE(delete_object(bitmap)) << "a selected bitmap is not deleted";
    EXPECT_EQ(select_object(memory, stock), bitmap);

    const auto top_down = read_rows(memory, bitmap, 2, 2, true, got);
    EXPECT_EQ(got, 2);
    const auto bottom_up = read_rows(memory, bitmap, 2, 2, false, got);
    EXPECT_EQ(got, 2);
    // Top-left black desktop, bottom-right the window; bottom-up rows come the other way round.
    EXPECT_EQ(std::vector<std::uint8_t>(top_down.begin(), top_down.begin() + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Byte 12 starts the fourth pixel (index 3 × 4), the bottom-right one in top-down order.
    EXPECT_NE(top_down[12], 0u);
    // The first bottom-up row, bytes 0 to 7, equals the second top-down row, bytes 8 to 15.
    EXPECT_EQ(std::vector<std::uint8_t>(bottom_up.begin(), bottom_up.begin() + 8),
              std::vector<std::uint8_t>(top_down.begin() + 8, top_down.end()));

    // Each kind of device context must be ended its own way; releasing the screen's context a
    // second time returns 0.
    EXPECT_EQ(release_dc(0, memory), 0) << "a memory device context is deleted, not released";
    EXPECT_FALSE(delete_dc(screen)) << "the screen's device context is released, not deleted";
    EXPECT_TRUE(delete_object(bitmap));
    EXPECT_TRUE(delete_dc(memory));
    EXPECT_EQ(release_dc(0, screen), 1);
    EXPECT_EQ(release_dc(0, screen), 0);
}

TEST_F(DeskCapture, DeletingTheDeviceContextFreesItsBitmap) {
    const Hdc screen = get_dc(0);
    const Hdc memory = create_compatible_dc(screen);
    const Hbitmap bitmap = create_compatible_bitmap(screen, 8, 8);
    ASSERT_NE(select_object(memory, bitmap), 0u);
    const Hdc other = create_compatible_dc(screen);
    // The bitmap stays in the first context, and deleting that context frees it so it can be
    // deleted.
    EXPECT_EQ(select_object(other, bitmap), 0u) << "a bitmap is in one device context at a time";
    EXPECT_TRUE(delete_dc(memory));
    EXPECT_TRUE(delete_object(bitmap));
    EXPECT_TRUE(delete_dc(other));
    // A zero width gives no bitmap.
    EXPECT_EQ(create_compatible_bitmap(screen, 0, 8), 0u);
    EXPECT_EQ(release_dc(0, screen), 1);
}

TEST_F(DeskCapture, ComIsSetUpPerThreadAndObjectsStayOnTheirs) {
    DesktopWallpaper wallpaper = 0;
    // Before set-up, creating the object fails; a second set-up in the same mode gives s_false,
    // and asking for another mode gives rpc_e_changed_mode.
    EXPECT_EQ(create_desktop_wallpaper(wallpaper), co_e_notinitialized);
    ASSERT_EQ(co_initialize_ex(coinit_apartmentthreaded | coinit_disable_ole1dde), s_ok);
    EXPECT_EQ(co_initialize_ex(coinit_apartmentthreaded), s_false);
    EXPECT_EQ(co_initialize_ex(0), rpc_e_changed_mode);
    ASSERT_EQ(create_desktop_wallpaper(wallpaper), s_ok);

    std::uint32_t count = 0;
    ASSERT_EQ(get_monitor_device_path_count(wallpaper, count), s_ok);
    // The count includes the switched-off monitor, so valid indexes are 0 to 2 and index 3 is
    // refused.
    EXPECT_EQ(count, 3u) << "the monitor switched off is listed too";
    std::u16string id;
    ASSERT_EQ(get_monitor_device_path_at(wallpaper, 1, id), s_ok);
    EXPECT_EQ(utf8_from_utf16(id),
              "\\\\?\\DISPLAY#FAB2400#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
    EXPECT_EQ(get_monitor_device_path_at(wallpaper, 3, id), e_invalidarg);
    RectL rect;
    ASSERT_EQ(get_monitor_rect(wallpaper, wide("\\\\?\\DISPLAY#FAB2400#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"), rect), s_ok);
    EXPECT_EQ(rect, (RectL{1920, 0, 3000, 1920}));
    std::u16string path;
    ASSERT_EQ(get_wallpaper(wallpaper, wide("\\\\?\\DISPLAY#FAB2400#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"), path), s_ok);
    EXPECT_EQ(utf8_from_utf16(path), "C:\\Users\\user\\Pictures\\dunes.png");

    std::int32_t elsewhere = 0;
    // The same object used from another thread is refused with rpc_e_wrong_thread.
    std::thread([&] { elsewhere = get_monitor_device_path_count(wallpaper, count); }).join();
    EXPECT_EQ(elsewhere, rpc_e_wrong_thread);

    release_desktop_wallpaper(wallpaper);
    // A released object answers e_pointer.
    EXPECT_EQ(get_monitor_device_path_count(wallpaper, count), e_pointer);
    // One uninitialize for each set-up that succeeded, the s_ok and the s_false; after both,
    // creating fails again.
    co_uninitialize();
    co_uninitialize();
    EXPECT_EQ(create_desktop_wallpaper(wallpaper), co_e_notinitialized);
}

TEST_F(DeskCapture, MonitorOffTheDesktopHasNoRectangleAndAnUnpluggedOneIsNotListed) {
    ASSERT_EQ(co_initialize_ex(coinit_apartmentthreaded), s_ok);
    DesktopWallpaper wallpaper = 0;
    ASSERT_EQ(create_desktop_wallpaper(wallpaper), s_ok);
    std::u16string id;
    ASSERT_EQ(get_monitor_device_path_at(wallpaper, 2, id), s_ok);
    EXPECT_EQ(utf8_from_utf16(id),
              "\\\\?\\DISPLAY#FAB2200#5&1a2b3c4d&0&UID4354#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
    RectL rect{1, 1, 1, 1};
    // A monitor off the desktop answers s_false and clears the rect, overwriting the {1, 1, 1, 1}
    // sentinel.
    EXPECT_EQ(get_monitor_rect(wallpaper, id, rect), s_false);
    EXPECT_EQ(rect, RectL{});
    // Unplugging drops the count from 3 to 2, and the same path is then refused with e_invalidarg.
    ASSERT_TRUE(with_desk([](sim::Desk& d) { return sim::unplug_monitor(d, "Fabrikam 22"); }));
    std::uint32_t count = 0;
    ASSERT_EQ(get_monitor_device_path_count(wallpaper, count), s_ok);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(get_monitor_rect(wallpaper, id, rect), e_invalidarg);
    release_desktop_wallpaper(wallpaper);
    co_uninitialize();
}

}  // namespace
}  // namespace corvane::test
