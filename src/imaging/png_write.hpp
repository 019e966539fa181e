#pragma once
// The deflate compressor behind encode_png, made for screen pixels: it looks first for a repeat of the
// pixel to the left and of the row above (flat areas, runs, vertical edges), then for any recent
// repeat through a small hash table, and codes each block with its own Huffman codes or stores it,
// whichever is smaller. Bands of rows compressed apart join into one stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velto::imaging {

struct DeflateBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

class RowDeflater {
public:
    // pixel_bytes and row_bytes are the distances to the pixel on the left and to the one above (0 or
    // more than deflate reaches: not looked at).
    RowDeflater(std::size_t pixel_bytes, std::size_t row_bytes);
    RowDeflater(const RowDeflater&) = delete;
    RowDeflater& operator=(const RowDeflater&) = delete;

    // Makes room for the output of `input` bytes at once, as an output that grows is copied each time.
    void expect(std::size_t input);
    // Room for the next `length` input bytes, valid until add(). Only the last 32 KiB of input (all
    // that deflate refers back to) and these bytes are kept, however long the band.
    std::uint8_t* room(std::size_t length);
    // Compresses the `length` bytes just written to room(). Busy bytes (a filtered photo) seldom repeat:
    // only runs of the byte pixel_bytes back are looked for, the rest is sent as literals, in blocks
    // of their own so that their codes do not mix with those of flat areas and text.
    void add(std::size_t length, bool busy = false);
    // Ends the band and returns its raw deflate bytes. The last band of a stream ends with the final
    // block; any other ends byte-aligned after an empty stored block, so that the next band's bytes can
    // simply follow.
    DeflateBytes finish(bool last);

private:
    void add_busy(std::size_t length);
    void flush_block(bool last);
    // A full symbol buffer, with `p` where the input stands, becomes a block; `count` starts again.
    void flush_when_full(std::size_t& count, const std::uint8_t* p, const std::uint8_t* window);
    void reserve_output(std::size_t more);

    std::size_t pixel_bytes_;
    std::size_t row_bytes_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t window_capacity_ = 0;
    std::size_t window_fill_ = 0;
    std::uint64_t window_start_ = 0;  // input offset of window_[0]
    std::uint64_t at_ = 0;            // input offset of the next byte to look at
    std::uint64_t block_start_ = 0;   // input offset of the first byte of the block being gathered
    std::unique_ptr<std::uint32_t[]> symbols_;
    std::size_t symbol_count_ = 0;
    std::size_t misses_ = 0;                  // bytes since the last repeat found
    bool busy_ = false;                       // what the block being gathered holds
    std::unique_ptr<std::uint32_t[]> heads_;  // hash of four bytes -> input offset + 1, modulo 2^32
    std::uint32_t litlen_freq_[286] = {};
    std::uint32_t dist_freq_[30] = {};
    DeflateBytes out_;
    std::size_t out_capacity_ = 0;
    std::uint64_t bits_ = 0;
    unsigned bit_count_ = 0;
};

// Which pieces deflate_rows gives as busy bytes.
enum class BusyPieces { none, all, every_other };

// Raw deflate of `data` as one final band (what the tests and the fuzzer compress).
std::vector<std::uint8_t> deflate_rows(std::span<const std::uint8_t> data, std::size_t pixel_bytes,
                                       std::size_t row_bytes, BusyPieces busy = BusyPieces::none);

}  // namespace velto::imaging
