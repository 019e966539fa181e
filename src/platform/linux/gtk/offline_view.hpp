#pragma once
// Our own page in the web view when the Hub cannot be reached (or was never set), in place of the
// engine's English error page, and the page's requests: try again, or use another address.

#include <webkit2/webkit2.h>

#include "base/hub_url.hpp"
#include "frontend/events.hpp"

namespace velto::gtk::offline_view {

// Connected before the window's own load-failed handler, which then never sees a failure shown here.
void attach(WebKitWebView* view, WebKitUserContentManager* content, const HubUrl& hub_url, frontend::EventSink sink);

}  // namespace velto::gtk::offline_view
