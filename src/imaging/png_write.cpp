#include "imaging/png_write.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "base/threads.hpp"
#include "imaging/image.hpp"

namespace velto::imaging {

namespace {

constexpr std::size_t max_match = 258;
constexpr std::size_t max_distance = 32768;
constexpr unsigned hash_bits = 15;
// Symbols per block: small enough that a block's codes follow the picture (text, then a photo), large
// enough that the code tables cost little.
constexpr std::size_t block_symbols = 1u << 15;
constexpr std::size_t max_stored = 65535;
// After this many bytes in a row without a repeat, literal_skip bytes at a time are sent without looking.
constexpr std::size_t literal_streak = 64;
constexpr std::size_t literal_skip = 4;
// In busy bytes a run shorter than this costs about what its literals do, and breaks up their codes.
constexpr std::size_t min_busy_run = 8;
constexpr std::size_t min_split_symbols = 4096;
// Input kept at a time: the 32 KiB deflate refers back to and the rows after it.
constexpr std::size_t window_bytes = std::size_t{1} << 19;
constexpr unsigned max_code_length = 15;
constexpr unsigned max_codelen_length = 7;

constexpr std::uint32_t match_flag = 0x80000000u;

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// How many bytes from a equal those from b, up to max.
[[gnu::always_inline]] inline std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t max) {
    std::size_t n = 0;
    while (n + 8 <= max) {
        const std::uint64_t diff = load64(a + n) ^ load64(b + n);
        if (diff != 0) return n + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

// The length and distance codes of RFC 1951, 3.2.5.
struct Tables {
    std::array<std::uint8_t, 256> length_code{};  // by length - 3: code - 257
    std::array<std::uint8_t, 512> dist_code{};    // by distance - 1 below 256, then 256 + (distance - 1) >> 7
    static constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr std::array<std::uint16_t, 30> dist_base = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr std::array<std::uint8_t, 30> dist_extra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    constexpr Tables() {
        for (unsigned code = 0; code < 29; ++code) {
            const unsigned last = code == 28 ? 258 : length_base[code + 1] - 1u;
            for (unsigned len = length_base[code]; len <= last; ++len)
                length_code[len - 3] = static_cast<std::uint8_t>(code);
        }
        for (unsigned code = 0; code < 30; ++code)
            for (unsigned d = dist_base[code]; d < dist_base[code] + (1u << dist_extra[code]); ++d) {
                if (d <= 256)
                    dist_code[d - 1] = static_cast<std::uint8_t>(code);
                else
                    dist_code[256 + ((d - 1) >> 7)] = static_cast<std::uint8_t>(code);
            }
    }
    unsigned distance(std::size_t d) const { return d <= 256 ? dist_code[d - 1] : dist_code[256 + ((d - 1) >> 7)]; }
};
constexpr Tables tables;

// Huffman code lengths for the frequencies, none longer than max_length, every code complete (a
// decoder such as zlib refuses an incomplete one). At least two symbols get a code, used or not.
void code_lengths(const std::uint32_t* freq, unsigned count, unsigned max_length, std::uint8_t* lengths) {
    struct Entry {
        std::uint32_t key;  // frequency, then parent index, then depth
        std::uint16_t symbol;
    };
    std::array<Entry, 288> used;
    unsigned n = 0;
    for (unsigned s = 0; s < count; ++s) {
        lengths[s] = 0;
        if (freq[s] != 0) used[n++] = {freq[s], static_cast<std::uint16_t>(s)};
    }
    for (unsigned s = 0; n < 2; ++s)
        if (freq[s] == 0) used[n++] = {1, static_cast<std::uint16_t>(s)};
    std::sort(used.begin(), used.begin() + n, [](const Entry& a, const Entry& b) { return a.key < b.key; });

    // Minimum-redundancy lengths in place over the sorted weights (Moffat and Katajainen): first the
    // internal nodes' weights and parents, then their depths, then the leaves' depths.
    used[0].key += used[1].key;
    unsigned root = 0, leaf = 2;
    for (unsigned next = 1; next + 1 < n; ++next) {
        if (leaf >= n || used[root].key < used[leaf].key) {
            used[next].key = used[root].key;
            used[root++].key = next;
        } else {
            used[next].key = used[leaf++].key;
        }
        if (leaf >= n || (root < next && used[root].key < used[leaf].key)) {
            used[next].key += used[root].key;
            used[root++].key = next;
        } else {
            used[next].key += used[leaf++].key;
        }
    }
    used[n - 2].key = 0;
    for (int next = static_cast<int>(n) - 3; next >= 0; --next) used[next].key = used[used[next].key].key + 1;
    std::array<unsigned, 64> per_length{};
    {
        // Nodes available at each depth: internal ones go one level down, the rest are leaves here.
        int avail = 1, used_nodes = 0, depth = 0, r = static_cast<int>(n) - 2;
        while (avail > 0) {
            while (r >= 0 && static_cast<int>(used[r].key) == depth) {
                ++used_nodes;
                --r;
            }
            while (avail > used_nodes) {
                ++per_length[std::min(depth, 63)];
                --avail;
            }
            avail = 2 * used_nodes;
            ++depth;
            used_nodes = 0;
        }
    }

    // Fold lengths beyond the limit into it, then lengthen shorter codes until the code is complete
    // again (Kraft sum exactly one).
    for (unsigned len = max_length + 1; len < per_length.size(); ++len) {
        per_length[max_length] += per_length[len];
        per_length[len] = 0;
    }
    std::uint32_t kraft = 0;
    for (unsigned len = 1; len <= max_length; ++len) kraft += per_length[len] << (max_length - len);
    while (kraft > (1u << max_length)) {
        --per_length[max_length];
        for (unsigned len = max_length - 1; len > 0; --len)
            if (per_length[len] != 0) {
                --per_length[len];
                per_length[len + 1] += 2;
                break;
            }
        --kraft;
    }
    // The rarest symbols get the longest codes.
    unsigned k = 0;
    for (unsigned len = max_length; len >= 1; --len)
        for (unsigned i = 0; i < per_length[len]; ++i) lengths[used[k++].symbol] = static_cast<std::uint8_t>(len);
}

// Canonical codes for the lengths, bit-reversed as deflate sends them.
void canonical_codes(const std::uint8_t* lengths, unsigned count, std::uint16_t* codes) {
    std::array<std::uint16_t, 16> per_length{}, next{};
    for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    std::uint16_t code = 0;
    for (unsigned len = 1; len < 16; ++len) {
        code = static_cast<std::uint16_t>((code + per_length[len - 1]) << 1);
        next[len] = code;
    }
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        std::uint32_t c = next[len]++;
        std::uint32_t reversed = 0;
        for (unsigned i = 0; i < len; ++i, c >>= 1) reversed = (reversed << 1) | (c & 1);
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}

constexpr std::array<std::uint8_t, 19> codelen_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace

RowDeflater::RowDeflater(std::size_t pixel_bytes, std::size_t row_bytes)
    : pixel_bytes_(pixel_bytes <= max_distance ? pixel_bytes : 0),
      row_bytes_(row_bytes <= max_distance ? row_bytes : 0),
      symbols_(std::make_unique_for_overwrite<std::uint32_t[]>(block_symbols)),
      heads_(std::make_unique<std::uint32_t[]>(std::size_t{1} << hash_bits)) {}

std::uint8_t* RowDeflater::room(std::size_t length) {
    if (window_fill_ + length > window_capacity_) {
        // Slide: keep the last 32 KiB. The block gathered so far is written first, as a stored block
        // needs its bytes.
        if (at_ > block_start_) flush_block(false);
        const std::size_t keep = std::min<std::size_t>(window_fill_, max_distance);
        const std::uint8_t* kept = window_.get() + window_fill_ - keep;
        if (keep + length > window_capacity_) {
            const std::size_t capacity = std::max<std::size_t>(window_bytes, max_distance + 2 * length);
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            if (keep != 0) std::memcpy(bigger.get(), kept, keep);
            window_ = std::move(bigger);
            window_capacity_ = capacity;
        } else {
            std::memmove(window_.get(), kept, keep);
        }
        window_start_ += window_fill_ - keep;
        window_fill_ = keep;
    }
    return window_.get() + window_fill_;
}

void RowDeflater::add(std::size_t length, bool busy) {
    // A block of a few symbols costs its code tables; below this a change of kind shares the block.
    if (busy != busy_ && symbol_count_ >= min_split_symbols) flush_block(false);
    busy_ = busy;
    if (busy) return add_busy(length);
    std::uint8_t* const window = window_.get();
    const std::uint8_t* p = window + window_fill_;
    const std::uint8_t* const end = p + length;
    window_fill_ += length;
    std::uint32_t* const heads = heads_.get();
    std::uint32_t* const symbols = symbols_.get();
    std::size_t count = symbol_count_;
    const std::size_t left = pixel_bytes_, up = row_bytes_;
    std::size_t misses = misses_;
    // Positions in the hash table are input offsets + 1, modulo 2^32: a stale or wrapped entry can only
    // point at bytes still in the window, and every match is checked byte by byte.
    const std::uint32_t offset_one =
        static_cast<std::uint32_t>(window_start_ - reinterpret_cast<std::uintptr_t>(window)) + 1;
    while (p < end) {
        const std::size_t room = std::min<std::size_t>(max_match, static_cast<std::size_t>(end - p));
        const std::size_t behind = static_cast<std::size_t>(p - window);  // bytes before p in the window
        std::size_t best = 0, distance = 0;
        if (room >= 3) {
            // The pixel on the left, then the row above: runs and flat areas end here at once.
            if (left != 0 && behind >= left) {
                best = common_length(p, p - left, room);
                distance = left;
            }
            if (best < room && up != 0 && behind >= up) {
                const std::size_t len = common_length(p, p - up, room);
                if (len > best) best = len, distance = up;
            }
            if (best < 3) best = 0;
            // Any recent repeat of these four bytes (a glyph, a word, an icon seen before).
            if (best < 16 && room >= 4) {
                const std::uint32_t h = (load32(p) * 0x9E3779B1u) >> (32 - hash_bits);
                const std::uint32_t here = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)) + offset_one;
                const std::size_t d = here - heads[h];
                heads[h] = here;
                if (d - 1 < max_distance && d <= behind) {
                    const std::size_t len = common_length(p, p - d, room);
                    if (len >= 4 && len > best) best = len, distance = d;
                }
            }
        }
        if (best != 0) {
            symbols[count++] =
                match_flag | static_cast<std::uint32_t>((best - 3) << 16) | static_cast<std::uint32_t>(distance - 1);
            ++litlen_freq_[257 + tables.length_code[best - 3]];
            ++dist_freq_[tables.distance(distance)];
            p += best;
            misses = 0;
        } else if (++misses < literal_streak || end - p < 8) {
            symbols[count++] = *p;
            ++litlen_freq_[*p];
            ++p;
        } else {
            // A long run without repeats (a photo, noise): look only at every few bytes, as a repeat
            // here is unlikely and finding it costs more than it saves.
            const std::size_t n = std::min<std::size_t>(literal_skip, block_symbols - count);
            for (std::size_t i = 0; i < n; ++i) {
                symbols[count++] = p[i];
                ++litlen_freq_[p[i]];
            }
            p += n;
        }
        flush_when_full(count, p, window);
    }
    symbol_count_ = count;
    misses_ = misses;
    at_ = window_start_ + static_cast<std::size_t>(p - window);
}

void RowDeflater::add_busy(std::size_t length) {
    std::uint8_t* const window = window_.get();
    const std::uint8_t* p = window + window_fill_;
    const std::uint8_t* const end = p + length;
    window_fill_ += length;
    std::uint32_t* const symbols = symbols_.get();
    std::size_t count = symbol_count_;
    const std::size_t left = pixel_bytes_;
    while (p < end) {
        const std::size_t room = std::min<std::size_t>(max_match, static_cast<std::size_t>(end - p));
        const std::size_t behind = static_cast<std::size_t>(p - window);
        std::size_t run = 0;
        if (left != 0 && behind >= left && room >= min_busy_run && load32(p) == load32(p - left))
            run = common_length(p, p - left, room);
        if (run >= min_busy_run) {
            symbols[count++] =
                match_flag | static_cast<std::uint32_t>((run - 3) << 16) | static_cast<std::uint32_t>(left - 1);
            ++litlen_freq_[257 + tables.length_code[run - 3]];
            ++dist_freq_[tables.distance(left)];
            p += run;
        } else {
            symbols[count++] = *p;
            ++litlen_freq_[*p];
            ++p;
        }
        flush_when_full(count, p, window);
    }
    symbol_count_ = count;
    misses_ = 0;
    at_ = window_start_ + static_cast<std::size_t>(p - window);
}

void RowDeflater::expect(std::size_t input) {
    // Stored, which no block exceeds, plus a header for every block.
    reserve_output(input + 5 * (input / max_stored + 2) + 16 * (input / block_symbols + 2));
}

void RowDeflater::reserve_output(std::size_t more) {
    if (out_.size + more <= out_capacity_) return;
    const std::size_t capacity = std::max(out_.size + more, 2 * out_capacity_);
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (out_.size != 0) std::memcpy(bigger.get(), out_.data.get(), out_.size);
    out_.data = std::move(bigger);
    out_capacity_ = capacity;
}

namespace {

// Bits on their way out, held by value so that they stay in registers while a block is written (the
// byte stores could otherwise alias them); save() hands them back to the deflater.
struct BitSink {
    std::uint8_t* out;
    std::size_t size;
    std::uint64_t bits;
    unsigned count;
    void save(std::size_t& out_size, std::uint64_t& out_bits, unsigned& out_count) const {
        out_size = size;
        out_bits = bits;
        out_count = count;
    }
    // Up to 32 bits at a time.
    void put(std::uint32_t value, unsigned n) {
        bits |= std::uint64_t{value} << count;
        count += n;
        if (count >= 32) {
            const std::uint32_t word = static_cast<std::uint32_t>(bits);
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                           static_cast<std::uint8_t>(word >> 16),
                                           static_cast<std::uint8_t>(word >> 24)};
            std::memcpy(out + size, bytes, 4);
            size += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    // Pads with zero bits to a byte boundary and writes the whole bytes held.
    void align() {
        while (count > 0) {
            out[size++] = static_cast<std::uint8_t>(bits);
            bits >>= 8;
            count = count >= 8 ? count - 8 : 0;
        }
        bits = 0;
    }
    void bytes(const void* data, std::size_t n) {
        if (n == 0) return;  // an empty band has no window to copy from
        std::memcpy(out + size, data, n);
        size += n;
    }
};

}  // namespace

void RowDeflater::flush_when_full(std::size_t& count, const std::uint8_t* p, const std::uint8_t* window) {
    if (count != block_symbols) return;
    symbol_count_ = count;
    at_ = window_start_ + static_cast<std::size_t>(p - window);
    flush_block(false);
    count = 0;
}

void RowDeflater::flush_block(bool last) {
    const std::size_t input = static_cast<std::size_t>(at_ - block_start_);
    // Room for the block stored, which it never exceeds, and the bits held from the block before.
    reserve_output(input + 5 * (input / max_stored + 2) + 16);
    BitSink sink{out_.data.get(), out_.size, bits_, bit_count_};

    litlen_freq_[256] = 1;
    std::uint8_t litlen_len[286], dist_len[30];
    code_lengths(litlen_freq_, 286, max_code_length, litlen_len);
    code_lengths(dist_freq_, 30, max_code_length, dist_len);
    unsigned hlit = 286, hdist = 30;
    while (hlit > 257 && litlen_len[hlit - 1] == 0) --hlit;
    while (hdist > 1 && dist_len[hdist - 1] == 0) --hdist;

    // The code lengths of both codes, run-length coded: 16 repeats the previous length 3-6 times, 17
    // and 18 give 3-10 and 11-138 zeros.
    std::uint8_t all[286 + 30];
    std::memcpy(all, litlen_len, hlit);
    std::memcpy(all + hlit, dist_len, hdist);
    const unsigned total = hlit + hdist;
    std::uint16_t runs[286 + 30];  // symbol | extra bits << 5
    unsigned run_count = 0;
    std::uint32_t codelen_freq[19] = {};
    for (unsigned i = 0; i < total;) {
        const std::uint8_t len = all[i];
        unsigned repeat = 1;
        while (i + repeat < total && all[i + repeat] == len) ++repeat;
        i += repeat;
        if (len == 0) {
            while (repeat >= 11) {
                const unsigned r = std::min(repeat, 138u);
                runs[run_count++] = static_cast<std::uint16_t>(18 | (r - 11) << 5);
                ++codelen_freq[18];
                repeat -= r;
            }
            if (repeat >= 3) {
                runs[run_count++] = static_cast<std::uint16_t>(17 | (repeat - 3) << 5);
                ++codelen_freq[17];
                repeat = 0;
            }
        } else {
            runs[run_count++] = len;
            ++codelen_freq[len];
            --repeat;
            while (repeat >= 3) {
                const unsigned r = std::min(repeat, 6u);
                runs[run_count++] = static_cast<std::uint16_t>(16 | (r - 3) << 5);
                ++codelen_freq[16];
                repeat -= r;
            }
        }
        for (; repeat > 0; --repeat) {
            runs[run_count++] = len;
            ++codelen_freq[len];
        }
    }
    std::uint8_t codelen_len[19];
    code_lengths(codelen_freq, 19, max_codelen_length, codelen_len);
    unsigned hclen = 19;
    while (hclen > 4 && codelen_len[codelen_order[hclen - 1]] == 0) --hclen;

    // Exact sizes in bits, to pick the smaller of the coded and the stored block.
    std::uint64_t coded = 3 + 5 + 5 + 4 + 3 * hclen;
    for (unsigned s = 0; s < 19; ++s) coded += std::uint64_t{codelen_freq[s]} * codelen_len[s];
    coded += 2 * codelen_freq[16] + 3 * codelen_freq[17] + 7 * codelen_freq[18];
    for (unsigned s = 0; s < 286; ++s) coded += std::uint64_t{litlen_freq_[s]} * litlen_len[s];
    for (unsigned c = 0; c < 29; ++c) coded += std::uint64_t{litlen_freq_[257 + c]} * Tables::length_extra[c];
    for (unsigned c = 0; c < 30; ++c) coded += std::uint64_t{dist_freq_[c]} * (dist_len[c] + Tables::dist_extra[c]);
    const std::uint64_t stored = 8 * (input + 5 * std::max<std::size_t>(1, (input + max_stored - 1) / max_stored)) + 7;

    if (stored <= coded) {
        const std::uint8_t* p = window_.get() + (block_start_ - window_start_);
        std::size_t remaining = input;
        do {
            const std::size_t n = std::min(remaining, max_stored);
            remaining -= n;
            sink.put(last && remaining == 0 ? 1 : 0, 3);
            sink.align();
            const std::uint8_t header[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                            static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)};
            sink.bytes(header, 4);
            sink.bytes(p, n);
            p += n;
        } while (remaining > 0);
    } else {
        std::uint16_t litlen_code[286], dist_code[30], codelen_code[19];
        canonical_codes(litlen_len, 286, litlen_code);
        canonical_codes(dist_len, 30, dist_code);
        canonical_codes(codelen_len, 19, codelen_code);
        sink.put(last ? 1u : 0u, 1);
        sink.put(2, 2);  // dynamic Huffman codes
        sink.put(hlit - 257, 5);
        sink.put(hdist - 1, 5);
        sink.put(hclen - 4, 4);
        for (unsigned i = 0; i < hclen; ++i) sink.put(codelen_len[codelen_order[i]], 3);
        static constexpr std::uint8_t run_extra[3] = {2, 3, 7};
        for (unsigned i = 0; i < run_count; ++i) {
            const unsigned s = runs[i] & 31;
            sink.put(codelen_code[s], codelen_len[s]);
            if (s >= 16) sink.put(runs[i] >> 5, run_extra[s - 16]);
        }
        for (std::size_t i = 0; i < symbol_count_; ++i) {
            const std::uint32_t symbol = symbols_[i];
            if ((symbol & match_flag) == 0) {
                sink.put(litlen_code[symbol], litlen_len[symbol]);
                continue;
            }
            const unsigned len = ((symbol >> 16) & 0xFF) + 3;
            const unsigned distance = (symbol & 0xFFFF) + 1;
            const unsigned lc = tables.length_code[len - 3];
            sink.put(litlen_code[257 + lc] | (len - Tables::length_base[lc]) << litlen_len[257 + lc],
                     litlen_len[257 + lc] + Tables::length_extra[lc]);
            const unsigned dc = tables.distance(distance);
            sink.put(dist_code[dc] | (distance - Tables::dist_base[dc]) << dist_len[dc],
                     dist_len[dc] + Tables::dist_extra[dc]);
        }
        sink.put(litlen_code[256], litlen_len[256]);
    }
    sink.save(out_.size, bits_, bit_count_);
    symbol_count_ = 0;
    std::fill(std::begin(litlen_freq_), std::end(litlen_freq_), 0u);
    std::fill(std::begin(dist_freq_), std::end(dist_freq_), 0u);
    block_start_ = at_;
}

DeflateBytes RowDeflater::finish(bool last) {
    if (at_ > block_start_ || last) flush_block(last);
    reserve_output(16);
    BitSink sink{out_.data.get(), out_.size, bits_, bit_count_};
    if (!last) {
        // An empty stored block: ends the band on a byte boundary without ending the stream.
        sink.put(0, 3);
        sink.align();
        const std::uint8_t header[4] = {0, 0, 0xFF, 0xFF};
        sink.bytes(header, 4);
    } else {
        sink.align();
    }
    sink.save(out_.size, bits_, bit_count_);
    return std::move(out_);
}

std::vector<std::uint8_t> deflate_rows(std::span<const std::uint8_t> data, std::size_t pixel_bytes,
                                       std::size_t row_bytes, BusyPieces busy) {
    RowDeflater deflater(pixel_bytes, row_bytes);
    // A few rows at a time, as encode_png gives them, so that the window slides as it does there.
    const std::size_t piece = std::max<std::size_t>(4096, 8 * row_bytes);
    for (std::size_t at = 0, i = 0; at < data.size(); at += piece, ++i) {
        const std::size_t n = std::min(piece, data.size() - at);
        std::memcpy(deflater.room(n), data.data() + at, n);
        deflater.add(n, busy == BusyPieces::all || (busy == BusyPieces::every_other && i % 2 == 1));
    }
    DeflateBytes out = deflater.finish(true);
    return {out.data.get(), out.data.get() + out.size};
}

namespace {

constexpr unsigned bands_per_thread = 4;
// Rows made ready and compressed at a time: their bytes are still in cache when compressed.
constexpr std::uint32_t rows_per_chunk = 8;

struct Band {
    DeflateBytes deflated;
    std::uint32_t adler = 1;
    std::size_t raw_length = 0;
};

// RGBA pixels to RGB bytes; returns the AND of their alpha bytes.
std::uint8_t pack_rgb_plain(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
    std::uint8_t alpha = 0xFF;
    for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        alpha &= src[3];
    }
    return alpha;
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per shuffle; chosen at run time, as SSSE3 is not part of every x86-64.
[[gnu::target("ssse3")]] std::uint8_t pack_rgb_ssse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
    const __m128i drop_alpha = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m128i all = _mm_set1_epi8(-1);
    std::size_t i = 0;
    // Each store writes 16 bytes of which 12 are kept: stop while the 4 extra bytes still fall inside.
    for (; i + 6 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        all = _mm_and_si128(all, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, drop_alpha));
    }
    alignas(16) std::uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all);
    const std::uint8_t alpha = lanes[3] & lanes[7] & lanes[11] & lanes[15];
    return alpha & pack_rgb_plain(src + 4 * i, dst + 3 * i, pixels - i);
}
#endif

