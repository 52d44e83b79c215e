// The program's most resident memory while many pictures are read at once: the built executable on a
// simulated desk whose portrait monitor shows only its wallpaper, an 8192 x 8192 picture padded to the
// 64 MiB size limit (after its end, in a private chunk, or a JPEG with segments before its frame and
// padding after its end), and 16 or 32 thumbnails of that monitor asked for at once; and generated
// wallpapers whose image answers are 25 MB, 16 or 32 asked for at once, the answers served by the
// scripted fake in this process. Each case starts the program afresh and reads its VmHWM from /proc
// before and after. TESSALY_EXE names the program (by default the one built beside this benchmark), so
// that two builds can be measured in turn.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "display/thumbnail.h"
#include "control_file.h"
#include "http_client.h"
#include "image/image_header.h"
#include "image/jpeg_write.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/sim/real_process.h"
#include "prepare.h"
#include "support/http_fake.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using bench_prepare::check;
using Clock = std::chrono::steady_clock;

// The size limit the padded pictures are filled to: 67,108,864 bytes.
constexpr std::uint64_t kSizeLimit = 64ull << 20;
constexpr std::uint32_t kSide = 8192;
// The target size of each generated-wallpaper answer body, in bytes.
constexpr std::size_t kAnswerBytes = 25'000'000;

// One request with its own handle; the status (0 when it failed) and the body.
long http(const std::string& method, const std::string& url, const std::vector<std::string>& lines,
          const std::string& body, std::string* out) {
    // Each call builds its own Http object, so the concurrent calls made by at_once share no
    // handle.
    return bench_http::Http(900).request(method, url, lines, body, out);
}

// ---- the pictures -------------------------------------------------------------------------------------

void append_png(png_structp png, png_bytep data, png_size_t n) {
    // libpng's write callback: the io pointer is the std::string given to png_set_write_fn, and
    // each block is appended to it.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// A w x h RGB PNG of soft gradients, which deflate shrinks to a few megabytes.
std::string gradient_png(std::uint32_t w, std::uint32_t h) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append_png, nullptr);
    // Compression level 1 keeps the 8192 x 8192 encode fast.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(std::size_t{w} * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Red grows by one every 32 columns and green by one every 32 rows. At 8192 pixels
            // both run 0 to 255, and at 1536 x 1024 they stop at 47 and 31.
            row[x * 3] = static_cast<std::uint8_t>(x / 32);
            row[x * 3 + 1] = static_cast<std::uint8_t>(y / 32);
            row[x * 3 + 2] = 160;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Writes v big-endian over s[at] to s[at+3]; 0x01020304 becomes the bytes 01 02 03 04. s must
// already hold at+4 bytes.
void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// The PNG with a private chunk after its header, as large as makes the file `total` bytes.
std::string png_with_private_chunk(const std::string& png, std::uint64_t total) {
    // A PNG chunk adds 12 bytes to its data (length, type, CRC), so this much data makes the whole
    // file exactly total bytes; total must be at least png.size()+12.
    const std::size_t data = static_cast<std::size_t>(total - png.size() - 12);
    std::string chunk(12 + data, '\0');
    put_be32(chunk, 0, static_cast<std::uint32_t>(data));
    chunk.replace(4, 4, "prVt");
    // The chunk's CRC covers its type and data, bytes 4 to 8+data, as the PNG format requires.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(4 + data));
    put_be32(chunk, 8 + data, static_cast<std::uint32_t>(crc));
    // Offset 33 is the end of the 8-byte signature plus the 25-byte IHDR chunk, so the new chunk
    // is the file's second.
    return png.substr(0, 33) + chunk + png.substr(33);
}

