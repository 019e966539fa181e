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
}  // namespace event

using FrontendEvent = std::variant<event::LoadUrl, event::OpenExternal, event::PageLoaded,
                                   event::InstallUpdateRequested, event::FullscreenChanged, event::LogoutRequested>;

// Where the window posts its events; may be called from the UI thread only. An empty sink drops them,
// and so does a sink whose loop has ended.
using EventSink = std::function<void(FrontendEvent)>;

}  // namespace velto::frontend
