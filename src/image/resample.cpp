/*
 * Resizes an area of an RGB picture in two separable passes. axis_taps precomputes, for each
 * output column or row, which source samples it draws on and their normalised weights.
 * filter_lines applies those taps along one axis through read and write callbacks. resample runs
 * the first pass into a float intermediate and the second into bytes, choosing the order that
 * keeps the intermediate smaller. resample_bytes computes the same sizes, so callers can reserve
 * the memory first.
 */
#include "image/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace corvane::image {

namespace {

double sinc(double x) {
    // sin(px)/px is 0/0 at zero; the limit there is 1.
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// The source taps of every output position along one axis: the first source index, how many follow, and
// their weights (summing to 1) at a fixed stride.
struct AxisTaps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;
    std::size_t stride = 0;
};

AxisTaps axis_taps(std::uint32_t in, std::uint32_t out, Filter filter) {
    // scale is above 1 when shrinking. For example, 1000 to 250 gives scale 4, so widen is 4 and
    // Lanczos reaches 12 source pixels to each side.
    const double scale = static_cast<double>(in) / out;
    const double widen = std::max(scale, 1.0);
    const double support = filter_support(filter) * widen;
    AxisTaps taps;
    // There are enough slots for every index from floor(center − support) up to ceil(center +
    // support). A support of 12 gives 26 slots, and the n < stride test still caps the loop.
    taps.stride = static_cast<std::size_t>(std::ceil(support)) * 2 + 2;
    taps.first.resize(out);
    taps.count.resize(out);
    taps.weights.assign(taps.stride * out, 0.0f);
    std::vector<double> w(taps.stride);
    for (std::uint32_t i = 0; i < out; ++i) {
        // Pixel centres sit at half-integers. At scale 4, output 0 centres on source position 2.0
        // and output 1 on 6.0.
        const double center = (i + 0.5) * scale;
        // Near the edges lo and hi are clamped to the picture. The missing taps are simply left
        // out, and dividing by sum below restores full weight, so edges are not darkened.
        const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support)));
        const auto hi = std::min<std::int64_t>(in, static_cast<std::int64_t>(std::ceil(center + support)));
        std::size_t n = 0;
        double sum = 0;
        for (std::int64_t j = lo; j < hi && n < taps.stride; ++j, ++n) {
            // Dividing the distance by widen stretches the filter over widen times as many source
            // pixels, so every source pixel contributes when shrinking.
            w[n] = filter_weight(filter, (static_cast<double>(j) + 0.5 - center) / widen);
            sum += w[n];
        }
        taps.first[i] = static_cast<std::uint32_t>(lo);
        // For example, this happens when every tap falls where the filter is zero.
        if (n == 0 || sum == 0.0) {
            // No tap with weight: the nearest source pixel.
            taps.first[i] = static_cast<std::uint32_t>(std::min<double>(std::floor(center), in - 1));
            taps.count[i] = 1;
            taps.weights[i * taps.stride] = 1.0f;
            continue;
        }
        taps.count[i] = static_cast<std::uint32_t>(n);
        // Normalising by sum makes each output's weights add up to 1, so a flat colour stays the
        // same colour.
        for (std::size_t k = 0; k < n; ++k) taps.weights[i * taps.stride + k] = static_cast<float>(w[k] / sum);
    }
    return taps;
}

// One filter pass over `lines` lines of three channels: read(line, j, c) gives source sample j of a line,
// write(line, i, c, v) takes output sample i.
template <class Read, class Write>
void filter_lines(const AxisTaps& taps, std::size_t lines, Read read, Write write) {
    const std::size_t out = taps.first.size();
    for (std::size_t line = 0; line < lines; ++line) {
        for (std::size_t i = 0; i < out; ++i) {
            const float* w = taps.weights.data() + i * taps.stride;
            const std::size_t first = taps.first[i];
            float acc[3] = {0, 0, 0};
            for (std::size_t k = 0; k < taps.count[i]; ++k)
                for (int c = 0; c < 3; ++c) acc[c] += w[k] * read(line, first + k, c);
            for (int c = 0; c < 3; ++c) write(line, i, c, acc[c]);
        }
    }
}