// An 8192 x 8192 JPEG with half the size limit in segments before its frame, padded after its end to
// the limit.
std::string padded_jpeg() {
    // The pixel buffer alone is 201,326,592 bytes, held in this process while the JPEG is made.
    image::RgbImage picture{kSide, kSide, std::vector<std::uint8_t>(std::size_t{kSide} * kSide * 3)};
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            std::uint8_t* p = &picture.pixels[(std::size_t{y} * kSide + x) * 3];
            p[0] = static_cast<std::uint8_t>(x / 32);
            p[1] = static_cast<std::uint8_t>(y / 32);
            p[2] = 160;
        }
    auto jpeg = image::encode_jpeg(picture, 80);
    check(bool(jpeg), "the JPEG");
    // Each segment is 4 bytes followed by 65,533 zero bytes, 65,537 in all.
    const std::string segment = "\xff\xef\xff\xff" + std::string(0xfffd, '\0');
    std::string out = jpeg->substr(0, 2);
    while (out.size() + segment.size() < kSizeLimit / 2) out += segment;
    out += jpeg->substr(2);
    // Zero padding after the JPEG's end brings the file to exactly 64 MiB.
    out.resize(kSizeLimit, '\0');
    return out;
}

// ---- the program ----------------------------------------------------------------------------------------

double status_kib(int pid, const char* field) {
    // Returns the number after field on its /proc status line, in KiB; stod skips the spaces and
    // stops at "kB". A missing line or unreadable file gives 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size()));
    return 0;
}

// Reads tests/worlds/<name>.json two folders above this executable and strips the outermost
// braces, so its members can be spliced into another world object.
std::string world_parts(const std::string& name) {
    const fs::path file =
        fs::read_symlink("/proc/self/exe").parent_path() / ".." / ".." / "tests" / "worlds" / (name + ".json");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('{');
    const auto close = text.rfind('}');
    check(open != std::string::npos && close != std::string::npos, "the world file");
    return text.substr(open + 1, close - open - 1);
}

// One run of the program: the constructor starts it on its own desk and waits until it serves its
// main window; the destructor quits it and deletes the folder.
struct Program {
    fs::path root;
    platform::sim::RealProcess process;
    std::string control;
    std::string token;
    std::string origin;
    std::string key;

