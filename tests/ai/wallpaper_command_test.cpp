// Generated wallpapers end to end on a simulated desk, with the image API scripted on the HTTPS fake:
// the refusals in order, sizes and prompts per monitor, progress and usage, the panorama cut, the save
// step's files and previews (checked by their size and that they decode), its failure texts, a failure
// half-way keeping the earlier set, and applying a set (stale ids, an unplugged monitor, a lost file).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ai/keys.h"
#include "ai/usage.h"
#include "ai/wallpaper.h"
#include "ai/wallpaper_image.h"
#include "ai/wallpaper_save.h"
#include "ai/ai_world.h"
#include "desktop/wallpaper.h"
#include "display/display_support.h"
#include "display/monitors.h"
#include "display/thumbnail.h"
#include "image/decode.h"
#include "image/image_samples.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/env.h"
#include "platform/sim/world.h"
#include "support/http_fake.h"

namespace corvane::ai {
namespace {

constexpr std::string_view kUsage = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\ai_usage.json";
constexpr std::string_view kFolder = "C:\\Users\\user\\AppData\\Local\\Corvane\\wallpapers\\ai";

// A desk of monitors side by side at y = 0, each {width, height}, the first one primary.
std::string desk_of(const std::vector<std::pair<int, int>>& sizes) {
    json::Array monitors;
    int x = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        monitors.emplace_back(json::Object{
            {"adapter", 0},
            {"target", static_cast<int>(i)},
            {"source", static_cast<int>(i)},
            {"edidName", "Screen " + std::to_string(i + 1)},
            {"devicePath", "\\\\?\\DISPLAY#TST000" + std::to_string(i) + "#1&0&UID" + std::to_string(i)},
            {"primary", i == 0},
            {"x", x},
            {"y", 0},
            {"width", w},
            {"height", h},
            {"refreshHz", 60}});
        x += w;
    }
    return json::to_compact(json::Value(json::Object{
        {"clock", json::Object{{"mode", "real"}}},
        {"adapters", json::Array{json::Object{{"name", "Test Graphics"}, {"luid", 4096}, {"sources", std::max(1, static_cast<int>(sizes.size()))}}}},
        {"monitors", std::move(monitors)}}));
}

std::string data_url_bytes(const std::string& url) {
    constexpr std::string_view prefix = "data:image/jpeg;base64,";
    EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
    auto bytes = decode_base64_strict(std::string_view(url).substr(std::min(url.size(), prefix.size())));
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::string();
}

// The picture in a file of the sandbox, decoded.
std::optional<image::RgbImage> decoded_file(std::string_view path) {
    auto text = platform::read_file_prefix(path, 64u << 20);
    if (!text) return std::nullopt;
    image::DecodeBudget budget;
    auto picture = image::decode_rgb(budget, *text, 1u << 16);
    if (!picture) return std::nullopt;
    return std::move(picture->image);
}

class WallpaperCommand : public test::DisplayWorld {
protected:
    std::shared_ptr<AiState> ai = test::with_picture_budget(std::make_shared<AiState>());
    std::shared_ptr<desktop::WallpaperState> wallpaper = std::make_shared<desktop::WallpaperState>();
    std::unique_ptr<test::HttpFake> fake;
    std::mutex seen_lock;
    std::vector<std::string> events;
    std::vector<std::string> prompts;
    std::vector<std::string> sizes;
    std::atomic<int> answered{0};
    int fail_at = -1;     // the request (from 0) answered with status 500
    std::pair<int, int> served{96, 64};  // the size of the pictures the fake sends for 1536x1024

