#include "platform/linux/x11/capture.hpp"

#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

namespace velto::platform::x11 {

namespace {

struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

struct MonitorsDeleter {
    void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};

// The shared segment holds a few strips of rows, not the whole frame: the server copies a strip in
// while the strip before is converted out, and the segment is reused strip after strip. A small one
// costs little to make and first touch (a whole 2880x1800 frame is 20 MB, tens of milliseconds of
// page faults on both sides for every new session), and a strip read back just after the server
// wrote it is still in the cache.
constexpr std::size_t strip_bytes = 256 * 1024;
constexpr int strip_slots = 2;
constexpr int min_strip_rows = 16;

struct Rect {
    int x, y;
    unsigned width, height;
};

std::string atom_name(Display* display, Atom atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(display, atom);
    if (name == nullptr) return {};
    std::string out(name);
    XFree(name);
    return out;
}

Monitor whole_root(Display* display) {
    int screen = DefaultScreen(display);
    return Monitor{"root",
                   0,
                   0,
                   static_cast<std::uint32_t>(DisplayWidth(display, screen)),
                   static_cast<std::uint32_t>(DisplayHeight(display, screen)),
                   false};
}

// One 8-bit channel from a pixel under a colour mask of any width.
struct Channel {
    unsigned long mask;
    int shift;
    unsigned long max;
    explicit Channel(unsigned long m) : mask(m), shift(m ? std::countr_zero(m) : 0), max(m ? (m >> shift) : 1) {}
    std::uint8_t from(unsigned long pixel) const {
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
    }
};

// BGRX pixels (0xXXRRGGBB as little-endian words) to RGBA bytes (0xAABBGGRR), opaque. SSE2 is part
// of every x86-64, so it needs no check at run time; other machines take the word loop.
void bgrx_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF), middle = _mm_set1_epi32(0xFF00);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; pixels >= 4; pixels -= 4, src += 16, dst += 16) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 16), low);
        const __m128i blue = _mm_slli_epi32(_mm_and_si128(p, low), 16);
        const __m128i q = _mm_or_si128(_mm_or_si128(red, blue), _mm_or_si128(_mm_and_si128(p, middle), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), q);
    }
#endif
    for (; pixels > 0; --pixels, src += 4, dst += 4) {
        std::uint32_t p = 0;
        std::memcpy(&p, src, 4);
        const std::uint32_t q = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
        std::memcpy(dst, &q, 4);
    }
}

bool is_bgrx(const XImage& image) {
    return std::endian::native == std::endian::little && image.bits_per_pixel == 32 && image.red_mask == 0xFF0000 &&
           image.green_mask == 0xFF00 && image.blue_mask == 0xFF && image.byte_order == LSBFirst;
}

// Rows [first, last) of a BGRX image appended to `out` as RGBA. Converted a piece at a time into a
// buffer that stays in cache and appended from there: the frame is written once, not zeroed first
// and then written.
void append_rgba(const XImage& image, int first, int last, std::vector<std::uint8_t>& out) {
    constexpr std::size_t piece = 4096;  // pixels
    std::uint8_t buffer[piece * 4];
    const auto width = static_cast<std::size_t>(image.width);
    for (int row = first; row < last; ++row) {
        const auto* src =
            reinterpret_cast<const std::uint8_t*>(image.data) + static_cast<std::size_t>(row) * image.bytes_per_line;
        for (std::size_t col = 0; col < width; col += piece) {
            const std::size_t n = std::min(piece, width - col);
            bgrx_to_rgba(src + col * 4, buffer, n);
            out.insert(out.end(), buffer, buffer + n * 4);
        }
    }
}

// Every row of an image in any pixel format appended to `out` as RGBA: BGRX the fast way, the rest
// pixel by pixel through the image's colour masks.
void append_any_rgba(const XImage& image, std::vector<std::uint8_t>& out) {
    if (is_bgrx(image)) {
        append_rgba(image, 0, image.height, out);
        return;
    }
    Channel red(image.red_mask), green(image.green_mask), blue(image.blue_mask);
    auto& source = const_cast<XImage&>(image);  // XGetPixel takes a non-const image but does not change it
    for (int row = 0; row < image.height; ++row)
        for (int col = 0; col < image.width; ++col) {
            unsigned long pixel = XGetPixel(&source, col, row);
            out.insert(out.end(), {red.from(pixel), green.from(pixel), blue.from(pixel), std::uint8_t{0xFF}});
        }
}

imaging::RgbaImage to_rgba(const XImage& image) {
    imaging::RgbaImage out{static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), {}};
    out.rgba.reserve(static_cast<std::size_t>(out.width) * out.height * 4);
    append_any_rgba(image, out.rgba);
    return out;
}

