#include "platform/linux/gtk/web_store.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "base/text.hpp"
#include "frontend/window_hooks.hpp"
#include "platform/linux/glib/glib_wait.hpp"
#include "platform/linux/gtk/engine_wait.hpp"
#include "state/paths.hpp"

namespace velto::gtk {

namespace {

using glib::ErrorPtr;
using glib::wait_async;

struct GUriUnref {
    void operator()(GUri* uri) const {
        if (uri != nullptr) g_uri_unref(uri);
    }
};

std::optional<std::filesystem::path> webview_data_dir() {
    auto base = paths::app_data_local_dir();
    if (!base) return std::nullopt;
    auto dir = *base / "webview";
    (void)files::create_private_dirs(dir);  // the engine still gets the path; it may manage without it
    return dir;
}

// The cookie store's text forms, tied to the Hub's own host by parsing against its origin.
Result<CookiePtr> parse_cookie(const HubUrl& hub_url, const WipedString& header) {
    const std::string& origin_text = hub_url.trimmed();
    std::unique_ptr<GUri, GUriUnref> origin(g_uri_parse(origin_text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!origin) return fail("平台地址无效");
    CookiePtr cookie(soup_cookie_parse(header.str().c_str(), origin.get()));
    // A cookie without a domain would be dropped silently by the store.
    if (!cookie || soup_cookie_get_domain(cookie.get()) == nullptr) return fail("登录会话无法写成 Cookie");
    return cookie;
}

}  // namespace

Result<std::unique_ptr<WebStore>> WebStore::open() {
    auto store = std::unique_ptr<WebStore>(new WebStore());
    if (auto dir = webview_data_dir()) {
        std::string data_dir = dir->string();
        std::string cache_dir = (*dir / "cache").string();
        store->manager_.reset(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                              "base-cache-directory", cache_dir.c_str(), nullptr));
        if (!store->manager_) return fail("网页数据存储无法建立");
        std::string cookie_file = (*dir / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(store->manager_.get()), cookie_file.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        store->context_.reset(webkit_web_context_new_with_website_data_manager(store->manager_.get()));
    } else {
        store->context_.reset(webkit_web_context_new());
    }
    if (!store->context_) return fail("网页数据存储无法建立");
    // One application, not a browser: no back-forward page cache and no cache of spare web
    // processes, which would keep a process alive after its view is gone.
    webkit_web_context_set_cache_model(store->context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return store;
}

WebKitCookieManager* WebStore::cookies() const {
    return webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context_.get()));
}

Result<void> add_cookie(WebKitCookieManager* manager, SoupCookie* cookie) {
    auto outcome = wait_async<std::optional<std::string>>(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            webkit_cookie_manager_add_cookie(manager, cookie, cancel, done, data);
        },
        [](GObject* source, GAsyncResult* result) -> std::optional<std::string> {
            GError* raw = nullptr;
            if (webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw)) return {};
            ErrorPtr error(raw);
            return std::string(error ? error->message : "未知错误");  // for the log (an error value)
        },
        engine_wait_limit);
    if (!outcome) return fail("网页组件没有及时响应");
    if (*outcome) return fail(**outcome);
    return {};
}

Result<CookieList> read_cookies(WebKitCookieManager* manager, std::optional<std::string_view> url) {
    std::string uri(url ? text::trim(*url) : std::string_view());
    auto outcome = wait_async<Result<CookieList>>(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            if (url)
                webkit_cookie_manager_get_cookies(manager, uri.c_str(), cancel, done, data);
            else
                webkit_cookie_manager_get_all_cookies(manager, cancel, done, data);
        },
        [all = !url](GObject* source, GAsyncResult* result) -> Result<CookieList> {
            GError* raw = nullptr;
            auto* cookies = WEBKIT_COOKIE_MANAGER(source);
            GList* list = all ? webkit_cookie_manager_get_all_cookies_finish(cookies, result, &raw)
                              : webkit_cookie_manager_get_cookies_finish(cookies, result, &raw);
            ErrorPtr error(raw);
            if (error) return fail(error->message);
            CookieList out;
            for (GList* item = list; item != nullptr; item = item->next)
                out.emplace_back(static_cast<SoupCookie*>(item->data));
            g_list_free(list);
            return out;
        },
        engine_wait_limit);
    if (!outcome) return fail("网页组件没有及时响应");
    return std::move(*outcome);
}

Result<void> write_session_cookie(WebKitCookieManager* manager, const HubUrl& hub_url, std::string_view value) {
    auto header = frontend::session_cookie_header(hub_url, value);
    if (!header) return std::unexpected(header.error());
    auto cookie = parse_cookie(hub_url, *header);
    if (!cookie) return fail(fmt::format("无法写入登录会话：{}", cookie.error().message()));
    if (auto added = add_cookie(manager, cookie->get()); !added)
        return fail(fmt::format("无法写入登录会话：{}", added.error().message()));
    return {};
}

Result<void> expire_session_cookie(WebKitCookieManager* manager, const HubUrl& hub_url) {
    auto cookie = parse_cookie(hub_url, frontend::expired_session_cookie_header(hub_url));
    if (!cookie) return std::unexpected(cookie.error());
    return add_cookie(manager, cookie->get());
}

std::optional<WipedString> read_session_cookie(WebKitCookieManager* manager, const HubUrl& hub_url) {
    auto cookies = read_cookies(manager, hub_url.trimmed());
    if (!cookies) return std::nullopt;
    std::vector<frontend::CookieEntry> entries;
    for (const auto& cookie : *cookies) {
        const char* name = soup_cookie_get_name(cookie.get());
        const char* value = soup_cookie_get_value(cookie.get());
        entries.push_back({name != nullptr ? name : "", WipedString(value != nullptr ? value : "")});
    }
    return frontend::pick_session_cookie(entries);
}

}  // namespace velto::gtk
