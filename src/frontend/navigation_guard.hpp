#pragma once
// Keeps the window from going round in circles: loads the client starts by itself (a redirect, the
// start page after a blocked page) stop once the same address keeps coming back, and the browser is
// not opened again and again for the same address. Pure; the loop feeds it the time.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/i18n.hpp"

namespace velto::frontend {

class NavigationGuard {
public:
    using Clock = std::chrono::steady_clock;
    // Three loads of one address by the client within ten seconds are a loop.
    static constexpr std::size_t max_reloads = 3;
    static constexpr auto window = std::chrono::seconds(10);

    // A load the client starts by itself: false once it would be a loop; from then on every such
    // load is refused until reset.
    bool may_reload(std::string_view url, Clock::time_point now);
    // The browser for this address: false when it was opened for it within the window.
    bool may_open_external(std::string_view url, Clock::time_point now);
    // The person brought the window back: loads start afresh.
    void reset();

    bool stopped() const { return stopped_; }
    // The address the browser was last asked to open, if any (what the page was sent to).
    const std::optional<std::string>& last_external() const { return last_external_; }

private:
    std::deque<std::pair<std::string, Clock::time_point>> reloads_;
    std::deque<std::pair<std::string, Clock::time_point>> opened_;
    std::optional<std::string> last_external_;
    bool stopped_ = false;
};

// The notice the window shows when the guard has stopped a loop. `lookup` gives its sentence in the
// reader's language for the window; the log keeps it as written.
using Lookup = const char* (*)(const char*);
std::string loop_notice(std::string_view target, const std::optional<std::string>& sent_to,
                        Lookup lookup = i18n::marked);

}  // namespace velto::frontend