using PackRgb = std::uint8_t (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

PackRgb choose_pack_rgb() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3")) return pack_rgb_ssse3;
#endif
    return pack_rgb_plain;
}

// The average filter: each byte less the mean, rounded down, of the byte on its left (none for the
// first pixel) and the byte above, over pixels [first, pixels) of an RGBA row, written as `channels`
// bytes a pixel. Returns the AND of the alpha bytes.
std::uint8_t average_plain(const std::uint8_t* src, const std::uint8_t* above, std::uint8_t* dst, std::size_t first,
                           std::size_t pixels, std::size_t channels) {
    std::uint8_t alpha = 0xFF;
    for (std::size_t i = first; i < pixels; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            const unsigned left = i == 0 ? 0u : src[4 * (i - 1) + c];
            dst[channels * i + c] = static_cast<std::uint8_t>(src[4 * i + c] - ((left + above[4 * i + c]) >> 1));
        }
        alpha &= src[4 * i + 3];
    }
    return alpha;
}

using AverageRgb = std::uint8_t (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t);

std::uint8_t average_rgb_plain(const std::uint8_t* src, const std::uint8_t* above, std::uint8_t* dst,
                               std::size_t pixels) {
    return average_plain(src, above, dst, 0, pixels, 3);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("ssse3")]] std::uint8_t average_rgb_ssse3(const std::uint8_t* src, const std::uint8_t* above,
                                                        std::uint8_t* dst, std::size_t pixels) {
    const __m128i drop_alpha = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i one = _mm_set1_epi8(1);
    __m128i all = _mm_set1_epi8(-1);
    std::uint8_t alpha = average_plain(src, above, dst, 0, std::min<std::size_t>(1, pixels), 3);
    std::size_t i = 1;
    for (; i + 6 <= pixels; i += 4) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i - 4));
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * i));
        // The SSE average rounds up: take back the half where the two sums are odd.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        all = _mm_and_si128(all, here);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i),
                         _mm_shuffle_epi8(_mm_sub_epi8(here, mean), drop_alpha));
    }
    alignas(16) std::uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all);
    alpha &= lanes[3] & lanes[7] & lanes[11] & lanes[15];
    return alpha & average_plain(src, above, dst, i, pixels, 3);
}
#endif

