// Build-time tool: the program's icon file from the logo, in the sizes Windows picks from for the
// notification area, title bars, the taskbar and Explorer's views at 100 % to 300 % scaling.
//
//   make_icon <logo.png> <output .ico>
//
// Each size is an area average of the logo, taken in linear light with premultiplied alpha, so that
// the transparent corners give no dark fringe and thin light shapes keep their weight. The 256-pixel
// image is stored as PNG, as Windows expects of that size; the others as 32-bit bitmaps with their
// transparency mask. The output is rewritten only when its bytes change.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
constexpr int kPngFrom = 256;

struct Picture {
    int size = 0;                     // square
    std::vector<std::uint8_t> rgba;  // straight alpha, top row first
};

// Four floats a pixel: linear red, green and blue premultiplied by alpha, then alpha.
struct Linear {
    int width = 0;
    int height = 0;
    std::vector<float> px;
};

float to_linear(std::uint8_t v) {
    const float c = v / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t to_srgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    const float v = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// For each output column (or row) of `to` pixels over `from` source pixels: the source pixels it
// covers and how much of each, the weights adding up to 1.
struct Tap {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Tap> area_taps(int from, int to) {
    std::vector<Tap> taps(to);
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double lo = i * scale;
        const double hi = (i + 1) * scale;
        Tap& t = taps[i];
        t.first = static_cast<int>(std::floor(lo));
        const int last = std::min(from - 1, static_cast<int>(std::ceil(hi)) - 1);
        for (int s = t.first; s <= last; ++s) {
            const double cover = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
            t.weights.push_back(static_cast<float>(cover / scale));
        }
    }
    return taps;
}

Linear shrink(const Linear& in, int size) {
    const std::vector<Tap> across = area_taps(in.width, size);
    const std::vector<Tap> down = area_taps(in.height, size);
    Linear wide{size, in.height, std::vector<float>(static_cast<std::size_t>(size) * in.height * 4)};
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < size; ++x)
            for (std::size_t k = 0; k < across[x].weights.size(); ++k) {
                const float w = across[x].weights[k];
                const float* s = &in.px[(static_cast<std::size_t>(y) * in.width + across[x].first + k) * 4];
                float* d = &wide.px[(static_cast<std::size_t>(y) * size + x) * 4];
                for (int c = 0; c < 4; ++c) d[c] += w * s[c];
            }
    Linear out{size, size, std::vector<float>(static_cast<std::size_t>(size) * size * 4)};
    for (int y = 0; y < size; ++y)
        for (std::size_t k = 0; k < down[y].weights.size(); ++k) {
            const float w = down[y].weights[k];
            for (int x = 0; x < size; ++x) {
                const float* s = &wide.px[((down[y].first + k) * static_cast<std::size_t>(size) + x) * 4];
                float* d = &out.px[(static_cast<std::size_t>(y) * size + x) * 4];
                for (int c = 0; c < 4; ++c) d[c] += w * s[c];
            }
        }
    return out;
}

Linear linear_of(const Picture& p) {
    Linear l{p.size, p.size, std::vector<float>(p.rgba.size())};
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        const float a = p.rgba[i + 3] / 255.0f;
        for (int c = 0; c < 3; ++c) l.px[i + c] = to_linear(p.rgba[i + c]) * a;
        l.px[i + 3] = a;
    }
    return l;
}

Picture picture_of(const Linear& l) {
    Picture p{l.width, std::vector<std::uint8_t>(l.px.size())};
    for (std::size_t i = 0; i < l.px.size(); i += 4) {
        const float a = std::clamp(l.px[i + 3], 0.0f, 1.0f);
        const std::uint8_t alpha = static_cast<std::uint8_t>(std::lround(a * 255.0f));
        for (int c = 0; c < 3; ++c) p.rgba[i + c] = alpha == 0 ? 0 : to_srgb(l.px[i + c] / a);
        p.rgba[i + 3] = alpha;
    }
    return p;
}

bool read_png(const char* path, Picture& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    if (image.width != image.height || image.width < static_cast<png_uint_32>(kPngFrom)) {
        png_image_free(&image);
        error = "the logo must be square and at least " + std::to_string(kPngFrom) + " pixels wide, not " +
                std::to_string(image.width) + " x " + std::to_string(image.height);
        return false;
    }
    out.size = static_cast<int>(image.width);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    return true;
}

bool png_bytes(const Picture& p, std::vector<std::uint8_t>& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.size);
    image.height = static_cast<png_uint_32>(p.size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, p.rgba.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, p.rgba.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    out.resize(size);
    return true;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// BITMAPINFOHEADER (the height counts the colour rows and the mask rows), BGRA rows bottom first, then
// the 1-bit mask (set where the pixel is fully transparent), its rows padded to 32 bits.
std::vector<std::uint8_t> bitmap_bytes(const Picture& p) {
    const int n = p.size;
    const std::size_t mask_row = ((n + 31) / 32) * 4;
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(n));
    put32(out, static_cast<std::uint32_t>(2 * n));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // BI_RGB
    put32(out, static_cast<std::uint32_t>(n * n * 4 + mask_row * n));
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) {
            const std::uint8_t* s = &p.rgba[(static_cast<std::size_t>(y) * n + x) * 4];
            out.insert(out.end(), {s[2], s[1], s[0], s[3]});
        }
    for (int y = n - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(mask_row, 0);
        for (int x = 0; x < n; ++x)
            if (p.rgba[(static_cast<std::size_t>(y) * n + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> (x % 8);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon <logo.png> <output .ico>\n");
        return 2;
    }
    Picture logo;
    std::string error;
    if (!read_png(argv[1], logo, error)) {
        std::fprintf(stderr, "make_icon: cannot read %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const Linear source = linear_of(logo);

    std::vector<std::vector<std::uint8_t>> images;
    for (int size : kSizes) {
        const Picture p = size == logo.size ? logo : picture_of(shrink(source, size));
        std::vector<std::uint8_t> bytes;
        if (size >= kPngFrom) {
            if (!png_bytes(p, bytes, error)) {
                std::fprintf(stderr, "make_icon: cannot write the %d-pixel PNG: %s\n", size, error.c_str());
                return 1;
            }
        } else {
            bytes = bitmap_bytes(p);
        }
        images.push_back(std::move(bytes));
    }

    // ICONDIR, one ICONDIRENTRY per size (a width or height of 256 is written as 0), then the images.
    std::vector<std::uint8_t> ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto side = static_cast<std::uint8_t>(kSizes[i] >= 256 ? 0 : kSizes[i]);
        ico.insert(ico.end(), {side, side, 0, 0});
        put16(ico, 1);
        put16(ico, 32);
        put32(ico, static_cast<std::uint32_t>(images[i].size()));
        put32(ico, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());

    {
        std::ifstream old(argv[2], std::ios::binary);
        const std::vector<std::uint8_t> before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        if (before == ico) return 0;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
