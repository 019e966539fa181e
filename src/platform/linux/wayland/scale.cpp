#include "platform/linux/wayland/scale.hpp"

#include <algorithm>
#include <vector>

namespace velto::platform::wayland {

namespace {

// For one axis: the source pixels each target pixel covers and the share of each.
struct Span {
    std::uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans(std::uint32_t from, std::uint32_t to) {
    std::vector<Span> out(to);
    const double ratio = static_cast<double>(from) / to;
    for (std::uint32_t i = 0; i < to; ++i) {
        double begin = i * ratio, end = (i + 1) * ratio;
        auto first = static_cast<std::uint32_t>(begin);
        auto last = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(end - 1e-9, begin)), from - 1);
        out[i].first = first;
        for (std::uint32_t s = first; s <= last; ++s) {
            double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
            out[i].weights.push_back(static_cast<float>(std::max(covered, 0.0) / ratio));
        }
    }
    return out;
}

}  // namespace

imaging::RgbaImage scale_to(const imaging::RgbaImage& image, std::uint32_t width, std::uint32_t height) {
    imaging::RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
    auto columns = spans(image.width, width);
    auto rows = spans(image.height, height);
    std::uint8_t* dst = out.rgba.data();
    for (const auto& row : rows)
        for (const auto& column : columns) {
            float sum[4] = {0, 0, 0, 0};
            for (std::size_t r = 0; r < row.weights.size(); ++r) {
                const std::uint8_t* src =
                    image.rgba.data() + ((std::size_t{row.first} + r) * image.width + column.first) * 4;
                for (std::size_t c = 0; c < column.weights.size(); ++c, src += 4) {
                    float w = row.weights[r] * column.weights[c];
                    for (int k = 0; k < 4; ++k) sum[k] += w * src[k];
                }
            }
            for (int k = 0; k < 4; ++k, ++dst)
                *dst = static_cast<std::uint8_t>(std::clamp(sum[k] + 0.5f, 0.0f, 255.0f));
        }
    return out;
}

}  // namespace velto::platform::wayland