    void use(const std::string& world_json) {
        test::reset_sim(world_json);
        ASSERT_TRUE(platform::create_folder_all(test::kDisplayData));
        state = store::create_app_state(std::string(test::kDisplayData) + "\\settings.json", settings::default_settings());
        set_usage_path(*ai, std::string(kUsage));
        ai->emit_event = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(seen_lock);
            events.push_back(std::string(name) + " " + payload);
        };
        fake = std::make_unique<test::HttpFake>(test::HttpFake::Options{true, {"api.openai.com"}});
        ASSERT_TRUE(platform::sim::patch_world(fake->world_patch({"api.openai.com"})));
        fake->set_handler([this](const test::FakeRequest& request) { return answer(request); });
    }
    void SetUp() override {
        DisplayWorld::SetUp();
        use(desk_of({{320, 180}, {180, 320}, {200, 160}}));
    }
    void TearDown() override {
        fake.reset();
        DisplayWorld::TearDown();
    }

    // A picture shaped like the size asked for, smaller so that the tests stay quick; each request's
    // picture is one flat colour so a file shows which answer it came from.
    std::optional<test::FakeRoute> answer(const test::FakeRequest& request) {
        auto body = json::parse(request.body);
        const int n = answered++;
        std::string size = body && body->find("size") ? body->find("size")->as_string() : "";
        {
            std::lock_guard lock(seen_lock);
            prompts.push_back(body && body->find("prompt") ? body->find("prompt")->as_string() : "");
            sizes.push_back(size);
        }
        test::FakeRoute route;
        if (n == fail_at) {
            route.status = 500;
            route.body = R"({"error":{"message":"image service down"}})";
            return route;
        }
        std::pair<int, int> wh = size == "1536x1024" ? served : size == "1024x1536" ? std::pair{64, 96} : std::pair{64, 64};
        const auto shade = static_cast<std::uint8_t>(40 + 60 * n);
        const std::string png = test::png_of(test::solid(static_cast<std::uint32_t>(wh.first),
                                                         static_cast<std::uint32_t>(wh.second), shade, 0, 0));
        route.body = json::to_compact(json::Value(json::Object{
            {"data", json::Array{json::Object{{"b64_json", display::base64_encode(png)}}}},
            {"usage", json::Object{{"input_tokens", 10 + n}, {"output_tokens", 100}}}}));
        return route;
    }

    void enable(std::string image_provider = "openai") {
        ASSERT_TRUE(store::modify_settings(*state, [&](settings::Settings& s) {
            s.ai.enabled = true;
            s.ai.imageProvider = image_provider;
        }));
    }
    void add_key() { ASSERT_TRUE(save_api_key("openai", "sk-test-0123456789abcdefghij")); }
    PlanDeps deps() { return {state, display, nullptr, nullptr, nullptr}; }
    Result<json::Value> generate(std::string_view prompt, std::string_view mode, std::string_view style = "") {
        return ai_generate_wallpaper(deps(), *ai, prompt, mode, style);
    }
    std::vector<std::string> seen_events() {
        std::lock_guard lock(seen_lock);
        return events;
    }
    Month month() { return current_month_usage(*ai).counts; }
    std::vector<display::MonitorInfo> monitors() { return display::enumerate_monitors(display::MonitorNumbering{}); }
};

TEST_F(WallpaperCommand, RefusalsInOrder) {
    struct Step {
        std::function<void()> before;
        const char* prompt;
        const char* mode;
        const char* style;
        const char* error;
    };
    const Step steps[] = {
        {[] {}, "", "bad", "Bad", "AI is disabled. Turn it on in the AI page first."},
        {[this] { enable("none"); }, "", "bad", "Bad", "Choose OpenAI as the image provider first"},
        {[this] { enable(); }, "", "bad", "Bad", "Add your OpenAI API key first (images use gpt-image-2)"},
        {[this] { add_key(); }, " \n\t \r\n", "bad", "Bad", "Describe the wallpaper first"},
        {[] {}, "\x01\x7f", "bad", "Bad", "Describe the wallpaper first"},
        {[] {}, "lake", "PerMonitor", "Bad", "Mode must be perMonitor or panorama"},
        {[] {}, "lake", "panorama", "Photo", "Unknown style"},
        {[] {}, "lake", "panorama", " photo", "Unknown style"},
    };
    for (const Step& s : steps) {
        s.before();
        auto result = generate(s.prompt, s.mode, s.style);
        ASSERT_FALSE(result) << s.error;
        EXPECT_EQ(result.error(), s.error);
    }
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_TRUE(seen_events().empty());
    EXPECT_EQ(month(), Month{});
}