AverageRgb choose_average_rgb() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3")) return average_rgb_ssse3;
#endif
    return average_rgb_plain;
}

// How many pixels of a row are new but smooth: unlike the pixel on their left and the one above, yet
// within a few levels of their mean in every byte. A photo's pixels mostly are; text, flat areas,
// gradients and edges hardly have any (they repeat a neighbour, or jump).
constexpr int smooth_step = 8;

std::size_t smooth_new_plain(const std::uint8_t* row, const std::uint8_t* above, std::size_t first, std::size_t width) {
    std::size_t count = 0;
    for (std::size_t x = std::max<std::size_t>(first, 1); x < width; ++x) {
        const std::uint8_t* here = row + 4 * x;
        if (load32(here) == load32(here - 4) || load32(here) == load32(above + 4 * x)) continue;
        bool smooth = true;
        for (int c = 0; c < 4; ++c) {
            const int mean = (here[c - 4] + above[4 * x + c]) >> 1;
            smooth = smooth && std::abs(here[c] - mean) <= smooth_step;
        }
        count += smooth;
    }
    return count;
}

std::size_t smooth_new_pixels(const std::uint8_t* row, const std::uint8_t* above, std::size_t width) {
    std::size_t x = 1;
    std::size_t count = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1), step = _mm_set1_epi8(smooth_step), span = _mm_set1_epi8(2 * smooth_step);
    const __m128i all = _mm_set1_epi8(-1);
    __m128i counts = _mm_setzero_si128();  // a smooth new pixel is -1 in its lane
    for (; x + 4 <= width; x += 4) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x - 4));
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * x));
        const __m128i repeat = _mm_or_si128(_mm_cmpeq_epi32(here, left), _mm_cmpeq_epi32(here, up));
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        // The difference is within the step when it lands in [0, 2 * step] once the step is added.
        const __m128i shifted = _mm_add_epi8(_mm_sub_epi8(here, mean), step);
        const __m128i near = _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
        const __m128i smooth = _mm_cmpeq_epi32(near, all);
        counts = _mm_sub_epi32(counts, _mm_andnot_si128(repeat, smooth));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
    count = std::size_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
