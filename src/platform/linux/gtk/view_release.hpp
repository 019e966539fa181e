#pragma once
// The web view and the engine's store, let go while the window is out of sight and built again when
// it is seen or a cookie is needed: the page the user left and the browser-session cookies of the
// released engine come back with them.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "platform/linux/gtk/page_bridge.hpp"
#include "platform/linux/gtk/web_page.hpp"
#include "platform/linux/gtk/web_store.hpp"

namespace velto::gtk {

class ReleasableView {
public:
    // `parent` holds the view; `out_of_sight` says whether anybody can see the page now.
    ReleasableView(GtkContainer* parent, ViewRecipe recipe, std::chrono::seconds release_after,
                   std::function<bool()> out_of_sight);
    ReleasableView(const ReleasableView&) = delete;
    ReleasableView& operator=(const ReleasableView&) = delete;
    ~ReleasableView();

    const ViewRecipe& recipe() const { return recipe_; }
    // Called with each view built, before it starts loading.
    void set_page_built_handler(std::function<void(WebKitWebView*)> handler) { on_built_ = std::move(handler); }
    // The view, or nullptr while it is released.
    WebKitWebView* view() const { return page_ ? page_->view() : nullptr; }

    Result<WebStore*> ensure_store();
    // The cookie store, opened again when it was released; a store opened only for this goes again later.
    Result<WebKitCookieManager*> cookie_store();
    // A view on the page the user left (or the start page), signed in with the same store.
    Result<void> ensure_page();

    // Loads now, or keeps the URL for the view to come.
    void load(std::string target);
    std::optional<std::string> url() const;

    // Another Hub: the view is built again with its rules and opens that Hub's start page.
    Result<void> change_hub(const HubUrl& hub_url);

    void schedule_release();
    // Back in sight: the view is built again when it was released.
    void restore();

private:
    void cancel_release();
    void release();

    GtkContainer* parent_;
    ViewRecipe recipe_;
    std::chrono::seconds release_after_;
    std::function<bool()> out_of_sight_;
    std::function<void(WebKitWebView*)> on_built_;
    unsigned release_timer_ = 0;
    // Where the page was when its view was released, and the cookies that lived only in the released
    // engine's memory (a browser session), put back when the store opens again.
    std::optional<std::string> resume_url_;
    CookieList kept_cookies_;
    // Declared so that the view goes before the store.
    std::unique_ptr<WebStore> store_;
    std::unique_ptr<WebPage> page_;
};

}  // namespace velto::gtk
