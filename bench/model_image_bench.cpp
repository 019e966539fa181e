// How long it takes to turn a screenshot into the image the model is shown: from captured pixels
// (what the computer-use loop does each step) and from PNG bytes (a screenshot file); and the PNG
// writer on its own. PngEncode/4 runs four threads: give it four cores (bench/compare_peers.sh takes
// them from those it may use and says which).
// Last measured by bench/compare_peers.sh (core 5, a machine loaded by other builds, two sessions) on
// its desktop picture: pixels to model image 8-11 ms (0.13-0.14x libvips), PNG bytes to model image
// 0.24-0.39x libvips, PNG encode on one core 0.33-0.75x libvips at 0.92x its size (the 0.75 under the
// heaviest load); on the corpus screens see that script.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "agent/model_image.hpp"
#include "imaging/image.hpp"
#include "imaging/jpeg.hpp"
#include "imaging/resize.hpp"

using namespace velto;

namespace {

// A desktop-like picture: a gradient wallpaper, flat windows and rows of dark "glyph" pixels, so that
// the codecs see flat areas and busy text as on a real screen.
imaging::RgbaImage desktop_like(std::uint32_t width, std::uint32_t height) {
    imaging::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::mt19937 random(42);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.rgba[(std::size_t{y} * width + x) * 4];
            bool in_window = (x % 1400) > 100 && (x % 1400) < 1300 && y > 120 && y < height - 200;
            if (in_window) {
                bool glyph_row = (y / 18) % 2 == 0 && (x % 1400) > 140 && (x % 1400) < 1200;
                bool ink = glyph_row && (random() % 3 == 0);
                std::uint8_t v = ink ? 30 : 245;
                p[0] = p[1] = p[2] = v;
            } else {
                p[0] = static_cast<std::uint8_t>(40 + x * 100 / width);
                p[1] = static_cast<std::uint8_t>(60 + y * 80 / height);
                p[2] = 160;
            }
            p[3] = 255;
        }
    return image;
}

// VELTO_BENCH_RGBA names a raw 2880x1800 RGBA file, so that bench/compare_peers.sh can give every
// library the same picture; without it the picture above is used.
imaging::RgbaImage load_or_generate() {
    if (const char* path = std::getenv("VELTO_BENCH_RGBA")) {
        std::ifstream in(path, std::ios::binary);
        imaging::RgbaImage image{2880, 1800, {std::istreambuf_iterator<char>(in), {}}};
        if (image.rgba.size() == std::size_t{2880} * 1800 * 4) return image;
    }
    return desktop_like(2880, 1800);
}

const imaging::RgbaImage& screen_2880() {
    static const imaging::RgbaImage image = load_or_generate();
    return image;
}

void PixelsToModelImage(benchmark::State& state) {
    const auto& screen = screen_2880();
    for (auto _ : state) {
        auto prepared = computer_use::prepare_screenshot_for_model(screen);
        if (!prepared) state.SkipWithError(prepared.error().c_str());
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(PixelsToModelImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// VELTO_BENCH_PNG names a PNG file to start from instead of our own encoding of the picture.
Sentence<std::vector<std::uint8_t>> png_to_read() {
    if (const char* path = std::getenv("VELTO_BENCH_PNG")) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    return imaging::encode_png(screen_2880());
}

void PngBytesToModelImage(benchmark::State& state) {
    auto png = png_to_read();
    if (!png) {
        state.SkipWithError(png.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto prepared = computer_use::prepare_screenshot_for_model(std::span<const std::uint8_t>(*png));
        if (!prepared) state.SkipWithError(prepared.error().c_str());
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["png_bytes"] = static_cast<double>(png->size());
}
BENCHMARK(PngBytesToModelImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// What each step would cost if the capture were encoded as PNG and decoded again for the model.
void PixelsThroughPngToModelImage(benchmark::State& state) {
    const auto& screen = screen_2880();
    for (auto _ : state) {
        auto png = imaging::encode_png(screen);
        if (!png) {
            state.SkipWithError(png.error().c_str());
            break;
        }
        auto prepared = computer_use::prepare_screenshot_for_model(std::span<const std::uint8_t>(*png));
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(PixelsThroughPngToModelImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the pixel path on their own.
// The resize with 1, 2 and 4 bands in parallel.
void ResizeOnly(benchmark::State& state) {
    const auto& screen = screen_2880();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            imaging::resize_pixels(screen.rgba, {2880, 1800}, 4, {1280, 800}, static_cast<unsigned>(state.range(0))));
}
BENCHMARK(ResizeOnly)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG writer with 1 and 4 bands in parallel.
void PngEncode(benchmark::State& state) {
    const auto& screen = screen_2880();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = imaging::encode_png(screen, static_cast<unsigned>(state.range(0)));
        if (!png) {
            state.SkipWithError(png.error().c_str());
            break;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PngEncode)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void PngDecodeOnly(benchmark::State& state) {
    auto png = png_to_read();
    if (!png) {
        state.SkipWithError(png.error().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(imaging::decode_png(*png));
}
BENCHMARK(PngDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void JpegAndBase64Only(benchmark::State& state) {
    auto small = imaging::resize_pixels(screen_2880().rgba, {2880, 1800}, 4, {1280, 800});
    if (!small) {
        state.SkipWithError(small.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto jpeg = imaging::encode_jpeg(small->bytes, small->size, 4, computer_use::model_jpeg_quality);
        if (!jpeg) {
            state.SkipWithError(jpeg.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(computer_use::base64_encode(*jpeg));
    }
}
BENCHMARK(JpegAndBase64Only)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
