#pragma once
// The bridge between a web view and the loop: what the page says (script messages), where it wants to
// go (navigations, new windows) and what it has loaded, turned into the front end's decisions and
// events. The handlers keep copies of what they need, never a reference back to the window.

#include <webkit2/webkit2.h>

#include "platform/linux/gtk/view_recipe.hpp"

namespace velto::gtk {

// The document-start script that gives every page window.ipc.postMessage(text).
const char* ipc_shim_script();

// Registers the "ipc" message handler on the content manager, sending what pages post to the sink.
void bridge_script_messages(WebKitUserContentManager* content, const ViewRecipe& recipe);
// Connects the navigation, new-window and page-load handlers of the view.
void bridge_view(WebKitWebView* view, const ViewRecipe& recipe);

}  // namespace velto::gtk