TEST_F(WallpaperCommand, NoMonitorsDetected) {
    use(desk_of({}));
    enable();
    add_key();
    auto result = generate("lake", "perMonitor");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No monitors detected");
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(WallpaperCommand, OnePicturePerMonitor) {
    enable();
    add_key();
    const std::string long_prompt = "  a lake\x01 at dawn" + std::string(1500, 'x');
    auto result = generate(long_prompt, "perMonitor", "photo");
    ASSERT_TRUE(result) << result.error();

    // Sizes by aspect, prompts with the cleaned text cut to 1000 characters.
    const std::string cleaned = ("a lake at dawn" + std::string(1500, 'x')).substr(0, 1000);
    EXPECT_EQ(sizes, (std::vector<std::string>{"1536x1024", "1024x1536", "1024x1024"}));
    const auto m = monitors();
    ASSERT_EQ(m.size(), 3u);
    ASSERT_EQ(prompts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(prompts[i], monitor_wallpaper_prompt(m[i], "photorealistic, natural light, high detail", cleaned));
    EXPECT_TRUE(prompts[1].starts_with("Desktop wallpaper for a 180x320 portrait monitor. photorealistic"));

    // The request as sent: the key only in its header, the body's members in byte order.
    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/images/generations");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test-0123456789abcdefghij");
    EXPECT_EQ(requests[0].body, R"({"model":"gpt-image-2","n":1,"prompt":")" + prompts[0] + R"(","size":"1536x1024"})");

    // Progress in order, each with its position.
    std::vector<std::string> expected_events;
    for (int i = 1; i <= 3; ++i)
        for (const char* stage : {"generatingImage", "scaling"})
            expected_events.push_back(fmt::format(R"(ai-progress {{"kind":"wallpaper","stage":"{}","current":{},"total":3}})", stage, i));
    EXPECT_EQ(seen_events(), expected_events);

    // The answer: the set id, the mode, one image per monitor in order, the summed usage; no path.
    const std::string id = result->find("id")->as_string();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(result->find("mode")->as_string(), "perMonitor");
    EXPECT_EQ(json::to_compact(*result->find("usage")), R"({"inputTokens":33,"outputTokens":300})");
    const json::Array& images = result->find("images")->as_array();
    ASSERT_EQ(images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const json::Value& image = images[i];
        std::vector<std::string> keys;
        for (const auto& [k, v] : image.as_object()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"monitorId", "index", "name", "width", "height", "thumb"}));
        EXPECT_EQ(image.find("monitorId")->as_string(), m[i].id);
        EXPECT_EQ(image.find("index")->as_double(), m[i].index);
        EXPECT_EQ(image.find("width")->as_double(), m[i].width);
        EXPECT_EQ(image.find("height")->as_double(), m[i].height);
        // The file: the monitor's size, the colour of its own answer.
        const std::string path = std::string(kFolder) + "\\ai-" + id + "-" + std::to_string(m[i].index) + ".jpg";
        auto file = decoded_file(path);
        ASSERT_TRUE(file) << path;
        EXPECT_EQ(file->width, static_cast<std::uint32_t>(m[i].width));
        EXPECT_EQ(file->height, static_cast<std::uint32_t>(m[i].height));
        EXPECT_NEAR(file->pixels[0], 40 + 60 * static_cast<int>(i), 3) << path;
        // The preview: 360 wide with the monitor's shape.
        image::DecodeBudget budget;
        auto thumb = image::decode_rgb(budget, data_url_bytes(image.find("thumb")->as_string()), 8192);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->image.width, 360u);
        EXPECT_EQ(thumb->image.height, static_cast<std::uint32_t>(std::lround(360.0 * m[i].height / m[i].width)));
    }
    // Usage: one request and one image per picture.
    EXPECT_EQ(month(), (Month{33, 300, 3, 3}));
    EXPECT_EQ(apply_generated_wallpapers(*state, *wallpaper, *ai, id), 3u);
}

