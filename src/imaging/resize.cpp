#include "imaging/resize.hpp"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "base/threads.hpp"

namespace velto::imaging {

namespace {

// Weights are Q14 (they sum to exactly 1 << 14); the row between the passes keeps 7 fractional bits,
// which fits int16 (255 << 7) so both passes can use 16-bit multiply-adds.
constexpr int weight_bits = 14;
constexpr int mid_bits = 7;
constexpr int vertical_shift = weight_bits - mid_bits;
constexpr int horizontal_shift = weight_bits + mid_bits;

// For every output position: the first input position read and `count` weights (count is even, so
// the weights go in pairs; those past the real window are zero).
struct Taps {
    int count = 0;
    int used = 0;  // the widest real window; count rounds it up to pairs
    std::vector<std::int32_t> first;
    std::vector<std::int16_t> weights;  // count per output position
};

float triangle(float x) {
    x = std::fabs(x);
    return x <= 1.0f ? 1.0f - x : 0.0f;
}

// The float weights stb_image_resize derives for one axis (same float arithmetic, same order),
// normalised per output position, with positions past an edge folded onto the edge pixel.
struct Window {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Window> float_weights(std::uint32_t in, std::uint32_t out) {
    const float scale = static_cast<float>(out) / static_cast<float>(in);
    const int in_size = static_cast<int>(in), out_size = static_cast<int>(out);
    std::vector<std::vector<std::pair<int, float>>> raw(out);
    if (scale > 1.0f) {
        // Enlarging: every output pixel gathers the inputs within one input pixel of its centre.
        const float radius = 1.0f * scale;
        for (int i = 0; i < out_size; ++i) {
            const float centre = static_cast<float>(i) + 0.5f;
            const float in_centre = centre / scale;
            const int lo = static_cast<int>(std::floor((centre - radius) / scale + 0.5));
            const int hi = static_cast<int>(std::floor((centre + radius) / scale - 0.5));
            for (int n = lo; n <= hi; ++n) raw[i].emplace_back(n, triangle(in_centre - (static_cast<float>(n) + 0.5f)));
        }
    } else {
        // Reducing: every input pixel spreads over the outputs within the support widened by 1/scale.
        const int margin = static_cast<int>(std::ceil(1.0f * 2 / scale)) / 2;
        const float radius = 1.0f / scale;
        for (int n = -margin; n < in_size + margin; ++n) {
            const float centre = static_cast<float>(n) + 0.5f;
            const float out_centre = centre * scale;
            const int lo = static_cast<int>(std::floor((centre - radius) * scale + 0.5));
            const int hi = static_cast<int>(std::floor((centre + radius) * scale - 0.5));
            for (int i = std::max(lo, 0); i <= std::min(hi, out_size - 1); ++i)
                raw[i].emplace_back(n, triangle(static_cast<float>(i) + 0.5f - out_centre) * scale);
        }
    }
    std::vector<Window> windows(out);
    for (int i = 0; i < out_size; ++i) {
        float total = 0;
        int lo = in_size - 1, hi = 0;
        for (auto [n, w] : raw[i]) {
            total += w;
            if (w == 0.0f) continue;
            lo = std::min(lo, std::clamp(n, 0, in_size - 1));
            hi = std::max(hi, std::clamp(n, 0, in_size - 1));
        }
        if (total <= 0 || lo > hi) {
            windows[i] = {std::clamp(i, 0, in_size - 1), {1.0f}};  // unreachable for the triangle; stay defined
            continue;
        }
        const float norm = 1 / total;
        windows[i] = {lo, std::vector<float>(static_cast<std::size_t>(hi - lo + 1), 0.0f)};
        for (auto [n, w] : raw[i])
            if (w != 0.0f) windows[i].weights[std::clamp(n, 0, in_size - 1) - lo] += w * norm;
    }
    return windows;
}

Taps make_taps(std::uint32_t in, std::uint32_t out) {
    const auto windows = float_weights(in, out);
    Taps taps;
    for (const auto& window : windows) taps.count = std::max(taps.count, static_cast<int>(window.weights.size()));
    taps.used = taps.count;
    taps.count += taps.count % 2;
    taps.first.resize(out);
    taps.weights.assign(static_cast<std::size_t>(out) * taps.count, 0);
    for (std::uint32_t i = 0; i < out; ++i) {
        const auto& window = windows[i];
        taps.first[i] = window.first;
        std::int16_t* w = &taps.weights[static_cast<std::size_t>(i) * taps.count];
        int sum = 0;
        std::size_t largest = 0;
        for (std::size_t k = 0; k < window.weights.size(); ++k) {
            w[k] = static_cast<std::int16_t>(std::lround(window.weights[k] * (1 << weight_bits)));
            sum += w[k];
            if (w[k] > w[largest]) largest = k;
        }
        // Rounding each weight can leave the sum a little off one; the largest weight absorbs it.
        w[largest] = static_cast<std::int16_t>(w[largest] + ((1 << weight_bits) - sum));
    }
    return taps;
}

// ---- portable passes --------------------------------------------------------------------------

void vertical_portable(const std::uint8_t* const* rows, const std::int16_t* w, int count, std::size_t n,
                       std::int16_t* mid) {
    for (std::size_t x = 0; x < n; ++x) {
        std::int32_t acc = 0;
        for (int k = 0; k < count; ++k) acc += w[k] * rows[k][x];
        mid[x] = static_cast<std::int16_t>((acc + (1 << (vertical_shift - 1))) >> vertical_shift);
    }
}

void horizontal_portable(const std::int16_t* mid, int channels, const Taps& taps, std::uint32_t width,
                         std::uint8_t* out, int out_channels) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::int16_t* w = &taps.weights[static_cast<std::size_t>(x) * taps.count];
        const std::int16_t* p = mid + static_cast<std::size_t>(taps.first[x]) * channels;
        for (int c = 0; c < out_channels; ++c) {
            std::int32_t acc = 0;
            for (int k = 0; k < taps.count; ++k) acc += w[k] * p[k * channels + c];
            out[c] = static_cast<std::uint8_t>(
                std::clamp((acc + (1 << (horizontal_shift - 1))) >> horizontal_shift, 0, 255));
        }
        out += out_channels;
    }
}

// ---- AVX2 passes (same integer arithmetic, so the same bytes) ---------------------------------

__attribute__((target("avx2"))) void vertical_avx2(const std::uint8_t* const* rows, const std::int16_t* w, int count,
                                                   std::size_t n, std::int16_t* mid) {
    const __m256i round = _mm256_set1_epi32(1 << (vertical_shift - 1));
    std::size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        __m256i lo = round, hi = round;
        int k = 0;
        for (; k + 2 <= count; k += 2) {
            const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x)));
            const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x)));
            const __m256i wp = _mm256_set1_epi32(static_cast<std::uint16_t>(w[k]) | (std::int32_t{w[k + 1]} << 16));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wp));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wp));
        }
        if (k < count) {  // an odd tap out: paired with zeros
            const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x)));
            const __m256i wp = _mm256_set1_epi32(static_cast<std::uint16_t>(w[k]));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, _mm256_setzero_si256()), wp));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, _mm256_setzero_si256()), wp));
        }
        // unpacklo/hi work per 128-bit lane, and so does packs: the two undo each other's order.
        const __m256i packed =
            _mm256_packs_epi32(_mm256_srai_epi32(lo, vertical_shift), _mm256_srai_epi32(hi, vertical_shift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + x), packed);
    }
    for (; x < n; ++x) {
        std::int32_t acc = 0;
        for (int k = 0; k < count; ++k) acc += w[k] * rows[k][x];
        mid[x] = static_cast<std::int16_t>((acc + (1 << (vertical_shift - 1))) >> vertical_shift);
    }
}