    explicit Program(const std::string& extra_world_parts) {
        char pattern[] = "/tmp/tessaly-pictures-XXXXXX";
        check(::mkdtemp(pattern) != nullptr, "a folder");
        root = pattern;
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        // The world is this sandbox, a real clock and the members of two_monitors_wallpapers,
        // followed by any extra members after a comma.
        std::ofstream(root / "world.json") << R"({"sandbox": ")" << (root / "sandbox").string()
                                           << R"(", "inheritEnvironment": true, "clock": {"mode": "real"}, )"
                                           << world_parts("two_monitors_wallpapers")
                                           << (extra_world_parts.empty() ? "" : ", " + extra_world_parts) << "}";
        // A set, non-empty TESSALY_EXE wins; otherwise the tessaly beside this benchmark is used.
        const char* chosen = std::getenv("TESSALY_EXE");
        const std::string exe = chosen && *chosen ? chosen
                                                  : (fs::read_symlink("/proc/self/exe").parent_path() / "tessaly").string();
        auto p = platform::sim::start_real_process(exe, {"--world", (root / "world.json").string()},
                                                   {{"XDG_RUNTIME_DIR", (root / "run").string()}}, root.string());
        check(p.has_value(), "the program starts");
        process = *p;
        const auto began = Clock::now();
        // Polls every 20 ms for up to 60 s. A control file gives the url and token, and the main
        // key is taken once /shell/main-key answers 200 with both key and origin; until then the
        // loop keeps polling.
        while (Clock::now() - began < std::chrono::seconds(60)) {
            if (auto c = bench_control::read_control_file(root)) {
                control = c->url;
                token = c->token;
                std::string body;
                if (http("GET", control + "/shell/main-key", {"Authorization: Bearer " + token}, "", &body) == 200) {
                    auto k = json::parse(body);
                    if (k && k->find("key") && k->find("origin")) {
                        key = k->find("key")->as_string();
                        origin = k->find("origin")->as_string();
                        return;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        check(false, "the program serves its main window");
    }
    ~Program() {
        // Quits through the tray's quit item, waits up to 20 s for the exit, and kills the program
        // after that.
        http("POST", control + "/shell/tray/click", {"Authorization: Bearer " + token}, R"({"id":"quit"})", nullptr);
        if (!platform::sim::wait_real_process(process, std::chrono::seconds(20))) platform::sim::kill_real_process(process);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A file of the desk's drive C.
    void put(const std::string& path_under_c, const std::string& bytes) {
        // The path is taken relative to the sandbox's drive C folder, and any existing file there
        // is replaced.
        const fs::path p = root / "sandbox" / "drives" / "c" / path_under_c;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }
    // IPC calls carry the main key and an Origin header equal to the served origin.
    long invoke(const std::string& command, const std::string& args, std::string* out = nullptr) {
        return http("POST", origin + "/ipc/invoke/" + command,
                    {"X-Tessaly-Key: " + key, "Origin: " + origin, "Content-Type: application/json"}, args, out);
    }
    // VmHWM is the peak resident size and never falls, so the "before" value must be read just
    // before the calls.
    double hwm_mib() const { return status_kib(process.pid, "VmHWM:") / 1024; }
};

// Fires `count` calls of one command at once; how many were answered 200, and the first other answer.
std::size_t at_once(Program& program, std::size_t count, const std::string& command, const std::string& args,
                    std::string& refused) {
    // One thread per call, all started before any is joined, so the calls run at the same time.
    std::vector<std::thread> calls;
    std::atomic<std::size_t> ok{0};
    std::mutex first;
    for (std::size_t i = 0; i < count; ++i)
        calls.emplace_back([&] {
            std::string body;
            const long status = program.invoke(command, args, &body);
            if (status == 200) {
                ++ok;
                return;
            }
            std::lock_guard lock(first);
            // Only the first non-200 answer is kept, as its status (0 for a failed request) and up
            // to 300 bytes of its body; the mutex guards refused.
            if (refused.empty()) refused = fmt::format("{} {}", status, body.substr(0, 300));
        });
    for (auto& t : calls) t.join();
    return ok.load();
}

// Filled by measure as each case runs, and printed by main after all cases have finished.
std::map<std::string, std::pair<double, double>>& figures() {
    static std::map<std::string, std::pair<double, double>> f;  // name -> (VmHWM before, after) in MiB
    return f;
}

void measure(benchmark::State& state, const std::string& name, Program& program, std::size_t count,
             const std::string& command, const std::string& args) {
    // Only at_once is timed, and its seconds become the iteration time through UseManualTime.
    const double before = program.hwm_mib();
    const auto began = Clock::now();
    std::string refused;
    const std::size_t ok = at_once(program, count, command, args, refused);
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const double after = program.hwm_mib();
    state.SetIterationTime(seconds);
    state.counters["answered"] = static_cast<double>(ok);
    state.counters["hwm_before_MiB"] = before;
    state.counters["hwm_after_MiB"] = after;
    state.counters["hwm_added_MiB"] = after - before;
    figures()[name] = {before, after};
    // A case where not every call got 200 is skipped with the count, the duration and the first
    // refusal.
    if (ok != count)
        state.SkipWithError(fmt::format("{} of {} calls were answered ({:.0f} s); first refusal: {}", ok, count, seconds,
                                        refused)
                                .c_str());
}

const std::string& picture_png() {
    // Encoded once, on the first call, and then shared by every case built from it.
    static const std::string png = gradient_png(kSide, kSide);
    return png;
}

constexpr const char* kWallpaper = "Users/user/Pictures/dunes.png";
constexpr const char* kThumbnailArgs = R"({"id": "\\\\.\\DISPLAY2", "width": 320})";

// Each iteration starts a new program, so no case inherits another case's peak.
void thumbnails(benchmark::State& state, const std::string& name, std::size_t count, const std::string& file) {
    for (auto _ : state) {
        Program program("");
        program.put(kWallpaper, file);
        measure(state, name, program, count, "get_monitor_thumbnail", kThumbnailArgs);
    }
}

void generated(benchmark::State& state, const std::string& name, std::size_t count) {
    // A 1536 x 1024 picture padded after its end so that the answer is 25 MB.
    std::string picture = gradient_png(1536, 1024);
    // 24,999,960 bytes of base64 need 18,749,970 input bytes. The JSON around the base64 adds 26
    // bytes, so the body comes to 24,999,986 bytes.
    picture.resize((kAnswerBytes - 40) / 4 * 3, '\0');
    test::HttpFake fake(test::HttpFake::Options{true, {"api.openai.com"}});
    test::FakeRoute route;
    route.headers = {{"Content-Type", "application/json"}};
    route.body = R"({"data":[{"b64_json":")" + display::base64_encode(picture) + R"("}]})";
    fake.route("/v1/images/generations", route, "POST");
    // The fake's world patch is a JSON object; its braces are stripped at 749 so its members join
    // the world.
    const std::string network = json::to_compact(fake.world_patch({"api.openai.com"}));
    for (auto _ : state) {
        Program program(network.substr(1, network.size() - 2));
        // The assistant is switched on with an image provider and a key before any call, and each
        // step must answer 200.
        check(program.invoke("ai_set_config",
                             R"({"config": {"enabled": true, "provider": "anthropic", "imageProvider": "openai"}})") == 200,
              "the assistant is on");
        check(program.invoke("ai_set_key", R"({"provider": "openai", "key": "sk-wall-0123456789abcdef"})") == 200,
              "the key is stored");
        measure(state, name, program, count, "ai_generate_wallpaper",
                R"({"prompt": "a lake at dawn", "mode": "panorama", "style": ""})");
    }
}

void register_all() {
    const std::string png = picture_png();
    std::string after_end = png;
    after_end.resize(kSizeLimit, '\0');
    // Each case is one iteration with manual time in seconds; the name is captured so run can pass
    // it on to measure.
    const auto add = [](const std::string& name, auto run) {
        benchmark::RegisterBenchmark(name.c_str(), [name, run](benchmark::State& s) { run(s, name); })
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    };
    for (std::size_t n : {16u, 32u})
        add(fmt::format("Thumbnails/{}/PNG padded after its end", n),
            [n, after_end](benchmark::State& s, const std::string& name) { thumbnails(s, name, n, after_end); });
    // The chunked PNG and the padded JPEG are built only when their case runs.
    add("Thumbnails/32/PNG with a private chunk", [png](benchmark::State& s, const std::string& name) {
        thumbnails(s, name, 32, png_with_private_chunk(png, kSizeLimit));
    });
    add("Thumbnails/32/JPEG with segments and padding",
        [](benchmark::State& s, const std::string& name) { thumbnails(s, name, 32, padded_jpeg()); });
    for (std::size_t n : {16u, 32u})
        add(fmt::format("Generated/{}/25 MB answers", n),
            [n](benchmark::State& s, const std::string& name) { generated(s, name, n); });
}

}  // namespace

int main(int argc, char** argv) {
    // libcurl's global init runs before any thread makes a request.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // After all runs, prints one row per case: the peak before, the peak after and the difference,
    // in MiB.
    std::printf("\n%-52s %14s %14s %14s\n", "picture requests at once", "VmHWM before", "VmHWM after", "added");
    for (const auto& [name, f] : figures())
        std::printf("%-52s %10.0f MiB %10.0f MiB %10.0f MiB\n", name.c_str(), f.first, f.second, f.second - f.first);
    curl_global_cleanup();
    return 0;
}