TEST_F(WallpaperCommand, TenMonitorsGiveEightPictures) {
    use(desk_of(std::vector<std::pair<int, int>>(10, {160, 90})));
    enable();
    add_key();
    auto result = generate("hills", "panorama");
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], panorama_wallpaper_prompt(8, "", "hills"));
    EXPECT_NE(prompts[0].find("split across 8 monitors"), std::string::npos);
    EXPECT_EQ(result->find("images")->as_array().size(), 8u);
    EXPECT_EQ(seen_events(),
              (std::vector<std::string>{R"(ai-progress {"kind":"wallpaper","stage":"generatingImage","current":1,"total":1})",
                                        R"(ai-progress {"kind":"wallpaper","stage":"scaling","current":1,"total":1})"}));
    EXPECT_EQ(month(), (Month{10, 100, 1, 1}));
}

TEST_F(WallpaperCommand, PanoramaCutsOnePictureAcrossTheMonitors) {
    // Two equal monitors side by side; the picture comes back at an eighth of the asked size (the cut
    // follows the size in its header) and holds a left half and a right half of different colours, so
    // each file shows which half it was cut from.
    use(desk_of({{320, 180}, {320, 180}}));
    enable();
    add_key();
    fake->set_handler([this](const test::FakeRequest& request) {
        sizes.push_back(json::parse(request.body)->find("size")->as_string());
        const auto picture = test::make_rgb(192, 128, [](std::uint32_t x, std::uint32_t) {
            return x < 96 ? std::array<std::uint8_t, 3>{250, 0, 0} : std::array<std::uint8_t, 3>{0, 0, 250};
        });
        test::FakeRoute route;
        route.body = json::to_compact(json::Value(json::Object{
            {"data", json::Array{json::Object{{"b64_json", display::base64_encode(test::png_of(picture))}}}}}));
        return std::optional(route);
    });
    auto result = generate("two halves", "panorama", "abstract");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(sizes, std::vector<std::string>{"1536x1024"});
    EXPECT_EQ(json::to_compact(*result->find("usage")), R"({"inputTokens":0,"outputTokens":0})");
    const std::string id = result->find("id")->as_string();
    const auto m = monitors();
    for (std::size_t i = 0; i < 2; ++i) {
        auto file = decoded_file(std::string(kFolder) + "\\ai-" + id + "-" + std::to_string(m[i].index) + ".jpg");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->width, 320u);
        EXPECT_EQ(file->height, 180u);
        // Left monitor red throughout, right one blue (away from the seam's few pixels).
        for (std::size_t px : {std::size_t{5}, std::size_t{160}, std::size_t{300}}) {
            const std::uint8_t* p = &file->pixels[(90 * 320 + px) * 3];
            EXPECT_GT(i == 0 ? p[0] : p[2], 200) << i << " at " << px;
            EXPECT_LT(i == 0 ? p[2] : p[0], 50) << i << " at " << px;
        }
    }
}

TEST_F(WallpaperCommand, AFailureHalfWayKeepsTheEarlierSet) {
    enable();
    add_key();
    auto first = generate("first", "perMonitor");
    ASSERT_TRUE(first) << first.error();
    const std::string first_id = first->find("id")->as_string();
    const Month before = month();

    answered = 0;
    fail_at = 1;
    prompts.clear();
    auto second = generate("second", "perMonitor");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "OpenAI is unavailable right now (500): image service down");
    EXPECT_EQ(prompts.size(), 2u);  // nothing asked after the failure
    // The first picture of the failed run was paid for and saved, unreferenced.
    EXPECT_EQ(month(), (Month{before.inputTokens + 10, before.outputTokens + 100, before.requests + 1, before.images + 1}));
    auto listing = platform::list_folder(kFolder);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 4u);
    // The set remembered is still the first one.
    EXPECT_EQ(apply_generated_wallpapers(*state, *wallpaper, *ai, first_id), 3u);
}