// The horizontal weights of outputs x and x + 1 side by side, one 256-bit vector per tap pair, each
// pair of 16-bit weights repeated for the four channel slots of its 128-bit half.
std::vector<std::int32_t> paired_weights(const Taps& taps) {
    const std::size_t outputs = taps.first.size(), pairs = static_cast<std::size_t>(taps.count) / 2;
    std::vector<std::int32_t> table((outputs + 1) / 2 * pairs * 8, 0);
    for (std::size_t x = 0; x < outputs; ++x)
        for (std::size_t p = 0; p < pairs; ++p) {
            const std::int16_t* w = &taps.weights[x * taps.count + 2 * p];
            const std::int32_t pair = static_cast<std::uint16_t>(w[0]) | (std::int32_t{w[1]} << 16);
            std::int32_t* slot = &table[((x / 2) * pairs + p) * 8 + (x % 2) * 4];
            std::fill(slot, slot + 4, pair);
        }
    return table;
}

template <int OutChannels>
__attribute__((target("avx2"))) void horizontal_avx2(const std::int16_t* mid, int channels, const Taps& taps,
                                                     const std::int32_t* table, std::uint32_t width,
                                                     std::uint8_t* out) {
    // Two neighbouring 16-bit pixels rearranged to channel pairs (p0.c, p1.c) for madd.
    const __m128i mask4 = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m128i mask3 = _mm_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
    const __m256i mask = _mm256_broadcastsi128_si256(channels == 4 ? mask4 : mask3);
    const __m256i round = _mm256_set1_epi32(1 << (horizontal_shift - 1));
    const int pairs = taps.count / 2;
    const std::int32_t* first = taps.first.data();
    std::uint32_t x = 0;
    for (; x + 2 <= width; x += 2) {
        const std::int16_t* pa = mid + static_cast<std::size_t>(first[x]) * channels;
        const std::int16_t* pb = mid + static_cast<std::size_t>(first[x + 1]) * channels;
        const __m256i* wp = reinterpret_cast<const __m256i*>(table + static_cast<std::size_t>(x / 2) * pairs * 8);
        __m256i acc = round;
        for (int p = 0; p < pairs; ++p) {
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 2 * p * channels))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 2 * p * channels)), 1);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(v, mask), _mm256_loadu_si256(wp + p)));
        }
        acc = _mm256_srai_epi32(acc, horizontal_shift);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(acc, acc), acc);
        const std::uint32_t a = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 0));
        const std::uint32_t b = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 4));
        std::memcpy(out, &a, OutChannels);
        std::memcpy(out + OutChannels, &b, OutChannels);
        out += 2 * OutChannels;
    }
    if (x < width) {
        Taps last{taps.count,
                  taps.used,
                  {first[x]},
                  {taps.weights.begin() + static_cast<std::ptrdiff_t>(x) * taps.count,
                   taps.weights.begin() + static_cast<std::ptrdiff_t>(x + 1) * taps.count}};
        horizontal_portable(mid, channels, last, 1, out, OutChannels);
    }
}

bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

struct Plan {
    const PixelView& src;
    std::uint8_t* out;
    std::uint32_t to_width;
    int out_channels;
    Taps columns, rows;
    bool fast;
    std::vector<std::int32_t> column_table;  // paired_weights(columns), for the fast pass
};

// Output rows [first, last).
void run_rows(const Plan& plan, std::uint32_t first, std::uint32_t last) {
    const PixelView& src = plan.src;
    const std::size_t row_values = static_cast<std::size_t>(src.width) * src.channels;
    // Room past the row for the zero-weight taps and the 16-byte loads of the last pixels.
    std::vector<std::int16_t> mid(row_values + static_cast<std::size_t>(plan.columns.count + 4) * src.channels, 0);
    std::vector<const std::uint8_t*> lines(plan.rows.count);
    const std::size_t out_stride = static_cast<std::size_t>(plan.to_width) * plan.out_channels;
    for (std::uint32_t y = first; y < last; ++y) {
        for (int k = 0; k < plan.rows.count; ++k) {
            const auto row = std::min<std::int64_t>(plan.rows.first[y] + k, src.height - 1);
            lines[k] = src.data + static_cast<std::size_t>(row) * src.stride;
        }
        const std::int16_t* w = &plan.rows.weights[static_cast<std::size_t>(y) * plan.rows.count];
        std::uint8_t* out = plan.out + static_cast<std::size_t>(y) * out_stride;
        if (plan.fast) {
            vertical_avx2(lines.data(), w, plan.rows.used, row_values, mid.data());
            if (plan.out_channels == 3)
                horizontal_avx2<3>(mid.data(), src.channels, plan.columns, plan.column_table.data(), plan.to_width,
                                   out);
            else
                horizontal_avx2<4>(mid.data(), src.channels, plan.columns, plan.column_table.data(), plan.to_width,
                                   out);
        } else {
            vertical_portable(lines.data(), w, plan.rows.used, row_values, mid.data());
            horizontal_portable(mid.data(), src.channels, plan.columns, plan.to_width, out, plan.out_channels);
        }
    }
}

}  // namespace

bool resize_has_fast_code() {
    return cpu_has_avx2();
}

bool resize_triangle(const PixelView& src, std::uint8_t* out, std::uint32_t to_width, std::uint32_t to_height,
                     int out_channels, unsigned max_threads, ResizeCode code) {
    if (src.data == nullptr || out == nullptr || src.width == 0 || src.height == 0 || to_width == 0 || to_height == 0 ||
        (src.channels != 3 && src.channels != 4) || (out_channels != 3 && out_channels != 4) ||
        out_channels > src.channels || src.stride < static_cast<std::size_t>(src.width) * src.channels)
        return false;
    Plan plan{src,
              out,
              to_width,
              out_channels,
              make_taps(src.width, to_width),
              make_taps(src.height, to_height),
              code == ResizeCode::best && cpu_has_avx2(),
              {}};
    if (plan.fast) plan.column_table = paired_weights(plan.columns);

    const unsigned bands = threads::band_count(to_height, max_threads, threads::min_rows_per_band);
    threads::run_bands(bands, [&](unsigned band) {
        auto [first, last] = threads::band_rows(to_height, band, bands);
        run_rows(plan, first, last);
    });
    return true;
}

namespace {

Sentence<PixelBuffer> resize_packed(std::span<const std::uint8_t> pixels, ImageSize from, int channels, ImageSize to,
                                    int out_channels, unsigned max_threads) {
    if (!packed_pixels(pixels, from, channels) || to.width == 0 || to.height == 0) return refuse("图像尺寸无效");
    PixelBuffer out{to, out_channels, std::vector<std::uint8_t>(packed_bytes(to, out_channels))};
    const PixelView view{pixels.data(), from.width, from.height,
                         static_cast<std::size_t>(from.width) * static_cast<std::size_t>(channels), channels};
    if (!resize_triangle(view, out.bytes.data(), to.width, to.height, out_channels, max_threads))
        return refuse("无法缩放截图");
    return out;
}

}  // namespace

Sentence<PixelBuffer> resize_pixels(std::span<const std::uint8_t> pixels, ImageSize from, int channels, ImageSize to,
                                    unsigned max_threads) {
    return resize_packed(pixels, from, channels, to, channels, max_threads);
}

Sentence<PixelBuffer> resize_rgba_to_rgb(std::span<const std::uint8_t> rgba, ImageSize from, ImageSize to,
                                         unsigned max_threads) {
    return resize_packed(rgba, from, 4, to, 3, max_threads);
}

}  // namespace velto::imaging