#endif
    return count + smooth_new_plain(row, above, x, width);
}

// A row is filtered when at least this share of its pixels are new but smooth (a photo, or a page
// with one): deflate finds the repeats of the others unfiltered, while a photo's bytes only shrink
// once their neighbours' mean is taken away. Text, however dense, stays unfiltered, where its glyphs'
// repeats are found.
constexpr std::size_t busy_smooth_per_16 = 4;

// PNG scanlines of rows [first, last), RGB or RGBA bytes after the filter byte: 0 (none) for most
// rows, 3 (average) for a busy one, which busy[] marks. For RGB, false when a pixel is not opaque
// after all.
bool scanlines(const RgbaImage& image, bool opaque, std::uint32_t first, std::uint32_t last, std::uint8_t* out,
               bool* busy) {
    static const PackRgb pack_rgb = choose_pack_rgb();
    static const AverageRgb average_rgb = choose_average_rgb();
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    std::uint8_t alpha = 0xFF;
    for (std::uint32_t row = first; row < last; ++row) {
        const std::uint8_t* p = image.rgba.data() + row * stride;
        const std::uint8_t* above = p - stride;
        const bool filtered =
            row > 0 && smooth_new_pixels(p, above, image.width) * 16 >= busy_smooth_per_16 * image.width;
        *busy++ = filtered;
        *out++ = filtered ? 3 : 0;
        if (opaque) {
            alpha &= filtered ? average_rgb(p, above, out, image.width) : pack_rgb(p, out, image.width);
            out += stride / 4 * 3;
        } else {
            if (filtered)
                average_plain(p, above, out, 0, image.width, 4);
            else
                std::memcpy(out, p, stride);
            out += stride;
        }
    }
    return alpha == 0xFF;
}