TEST_F(WallpaperCommand, APictureClaimingToBeHugeIsRefusedAndPaidFor) {
    enable();
    add_key();
    fake->set_handler([](const test::FakeRequest&) {
        const std::string lying = test::jpeg_claiming(test::jpeg_of(test::solid(16, 16, 1, 2, 3)), 9000, 9000);
        test::FakeRoute route;
        route.body = json::to_compact(json::Value(json::Object{
            {"data", json::Array{json::Object{{"b64_json", display::base64_encode(lying)}}}},
            {"usage", json::Object{{"input_tokens", 7}, {"output_tokens", 9}}}}));
        return std::optional(route);
    });
    auto result = generate("lake", "panorama");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The generated image is too large");
    EXPECT_EQ(month(), (Month{7, 9, 1, 1}));
    std::lock_guard lock(ai->generated_lock);
    EXPECT_FALSE(ai->last_generated);
}

TEST_F(WallpaperCommand, ApplyingASet) {
    enable();
    add_key();
    ASSERT_TRUE(store::modify_settings(*state, [](settings::Settings& s) { s.wallpaper.mode = "span"; }));
    auto first = generate("first", "perMonitor");
    ASSERT_TRUE(first);
    auto second = generate("second", "perMonitor");
    ASSERT_TRUE(second);
    const std::string old_id = first->find("id")->as_string(), id = second->find("id")->as_string();
    ASSERT_NE(old_id, id);

    for (const std::string& stale : {old_id, std::string(""), id + "0"}) {
        auto refused = apply_generated_wallpapers(*state, *wallpaper, *ai, stale);
        ASSERT_FALSE(refused) << stale;
        EXPECT_EQ(refused.error(), "These wallpapers are no longer available");
    }
    EXPECT_EQ(store::settings_snapshot(*state).wallpaper.mode, "span");  // nothing changed by a refusal

    // Twice the same answer, the mode perMonitor and each monitor's picture recorded.
    EXPECT_EQ(apply_generated_wallpapers(*state, *wallpaper, *ai, id), 3u);
    EXPECT_EQ(apply_generated_wallpapers(*state, *wallpaper, *ai, id), 3u);
    const settings::Settings s = store::settings_snapshot(*state);
    EXPECT_EQ(s.wallpaper.mode, "perMonitor");
    const auto m = monitors();
    for (const auto& monitor : m)
        EXPECT_EQ(s.wallpaper.paths.at(monitor.stableId),
                  std::string(kFolder) + "\\ai-" + id + "-" + std::to_string(monitor.index) + ".jpg");

    // One file lost and one monitor unplugged: the third still gets its picture.
    ASSERT_TRUE(platform::remove_file(std::string(kFolder) + "\\ai-" + id + "-" + std::to_string(m[0].index) + ".jpg"));
    test::with_desk([](platform::sim::Desk& d) { d.monitors[1].active = false; });
    EXPECT_EQ(apply_generated_wallpapers(*state, *wallpaper, *ai, id), 1u);
    // Every one failing: the last failure's text.
    ASSERT_TRUE(platform::remove_file(std::string(kFolder) + "\\ai-" + id + "-" + std::to_string(m[2].index) + ".jpg"));
    auto none = apply_generated_wallpapers(*state, *wallpaper, *ai, id);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Image file does not exist");

    // A fresh state (a restart) knows no set.
    AiState fresh;
    auto after_restart = apply_generated_wallpapers(*state, *wallpaper, fresh, id);
    ASSERT_FALSE(after_restart);
    EXPECT_EQ(after_restart.error(), "These wallpapers are no longer available");
}

TEST_F(WallpaperCommand, ApplyingAnEmptySetSavesTheModeFirst) {
    {
        std::lock_guard lock(ai->generated_lock);
        ai->last_generated = GeneratedWallpaperSet{"7", {}};
    }
    auto result = apply_generated_wallpapers(*state, *wallpaper, *ai, "7");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No wallpaper was applied");
    EXPECT_EQ(store::settings_snapshot(*state).wallpaper.mode, "perMonitor");
}

}  // namespace
}  // namespace corvane::ai
