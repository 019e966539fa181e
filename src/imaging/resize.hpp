#pragma once
// Triangle-filtered resize of packed 8-bit pixels in fixed point: a vertical pass into one row of 16-bit
// values, then a horizontal pass straight into the output, row by row so that both stay in cache.
// The filter geometry (sample positions, support widened by the reduction factor, clamped edges, no
// colour-space conversion) is that of stb_image_resize's triangle filter, so results stay within a
// level of it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "imaging/pixels.hpp"

namespace velto::imaging {

struct PixelView {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;  // bytes from one row to the next
    int channels = 4;        // 3 (RGB) or 4 (RGBA)
};

// Which code runs the passes: the best the CPU offers, or the portable one (tests compare the two).
enum class ResizeCode { best, portable };

// Writes to_width x to_height pixels of out_channels bytes (3 or 4, at most src.channels: RGBA in,
// RGB out drops alpha), rows packed. Output rows are split into bands run on up to max_threads
// threads; every band gives the bytes a single pass would. False on sizes it cannot handle.
bool resize_triangle(const PixelView& src, std::uint8_t* out, std::uint32_t to_width, std::uint32_t to_height,
                     int out_channels, unsigned max_threads = 1, ResizeCode code = ResizeCode::best);

// True when the vectorised passes run on this CPU.
bool resize_has_fast_code();

// Packed pixels resized to `to`, keeping their channels; bands of output rows run on up to max_threads
// threads (the result is the same as one pass: every band uses the same precomputed weights).
Sentence<PixelBuffer> resize_pixels(std::span<const std::uint8_t> pixels, ImageSize from, int channels, ImageSize to,
                                    unsigned max_threads = 4);
// RGBA in, packed RGB out: the alpha is dropped as the rows are written.
Sentence<PixelBuffer> resize_rgba_to_rgb(std::span<const std::uint8_t> rgba, ImageSize from, ImageSize to,
                                         unsigned max_threads = 4);

}  // namespace velto::imaging
