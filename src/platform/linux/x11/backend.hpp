#pragma once
// The desktop backend of an X11 session (or XWayland): XTest input, XRandR monitors, XShm capture,
// and GIO for addresses. Every session is one X connection.

#include <atomic>
#include <memory>
#include <string_view>

#include "desktop/backend.hpp"

namespace velto::platform::x11 {

class Backend final : public desktop::Backend {
public:
    Backend();
    // The last backend to go gives back the keycodes lent for typing: no more typing will reuse them.
    ~Backend() override;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    std::unique_ptr<desktop::Session> open_session() override;
    Sentence<void> open_uri(std::string_view uri) override;
    // Also lets go of the keys and buttons the XTest device still holds, and from then on every session
    // opened while no other one of this process is open does the same. Only the instance that carries
    // out operations calls it: a process that only looks (the doctor) leaves the desktop as it is.
    std::size_t take_back_leftovers() override;

private:
    std::atomic<bool> releases_leftovers_{false};
};

}  // namespace velto::platform::x11
