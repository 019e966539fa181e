#include "image_probe.hpp"

#include <openssl/evp.h>
#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace velto::testing {

std::vector<std::uint8_t> base64_decode(const std::string& text) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    std::size_t pad = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++pad;
    out.resize(out.size() - std::min(pad, out.size()));  // the padding decodes as zero bytes
    return out;
}

JpegPixels decode_jpeg(const std::vector<std::uint8_t>& jpeg) {
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    JpegPixels out;
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &out.width, &out.height, &subsampling,
                            &colourspace) != 0)
        return {};
    out.rgb.resize(std::size_t(out.width) * out.height * 3);
    if (tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0) !=
        0)
        return {};
    return out;
}

}  // namespace velto::testing
