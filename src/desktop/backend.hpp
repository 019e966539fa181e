#pragma once
// What the executor and the computer-use loop need of a desktop: input, screen capture and a URI
// handler. A platform implements it (X11 today); nothing here names a windowing system.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "desktop/action.hpp"
#include "desktop/keys.hpp"
#include "imaging/image.hpp"

namespace velto::desktop {

// One monitor, placed in the global pointer coordinates.
struct Monitor {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
    bool operator==(const Monitor&) const = default;
};

// A captured monitor and where what was read sits in the global pointer coordinates.
struct ScreenCapture {
    imaging::RgbaImage image;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
};

// Asked at each safe point of a long action (between typed characters): a sentence ends the action
// there with that sentence. An empty one never interrupts.
using Interrupt = std::function<std::optional<std::string>()>;

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// One connection to the desktop for one action or one computer-use task. Closing it releases every
// key and button it still holds, whatever path led there. Failures other than the checks are the
// platform's own reason; the caller says what was being done.
class Session {
public:
    virtual ~Session() = default;

    // Whether input may be synthesised; the user's sentence otherwise.
    virtual Sentence<void> check_input() = 0;
    // Whether the screen may be read; the user's sentence otherwise.
    virtual Sentence<void> check_capture() = 0;

    // The monitors in the desktop's own order.
    virtual Sentence<std::vector<Monitor>> monitors() = 0;
    virtual Sentence<ScreenCapture> capture(const Monitor& monitor) = 0;

    virtual Sentence<void> move_pointer(Point to) = 0;
    virtual Sentence<Point> pointer_position() = 0;
    // Whether pointer_position sees where a person left the pointer; false turns the takeover check off.
    virtual bool sees_pointer() const = 0;
    // Clicks where the pointer is, `count` times, 60 ms apart.
    virtual Sentence<void> click(MouseButton button, std::uint32_t count) = 0;
    // Turns the wheel where the pointer is, in notches: positive `down` scrolls down, positive `right` right.
    virtual Sentence<void> scroll(std::int32_t down, std::int32_t right) = 0;

    // Holds a key down (a modifier of a combination) until release_key or the end of the session.
    virtual Sentence<void> press_key(keys::Keysym key) = 0;
    virtual Sentence<void> release_key(keys::Keysym key) = 0;
    // Presses and releases the key, with whatever level key the keysym needs.
    virtual Sentence<void> tap_key(keys::Keysym key) = 0;
    // Types UTF-8 text character by character, asking `interrupt` before each one.
    virtual Sentence<void> type_text(std::string_view text, const Interrupt& interrupt) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Opens one connection. Opening does not fail: a session without a desktop answers the checks
    // with the user's sentence and every other call with the reason.
    virtual std::unique_ptr<Session> open_session() = 0;

    // Hands the address to the desktop's default handler without waiting for it; "无法打开网页：..." otherwise.
    virtual Sentence<void> open_uri(std::string_view uri) = 0;

    // Puts back what an instance that died mid-action left changed on the desktop (keys it borrowed),
    // once at start; how many things were put back. Nothing to do for most desktops.
    virtual std::size_t take_back_leftovers() { return 0; }
};

}  // namespace velto::desktop