// Rows per strip for a capture this wide: about strip_bytes of pixels.
int strip_rows_for(unsigned width) {
    const std::size_t row_bytes = std::max<std::size_t>(static_cast<std::size_t>(width) * 4, 1);
    return static_cast<int>(std::max<std::size_t>(strip_bytes / row_bytes, min_strip_rows));
}

Sentence<imaging::RgbaImage> capture_get_image(Connection& connection, const Rect& rect) {
    ImagePtr image(
        XGetImage(connection.get(), connection.root(), rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap));
    auto error = connection.take_error();
    if (!image) return refuse(error ? std::string("XGetImage 失败") : error.error());
    return to_rgba(*image);
}

// The rectangle read strip by strip through the slots of `segment` (an image of slots x slot_rows rows
// as wide as the rectangle): the server copies a strip into one slot while another thread converts
// the strip before out of its own, and a slot is filled again only once converted. Nothing when a
// request failed.
std::optional<imaging::RgbaImage> read_strips(Display* display, Window root, const XImage& segment, const Rect& rect,
                                              int slot_rows) {
    slot_rows = std::min(slot_rows, segment.height);
    const int strips = (static_cast<int>(rect.height) + slot_rows - 1) / slot_rows;
    const int slots = segment.height / slot_rows;
    auto strip_view = [&](int k) {
        // A view of the slot's rows: XShmGetImage writes at the view's offset in the segment.
        XImage view = segment;
        view.data = segment.data + static_cast<std::ptrdiff_t>((k % slots) * slot_rows) * segment.bytes_per_line;
        view.height = std::min(slot_rows, static_cast<int>(rect.height) - k * slot_rows);
        return view;
    };
    imaging::RgbaImage out{rect.width, rect.height, {}};
    out.rgba.reserve(static_cast<std::size_t>(rect.width) * rect.height * 4);
    std::atomic<int> fetched{0};    // strips in their slots; -1 once a request failed
    std::atomic<int> converted{0};  // strips converted out of their slots
    auto wait_past = [](std::atomic<int>& count, int k) {
        int now = count.load(std::memory_order_acquire);
        while (now >= 0 && now <= k) {
            count.wait(now, std::memory_order_acquire);
            now = count.load(std::memory_order_acquire);
        }
        return now >= 0;
    };
    auto convert = [&] {
        for (int k = 0; k < strips; ++k) {
            if (!wait_past(fetched, k)) return;
            append_any_rgba(strip_view(k), out.rgba);
            converted.store(k + 1, std::memory_order_release);
            converted.notify_one();
        }
    };
    auto fetch = [&](int k) {
        XImage view = strip_view(k);
        const bool ok = XShmGetImage(display, root, &view, rect.x, rect.y + k * slot_rows, AllPlanes) != 0;
        fetched.store(ok ? k + 1 : -1, std::memory_order_release);
        fetched.notify_one();
        return ok;
    };

    std::jthread converter;
    if (strips > 1) {
        try {
            converter = std::jthread(convert);
        } catch (const std::system_error&) {
            // No thread to spare: each strip is converted here once fetched.
        }
    }
    bool ok = true;
    for (int k = 0; k < strips && ok; ++k) {
        if (converter.joinable()) {
            if (k >= slots) wait_past(converted, k - slots);  // the slot's previous strip is out
        }
        ok = fetch(k);
        if (ok && !converter.joinable()) {
            append_any_rgba(strip_view(k), out.rgba);
            converted.store(k + 1, std::memory_order_relaxed);
        }
    }
    if (converter.joinable()) converter.join();
    if (!ok) return std::nullopt;
    return out;
}

bool shm_usable(Display* display) {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    return XShmQueryVersion(display, &major, &minor, &pixmaps) != 0;
}

}  // namespace

Sentence<std::vector<Monitor>> list_monitors(Connection& connection) {
    Display* display = connection.get();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    bool has_monitors = XRRQueryExtension(display, &event_base, &error_base) &&
                        XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    if (!has_monitors) return std::vector<Monitor>{whole_root(display)};

    int count = 0;
    std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> infos(XRRGetMonitors(display, connection.root(), True, &count));
    if (auto error = connection.take_error(); !error) return std::unexpected(error.error());
    if (!infos && count > 0) return refuse("XRRGetMonitors 失败");
    std::vector<Monitor> monitors;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& info = infos.get()[i];
        monitors.push_back(Monitor{atom_name(display, info.name), info.x, info.y,
                                   static_cast<std::uint32_t>(std::max(info.width, 0)),
                                   static_cast<std::uint32_t>(std::max(info.height, 0)), info.primary != 0});
    }
    return monitors;
}