std::uint8_t to_byte(float v) {
    // Lanczos has negative lobes, so a sum can fall below 0 or rise above 255 near sharp edges. It
    // is rounded first, then clamped.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

double filter_support(Filter filter) {
    return filter == Filter::lanczos3 ? 3.0 : 1.0;
}

double filter_weight(Filter filter, double x) {
    x = std::abs(x);
    if (filter == Filter::triangle) return x < 1.0 ? 1.0 - x : 0.0;
    return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

RgbImage resample(const RgbImage& source, const PixelRect& area, std::uint32_t width, std::uint32_t height,
                  Filter filter) {
    // Zero sizes become 1, the same adjustment resample_bytes makes.
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    const AxisTaps across = axis_taps(area.w, width, filter);
    const AxisTaps down = axis_taps(area.h, height, filter);
    const std::size_t sw = source.width;
    auto src = [&](std::size_t x, std::size_t y, int c) -> float {
        // Indices are offset by the area's origin; the row stride is the full source width.
        return source.pixels[((area.y + y) * sw + area.x + x) * 3 + static_cast<std::size_t>(c)];
    };
    RgbImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    auto put = [&](std::size_t x, std::size_t y, int c, float v) {
        out.pixels[(y * width + x) * 3 + static_cast<std::size_t>(c)] = to_byte(v);
    };
    // The pass that leaves the smaller intermediate picture goes first.
    std::vector<float> mid;
    // Compares the two intermediate sizes in 64 bits so the products cannot overflow. For example,
    // a 4000 x 1000 area to 100 x 200 gives 100 x 1000 across-first against 4000 x 200 down-first,
    // so the horizontal pass runs first.
    if (std::uint64_t{width} * area.h <= std::uint64_t{area.w} * height) {
        const std::size_t mw = width;  // width x area.h
        mid.resize(mw * area.h * 3);
        filter_lines(across, area.h, [&](std::size_t y, std::size_t j, int c) { return src(j, y, c); },
                     [&](std::size_t y, std::size_t i, int c, float v) { mid[(y * mw + i) * 3 + c] = v; });
        filter_lines(down, width, [&](std::size_t x, std::size_t j, int c) { return mid[(j * mw + x) * 3 + c]; },
                     [&](std::size_t x, std::size_t i, int c, float v) { put(x, i, c, v); });
    } else {
        const std::size_t mw = area.w;  // area.w x height
        mid.resize(mw * height * 3);
        filter_lines(down, area.w, [&](std::size_t x, std::size_t j, int c) { return src(x, j, c); },
                     [&](std::size_t x, std::size_t i, int c, float v) { mid[(i * mw + x) * 3 + c] = v; });
        filter_lines(across, height, [&](std::size_t y, std::size_t j, int c) { return mid[(y * mw + j) * 3 + c]; },
                     [&](std::size_t y, std::size_t i, int c, float v) { put(i, y, c, v); });
    }
    return out;
}

std::uint64_t resample_bytes(const PixelRect& area, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
    // The intermediate is the smaller of the two possible sizes, the same choice resample makes.
    // For example, a 4000 x 3000 area to 400 x 300 gives 360000 result bytes plus 1.2 million
    // pixels of three floats.
    const std::uint64_t mid = std::min(w * area.h, std::uint64_t{area.w} * h);
    return w * h * 3 + mid * 3 * sizeof(float);
}

RgbImage resample(const RgbImage& source, std::uint32_t width, std::uint32_t height, Filter filter) {
    // The area is the whole picture.
    return resample(source, PixelRect{0, 0, source.width, source.height}, width, height, filter);
}

}  // namespace corvane::image
