#pragma once
// The deflate compressor behind encode_png, made for screen pixels: it looks first for a repeat of the
// pixel to the left and of the row above (flat areas, runs, vertical edges), then for any recent
// repeat through a small hash table, and codes each block with its own Huffman codes or stores it,
// whichever is smaller. Bands of rows compressed apart join into one stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace velto::imaging {

// Bytes that are not zeroed when the vector grows: the compressor writes every byte it keeps.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using DeflateBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

class RowDeflater {
public:
    // `data` is the whole band; back-references never reach before it. pixel_bytes and row_bytes are
    // the distances to the pixel on the left and to the one above (0: none).
    RowDeflater(const std::uint8_t* data, std::size_t pixel_bytes, std::size_t row_bytes);
    RowDeflater(const RowDeflater&) = delete;
    RowDeflater& operator=(const RowDeflater&) = delete;

    // Compresses the data up to byte `end`, which must be ready; later calls continue from there.
    void add(std::size_t end);
    // Ends the band and returns its raw deflate bytes. The last band of a stream ends with the final
    // block; any other ends byte-aligned after an empty stored block, so that the next band's bytes can
    // simply follow.
    DeflateBytes finish(bool last);

private:
    void flush_block(bool last);

    const std::uint8_t* data_;
    std::size_t pixel_bytes_;
    std::size_t row_bytes_;
    std::size_t at_ = 0;           // next byte to look at
    std::size_t block_start_ = 0;  // first byte of the block being gathered
    std::vector<std::uint32_t> symbols_;
    std::vector<std::uint32_t> heads_;  // hash of four bytes -> position + 1 (0: none)
    std::uint32_t litlen_freq_[286] = {};
    std::uint32_t dist_freq_[30] = {};
    DeflateBytes out_;
    std::uint64_t bits_ = 0;
    unsigned bit_count_ = 0;
};

// Raw deflate of `data` as one final band (what a single-threaded caller and the tests use).
std::vector<std::uint8_t> deflate_rows(std::span<const std::uint8_t> data, std::size_t pixel_bytes,
                                       std::size_t row_bytes);

}  // namespace velto::imaging