// One band, or nothing when the image turned out not to be opaque (here or in another band).
std::optional<Band> compress_band(const RgbaImage& image, bool opaque, std::uint32_t first, std::uint32_t last,
                                  bool final_band, std::atomic<bool>& translucent) {
    const std::size_t pixel = opaque ? 3 : 4;
    const std::size_t line = 1 + static_cast<std::size_t>(image.width) * pixel;
    RowDeflater deflater(pixel, line);
    deflater.expect(line * (last - first));
    Band band;
    bool busy[rows_per_chunk];
    for (std::uint32_t row = first; row < last; row += rows_per_chunk) {
        const std::uint32_t end = std::min(last, row + rows_per_chunk);
        const std::size_t length = line * (end - row);
        std::uint8_t* chunk = deflater.room(length);
        if (!scanlines(image, opaque, row, end, chunk, busy)) translucent = true;
        if (opaque && translucent.load(std::memory_order_relaxed)) return std::nullopt;
        band.adler = libdeflate_adler32(band.adler, chunk, length);
        band.raw_length += length;
        // Row by row, each as what it holds; room() was made for the whole chunk.
        for (std::uint32_t r = 0; r < end - row; ++r) deflater.add(line, busy[r]);
    }
    band.deflated = deflater.finish(final_band);
    return band;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Length, type, data and the CRC of type and data. The data is appended by `fill`.
template <typename Fill>
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::size_t length, Fill fill) {
    put_u32(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    fill(out);
    put_u32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

}  // namespace

Sentence<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, unsigned max_threads) {
    if (image.width == 0 || image.height == 0) return refuse("图像尺寸为零");
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return refuse("图像数据长度与尺寸不符");
    if (image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu) return refuse("图像尺寸过大");
    // Screens are opaque: written as RGB at once, and again as RGBA in the rare case a pixel is not.
    bool opaque = image.rgba[3] == 0xFF;

    // With several threads the image is cut into more bands than threads, taken in turn: a screen's
    // rows differ in cost (a photo costs many times a flat window), and equal shares would leave
    // threads idle while one works through the photo.
    const unsigned threads = threads::band_count(image.height, max_threads, threads::min_rows_per_band);
    const unsigned count =
        threads == 1
            ? 1
            : std::max(threads, std::min(threads * bands_per_thread, image.height / threads::min_rows_per_band));
    std::vector<Band> bands(count);
    std::atomic<bool> translucent{false};
    for (;;) {
        std::atomic<unsigned> next{0};
        threads::run_bands(threads, [&](unsigned) {
            for (unsigned i = next++; i < count; i = next++) {
                auto [first, last] = threads::band_rows(image.height, i, count);
                if (auto band = compress_band(image, opaque, first, last, i + 1 == count, translucent))
                    bands[i] = std::move(*band);
            }
        });
        if (!opaque || !translucent) break;
        opaque = false;
    }
    std::size_t deflated = 0;
    uLong adler = bands[0].adler;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        deflated += bands[i].deflated.size;
        if (i > 0) adler = adler32_combine(adler, bands[i].adler, static_cast<z_off_t>(bands[i].raw_length));
    }
    const std::size_t idat = 2 + deflated + 4;
    if (idat > 0x7FFFFFFFu) return refuse("图像尺寸过大");

    std::vector<std::uint8_t> out;
    out.reserve(8 + 25 + 12 + idat + 12);
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), signature, signature + 8);
    put_chunk(out, "IHDR", 13, [&](auto& o) {
        put_u32(o, image.width);
        put_u32(o, image.height);
        // 8 bits per sample; RGB or RGBA; deflate; adaptive filtering method; no interlace.
        const std::uint8_t rest[5] = {8, static_cast<std::uint8_t>(opaque ? 2 : 6), 0, 0, 0};
        o.insert(o.end(), rest, rest + 5);
    });
    put_chunk(out, "IDAT", idat, [&](auto& o) {
        o.push_back(0x78);  // deflate with a 32 KiB window
        o.push_back(0x01);  // fastest level; makes the header a multiple of 31
        for (const auto& band : bands) {
            const auto bytes = band.deflated.bytes();
            o.insert(o.end(), bytes.begin(), bytes.end());
        }
        put_u32(o, static_cast<std::uint32_t>(adler));
    });
    put_chunk(out, "IEND", 0, [](auto&) {});
    return out;
}

}  // namespace velto::imaging
