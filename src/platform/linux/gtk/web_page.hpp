#pragma once
// One web view filling the window, with the page scripts and the bridge to the loop. Dropping it
// takes the view out of the window and lets its web process end.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "base/error.hpp"
#include "platform/linux/gtk/page_bridge.hpp"
#include "platform/linux/gtk/web_store.hpp"

namespace velto::gtk {

class WebPage {
public:
    // Builds the view in the store's context and puts it into the window (or the given container).
    static Result<std::unique_ptr<WebPage>> build(GtkContainer* parent, const WebStore& store,
                                                  const ViewRecipe& recipe);

    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;
    ~WebPage();

    WebKitWebView* view() const { return view_.get(); }

private:
    WebPage() = default;
    glib::GPtr<WebKitWebView> view_;
};

}  // namespace velto::gtk
