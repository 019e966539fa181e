#pragma once
// What the client window itself reports: page navigation it hands back, page loads, and the page's
// own requests. The window posts them to a sink; the app decides what they mean.

#include <functional>
#include <string>
#include <variant>

namespace velto::frontend {

namespace event {
struct LoadUrl {
    std::string url;
};
struct OpenExternal {
    std::string url;
};
// A page finished loading; the loop reads the session cookie then, and may ask for a sign-in.
struct PageLoaded {
    std::string url;
};
struct InstallUpdateRequested {};
struct FullscreenChanged {
    bool fullscreen = false;
};
struct LogoutRequested {};
// The window's own page for an unreachable Hub: try the Hub again, or use the address the user
// entered (already checked and stored in the user's config.toml).
struct HubRetryRequested {};
struct HubAddressChanged {
    std::string url;
};
}  // namespace event

using FrontendEvent =
    std::variant<event::LoadUrl, event::OpenExternal, event::PageLoaded, event::InstallUpdateRequested,
                 event::FullscreenChanged, event::LogoutRequested, event::HubRetryRequested, event::HubAddressChanged>;

// Where the window posts its events; may be called from the UI thread only. An empty sink drops them,
// and so does a sink whose loop has ended.
using EventSink = std::function<void(FrontendEvent)>;

}  // namespace velto::frontend
