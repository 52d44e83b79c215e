// Desktop icon layouts at their caps: restoring a layout of 2000 icons (a read of the desktop, the plan and
// one batch of moves) beside the bare seam calls that read and move the same items; and loading,
// normalising and writing a store of 20 layouts of 2000 icons and 8 remembered ones beside the plain JSON
// parse of the same text.
#include <fmt/core.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "prepare.h"
#include "ratios.h"
#include "desktop/desktop_icons.h"
#include "desktop/desktop_icons_com.h"
#include "desktop/desktop_icons_layout.h"
#include "display/monitors.h"
#include "json/reader.h"
#include "platform/desktop_folder.h"
#include "platform/sim/world.h"

namespace {

using namespace corvane;

using bench_prepare::check;

// Two monitors and a desktop of 2000 items, on the real clock (the caller waits for its worker thread as
// in the program).
void make_world() {
    static bool made = false;
    if (made) return;
    made = true;
    check(bool(platform::sim::reset_world(R"({"clock": {"mode": "real"}, "explorerDesktop": {"generatedItems": 2000}})")),
          "the world");
}

// The worker's job runs on the calling thread, so that its CPU time is counted as the seam's is.
desktop::DesktopIcons& icons() {
    static desktop::DesktopIcons d;
    d.monitors = [] { return display::enumerate_monitors(display::MonitorNumbering{}); };
    d.spawn_thread = [](std::string, std::function<void()> body) -> Status {
        body();
        return {};
    };
    return d;
}

// The layout of the desktop as it is, with every icon saved 40 px to the right: each restore moves all
// 2000, and the next one moves them back.
std::vector<desktop::SavedIcon> shifted_layout(std::int32_t shift) {
    auto view = desktop::read_desktop_icons(icons());
    check(bool(view), "the desktop read");
    auto monitors = icons().monitors();
    auto layout = desktop::build_icon_layout("bench", "", "", monitors, view->icons, view->spacingX, view->spacingY);
    for (auto& icon : layout.icons)
        icon.dx += shift;
    return layout.icons;
}

void BM_RestoreLayout2000(benchmark::State& state) {
    make_world();
    const auto there = shifted_layout(40);
    const auto back = shifted_layout(0);
    bool out = true;
    for (auto _ : state) {
        auto r = desktop::apply_icon_layout(icons(), out ? there : back);
        if (!r) state.SkipWithError(r.error().c_str());
        out = !out;
    }
}
BENCHMARK(BM_RestoreLayout2000)->Unit(benchmark::kMillisecond);

// The seam alone, on the calling thread: open the view, read every item with both names and its position,
// then position all of them in one call.
void BM_SeamReadAndMove2000(benchmark::State& state) {
    make_world();
    check(platform::co_initialize_ex(platform::coinit_apartmentthreaded) >= 0, "the apartment");
    std::int32_t shift = 40;
    for (auto _ : state) {
        auto view = desktop::open_desktop_folder_view();
        if (!view) {
            state.SkipWithError(view.error().c_str());
            break;
        }
        auto items = desktop::read_desktop_items(*view);
        std::vector<const platform::ItemIdList*> pidls;
        std::vector<platform::PointL> points;
        for (const auto& item : *items) {
            pidls.push_back(&item.pidl);
            points.push_back(platform::PointL{item.icon.x + shift, item.icon.y});
        }
        (void)platform::select_and_position_items(view->view, pidls, points, platform::svsi_positionitem);
        shift = -shift;
    }
    platform::co_uninitialize();
}
BENCHMARK(BM_SeamReadAndMove2000)->Unit(benchmark::kMillisecond);

// A store at its caps as the file holds it.
const std::string& full_store_text() {
    static const std::string text = [] {
        desktop::Store s;
        auto layout = [](std::string name, std::string topology) {
            desktop::IconLayout l{std::move(name), "2026-01-01T00:00:00Z", std::move(topology), {}, {}};
            for (int m = 0; m < 16; ++m)
                l.monitors.push_back(desktop::IconMonitor{fmt::format("MON{:02}", m), m * 1920, 0, 1920, 1040});
            for (int i = 0; i < 2000; ++i)
                l.icons.push_back(desktop::SavedIcon{fmt::format("C:\\Users\\user\\Desktop\\file {:04}.txt", i),
                                                     fmt::format("file {:04}", i), "MON00", i * 3 % 1900, i % 1000});
            return l;
        };
        for (int i = 0; i < 20; ++i)
            s.layouts.push_back(layout(fmt::format("Layout {}", i), "0123456789abcdef"));
        for (int i = 0; i < 8; ++i)
            s.automatic.push_back(layout(fmt::format("{:016x}", i), fmt::format("{:016x}", i)));
        return desktop::icon_store_file_text(s);
    }();
    return text;
}

void BM_StoreLoadNormalizeSave(benchmark::State& state) {
    const std::string& text = full_store_text();
    for (auto _ : state) {
        auto s = desktop::read_icon_store_text(text);
        if (!s) {
            state.SkipWithError(s.error().c_str());
            break;
        }
        desktop::normalize_icon_store(*s);
        std::string out = desktop::icon_store_file_text(*s);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StoreLoadNormalizeSave)->Unit(benchmark::kMillisecond);

void BM_StoreRawParse(benchmark::State& state) {
    const std::string& text = full_store_text();
    for (auto _ : state) {
        auto v = json::parse(text);
        benchmark::DoNotOptimize(&v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StoreRawParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratios::run(argc, argv,
                             {{"restore of 2000 icons vs bare seam read and move", "BM_RestoreLayout2000", "BM_SeamReadAndMove2000"},
                              {"store load, normalise and save vs raw parse", "BM_StoreLoadNormalizeSave", "BM_StoreRawParse"}});
}
