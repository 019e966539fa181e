#pragma once
// The desktop backend of a wlroots compositor: virtual pointer and keyboard, screen copy into shared
// memory, and GIO for addresses. Every session is one Wayland connection with at most one virtual
// pointer and one virtual keyboard; from the first typing on, one more keyboard that never types stays
// on the seat (kept_keyboard.hpp).

#include <memory>
#include <string>
#include <string_view>

#include "desktop/backend.hpp"

namespace velto::platform::wayland {

class Backend final : public desktop::Backend {
public:
    std::unique_ptr<desktop::Session> open_session() override;
    Sentence<void> open_uri(std::string_view uri) override;
};

// The backend of a Wayland desktop that offers no way to operate it: every input and capture fails
// with the sentence that names what the desktop lacks. Addresses still open through GIO.
class UnavailableBackend final : public desktop::Backend {
public:
    explicit UnavailableBackend(std::string sentence) : sentence_(std::move(sentence)) {}
    std::unique_ptr<desktop::Session> open_session() override;
    Sentence<void> open_uri(std::string_view uri) override;

private:
    std::string sentence_;
};

}  // namespace velto::platform::wayland