// A shared-memory image: the segment, the server's attachment and the client image, undone in reverse.
class ScreenReader::SharedImage {
public:
    SharedImage(Display* display, unsigned width, unsigned height) : display_(display) {
        int screen = DefaultScreen(display);
        image_.reset(XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                     nullptr, &info_, width, height));
        if (!image_) return;
        info_.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (info_.shmid < 0) return;
        void* address = shmat(info_.shmid, nullptr, 0);
        // Marked for removal at once: the segment lives until the last detach, even if we crash.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1)) return;
        info_.shmaddr = image_->data = static_cast<char*>(address);
        info_.readOnly = False;
        attached_ = XShmAttach(display, &info_) != 0;
    }
    ~SharedImage() {
        if (attached_) {
            XShmDetach(display_, &info_);
            XSync(display_, False);
        }
        if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
        if (image_) image_->data = nullptr;  // the pixels were the segment's, not malloc'd
    }
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    bool ready() const { return attached_; }
    // A segment serves every capture of its width that is no taller than it, or any when it has all its slots.
    bool fits(const Rect& rect, unsigned full_rows) const {
        return image_ && static_cast<unsigned>(image_->width) == rect.width &&
               (static_cast<unsigned>(image_->height) >= std::min(rect.height, full_rows));
    }
    XImage* image() const { return image_.get(); }
    int id() const { return info_.shmid; }

private:
    Display* display_;
    XShmSegmentInfo info_{.shmseg = 0, .shmid = -1, .shmaddr = nullptr, .readOnly = False};
    ImagePtr image_;
    bool attached_ = false;
};

ScreenReader::ScreenReader(Connection& connection) : connection_(connection) {}
ScreenReader::~ScreenReader() = default;

int ScreenReader::segment_id() const {
    return shared_ && shared_->ready() ? shared_->id() : -1;
}

Sentence<imaging::RgbaImage> ScreenReader::capture(const Monitor& area, CaptureMethod method) {
    Display* display = connection_.get();
    // Through the kept segment, made (again) when there is none for this width.
    auto read_shared = [&](const Rect& rect) -> Sentence<imaging::RgbaImage> {
        const int slot_rows = strip_rows_for(rect.width);
        if (!shared_ || !shared_->fits(rect, static_cast<unsigned>(slot_rows * strip_slots))) {
            shared_.reset();  // the old segment goes before a new one is made
            // A capture shorter than the slots takes only the rows it needs.
            const auto rows = std::min(static_cast<unsigned>(slot_rows * strip_slots), rect.height);
            shared_ = std::make_unique<SharedImage>(display, rect.width, rows);
            if (!shared_->ready()) {
                shared_.reset();
                return refuse("无法建立共享内存图像");
            }
            // No round trip for the attachment: a server that refused it fails the first strip with its reason.
        }
        auto image = read_strips(display, connection_.root(), *shared_->image(), rect, slot_rows);
        if (image) return std::move(*image);
        auto error = connection_.take_error();
        shared_.reset();
        return refuse(error ? std::string("XShmGetImage 失败") : error.error());
    };

    int screen = DefaultScreen(display);
    // Clip to the root window: the server refuses to read outside it.
    long left = std::max<long>(area.x, 0), top = std::max<long>(area.y, 0);
    long right = std::min<long>(static_cast<long>(area.x) + area.width, DisplayWidth(display, screen));
    long bottom = std::min<long>(static_cast<long>(area.y) + area.height, DisplayHeight(display, screen));
    if (right <= left || bottom <= top) return refuse(fmt::format("屏幕 {} 不在可读取的区域内", area.name));
    Rect rect{static_cast<int>(left), static_cast<int>(top), static_cast<unsigned>(right - left),
              static_cast<unsigned>(bottom - top)};

    if (!shared_memory_) shared_memory_ = shm_usable(display);  // asked once per connection
    if (method != CaptureMethod::GetImage && *shared_memory_) {
        auto image = read_shared(rect);
        if (image || method == CaptureMethod::SharedMemory) return image;
        connection_.take_error();
    } else if (method == CaptureMethod::SharedMemory) {
        return refuse("X 服务器不支持共享内存扩展");
    }
    return capture_get_image(connection_, rect);
}

Sentence<imaging::RgbaImage> capture_area(Connection& connection, const Monitor& area, CaptureMethod method) {
    return ScreenReader(connection).capture(area, method);
}

Sentence<void> probe_screen(Connection& connection) {
    ImagePtr image(XGetImage(connection.get(), connection.root(), 0, 0, 1, 1, AllPlanes, ZPixmap));
    auto error = connection.take_error();
    if (!image) return refuse(error ? std::string("无法读取根窗口的像素") : error.error());
    return {};
}

}  // namespace velto::platform::x11
