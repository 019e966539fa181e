// The short messages Hub pages post to the client. At most one event comes of a message, and the
// event matches what the individual tests say about it.

#include <variant>
#include <vector>

#include "frontend/page_scripts.hpp"
#include "frontend/window_hooks.hpp"
#include "fuzz_util.hpp"

using namespace velto;
namespace fe = frontend::event;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view message = fuzz::as_text(data, size);
    std::vector<frontend::FrontendEvent> events;
    frontend::handle_script_message(message, [&](frontend::FrontendEvent e) { events.push_back(std::move(e)); });
    fuzz::check(events.size() <= 1, "more than one event for one message");

    bool update = frontend::is_install_update_ipc(message);
    bool logout = frontend::is_logout_ipc(message);
    auto fullscreen = frontend::parse_fullscreen_changed_ipc(message);
    fuzz::check(int(update) + int(logout) + int(fullscreen.has_value()) <= 1, "a message of two kinds");
    fuzz::check(events.empty() == !(update || logout || fullscreen), "an event exactly for a known message");
    if (!events.empty()) {
        const auto& e = events.front();
        if (update) fuzz::check(std::holds_alternative<fe::InstallUpdateRequested>(e), "update event");
        if (logout) fuzz::check(std::holds_alternative<fe::LogoutRequested>(e), "logout event");
        if (fullscreen) {
            const auto* f = std::get_if<fe::FullscreenChanged>(&e);
            fuzz::check(f != nullptr && f->fullscreen == *fullscreen, "fullscreen event");
        }
    }
    // Anything a page sends may end up inside a script: it must come out as one safe literal.
    std::string literal = frontend::js_string(message);
    fuzz::check(literal.size() >= 2, "a script literal without quotes");
    for (char c : literal) fuzz::check(c != '\n' && c != '\r', "a raw line break in a script literal");
    return 0;
}
