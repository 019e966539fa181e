#pragma once
// The web engine's store and its cookies: a persistent (not private) data manager under the data
// directory, cookies kept in SQLite, and the session cookie written and read in the store's text forms.

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/hub_url.hpp"
#include "base/wiped_string.hpp"
#include "platform/linux/glib/glib_wait.hpp"

namespace velto::gtk {

struct SoupCookieFree {
    void operator()(SoupCookie* cookie) const {
        if (cookie != nullptr) soup_cookie_free(cookie);
    }
};
using CookiePtr = std::unique_ptr<SoupCookie, SoupCookieFree>;
using CookieList = std::vector<CookiePtr>;

// The store and the context views are made in. The engine's network process lives as long as this.
class WebStore {
public:
    static Result<std::unique_ptr<WebStore>> open();

    WebKitWebContext* context() const { return context_.get(); }
    WebKitCookieManager* cookies() const;

private:
    WebStore() = default;
    glib::GPtr<WebKitWebsiteDataManager> manager_;
    glib::GPtr<WebKitWebContext> context_;  // released first: it holds the manager too
};

// Sets one cookie and waits until the store has it; the engine's error text on failure.
Result<void> add_cookie(WebKitCookieManager* manager, SoupCookie* cookie);
// The cookies of one URL, or of the whole store when no URL is given.
Result<CookieList> read_cookies(WebKitCookieManager* manager, std::optional<std::string_view> url);
// The session cookie for the Hub's own host, with this value.
Result<void> write_session_cookie(WebKitCookieManager* manager, const HubUrl& hub_url, std::string_view value);
// The session cookie expired, so that the page is signed out.
Result<void> expire_session_cookie(WebKitCookieManager* manager, const HubUrl& hub_url);
// The session value among the cookies the store holds for the Hub.
std::optional<WipedString> read_session_cookie(WebKitCookieManager* manager, const HubUrl& hub_url);

}  // namespace velto::gtk
