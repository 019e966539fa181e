#pragma once
// The desktop backend of an X11 session (or XWayland): XTest input, XRandR monitors, XShm capture,
// and GIO for addresses. Every session is one X connection.

#include <memory>
#include <string_view>

#include "desktop/backend.hpp"

namespace velto::platform::x11 {

class Backend final : public desktop::Backend {
public:
    std::unique_ptr<desktop::Session> open_session() override;
    Sentence<void> open_uri(std::string_view uri) override;
    std::size_t take_back_leftovers() override;
};

}  // namespace velto::platform::x11
