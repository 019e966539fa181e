#include "platform/linux/gtk/frontend_window.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "frontend/app_icon.hpp"
#include "frontend/page_scripts.hpp"
#include "frontend/url_policy.hpp"
#include "frontend/window_hooks.hpp"
#include "platform/linux/glib/glib_wait.hpp"
#include "platform/linux/gtk/offline_view.hpp"
#include "state/paths.hpp"

namespace velto::gtk {

// The window applies the front end's rules: its policy, page scripts and cookie text.
using namespace frontend;

namespace {

using glib::CharPtr;
using glib::ErrorPtr;
using glib::GPtr;
using glib::wait_async;

spdlog::logger& logger() {
    return log::get(log::target::frontend_window);
}

// Gives every page window.ipc.postMessage(text) over the "ipc" script message handler.
constexpr const char* ipc_shim =
    "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.ipc;"
    "if(!h)return;window.ipc={postMessage:function(m){h.postMessage(String(m));}};})();";
constexpr const char* ipc_handler_name = "ipc";

struct WidgetDestroy {
    void operator()(GtkWidget* widget) const {
        if (widget != nullptr) gtk_widget_destroy(widget);
    }
};
struct SoupCookieFree {
    void operator()(SoupCookie* cookie) const {
        if (cookie != nullptr) soup_cookie_free(cookie);
    }
};
struct GUriUnref {
    void operator()(GUri* uri) const {
        if (uri != nullptr) g_uri_unref(uri);
    }
};

// Connects a handler whose data is owned by the connection and deleted with it.
template <class Data>
void connect_owned(gpointer instance, const char* signal, GCallback callback, Data* data) {
    g_signal_connect_data(
        instance, signal, callback, data, [](gpointer d, GClosure*) { delete static_cast<Data*>(d); },
        GConnectFlags(0));
}

// What the handlers keep: copies, never a reference back to the window object.
struct MessageHandler {
    EventSink sink;
};
struct PolicyHandler {
    HubUrl hub_url;
    SignedInQuery signed_in;
    EventSink sink;
    bool is_signed_in() const { return signed_in && signed_in(); }
};
struct LoadHandler {
    EventSink sink;
};

// The window's own state: the close request goes to the loop, the minimised state is remembered.
struct WindowState {
    std::function<void()> on_close;
    std::function<void()> on_restore;  // the window came back from being minimised
    bool minimized = false;
};

std::string request_uri(WebKitNavigationAction* action) {
    if (action == nullptr) return {};
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr) return;
    CharPtr message(jsc_value_to_string(value));
    if (message) handle_script_message(message.get(), static_cast<MessageHandler*>(data)->sink);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    const auto* handler = static_cast<PolicyHandler*>(data);
    auto action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string target = request_uri(action);
    bool proceed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
                       ? decide_and_emit(handler->hub_url, target, handler->is_signed_in(), handler->sink)
                       : handle_new_window(handler->hub_url, target, handler->is_signed_in(), handler->sink);
    if (proceed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open() skips decide-policy and asks for a new view here; the answer is always none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const auto* handler = static_cast<PolicyHandler*>(data);
    handle_new_window(handler->hub_url, request_uri(action), handler->is_signed_in(), handler->sink);
    return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    const auto& sink = static_cast<LoadHandler*>(data)->sink;
    if (sink) sink(event::PageLoaded{uri != nullptr ? uri : ""});
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
    // Loads we cancel ourselves (policy decisions, a newer load) are not failures.
    bool ours =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (!ours) logger().warn("前台窗口未能打开页面：{}", error != nullptr ? error->message : "");
    return FALSE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    if (state->on_close) state->on_close();
    return TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* state = static_cast<WindowState*>(data);
    bool was_minimized = state->minimized;
    state->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (was_minimized && !state->minimized && state->on_restore) state->on_restore();
    return FALSE;
}

GPtr<GdkPixbuf> decode_icon() {
    GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return nullptr;
    auto png = app_icon_png();
    bool ok = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr) return nullptr;
    // The window icon is RGBA; an image without alpha gets an opaque one.
    return GPtr<GdkPixbuf>(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
}

// The cookie store's text forms, tied to the Hub's own host by parsing against its origin.
Result<std::unique_ptr<SoupCookie, SoupCookieFree>> parse_cookie(const HubUrl& hub_url, const WipedString& header) {
    const std::string& origin_text = hub_url.trimmed();
    std::unique_ptr<GUri, GUriUnref> origin(g_uri_parse(origin_text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!origin) return fail("平台地址无效");
    std::unique_ptr<SoupCookie, SoupCookieFree> cookie(soup_cookie_parse(header.str().c_str(), origin.get()));
    // A cookie without a domain would be dropped silently by the store.
    if (!cookie || soup_cookie_get_domain(cookie.get()) == nullptr) return fail("登录会话无法写成 Cookie");
    return cookie;
}

// Sets one cookie and waits until the store has it; the engine's error text on failure.
Result<void> add_cookie(WebKitCookieManager* manager, SoupCookie* cookie) {
    auto outcome = wait_async<std::optional<std::string>>(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            webkit_cookie_manager_add_cookie(manager, cookie, cancel, done, data);
        },
        [](GObject* source, GAsyncResult* result) -> std::optional<std::string> {
            GError* raw = nullptr;
            if (webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw)) return {};
            ErrorPtr error(raw);
            return std::string(error ? error->message : "未知错误");
        },
        engine_wait_limit);
    if (!outcome) return fail("网页组件没有及时响应");
    if (*outcome) return fail(**outcome);
    return {};
}

using CookieList = std::vector<std::unique_ptr<SoupCookie, SoupCookieFree>>;

// The cookies of one URL, or of the whole store when no URL is given.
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
    auto header = session_cookie_header(hub_url, value);
    if (!header) return std::unexpected(header.error());
    auto cookie = parse_cookie(hub_url, *header);
    if (!cookie) return fail(fmt::format("无法写入登录会话：{}", cookie.error().message()));
    if (auto added = add_cookie(manager, cookie->get()); !added)
        return fail(fmt::format("无法写入登录会话：{}", added.error().message()));
    return {};
}

// Runs a page script without waiting; a failure is logged with the given sentence.
void run_script_logged(WebKitWebView* view, const std::string& script, const char* failure_format) {
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer format) {
            GError* raw = nullptr;
            GPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
            ErrorPtr error(raw);
            if (error) logger().warn(fmt::runtime(static_cast<const char*>(format)), error->message);
        },
        const_cast<char*>(failure_format));
}

std::optional<std::filesystem::path> webview_data_dir() {
    auto base = paths::app_data_local_dir();
    if (!base) return std::nullopt;
    auto dir = *base / "webview";
    (void)files::create_private_dirs(dir);  // the engine still gets the path; it may manage without it
    return dir;
}

// The web engine's store: a persistent (not private) data manager under the data directory, with
// cookies kept in SQLite, and the context that views are made in. The engine's network process
// lives as long as this object.
class WebStore {
public:
    static Result<std::unique_ptr<WebStore>> open() {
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

    WebKitWebContext* context() const { return context_.get(); }
    WebKitCookieManager* cookies() const {
        return webkit_website_data_manager_get_cookie_manager(
            webkit_web_context_get_website_data_manager(context_.get()));
    }

private:
    WebStore() = default;
    GPtr<WebKitWebsiteDataManager> manager_;
    GPtr<WebKitWebContext> context_;  // released first: it holds the manager too
};

// What a web view is built from, kept so that it can be built again.
struct ViewRecipe {
    HubUrl hub_url;
    SignedInQuery signed_in;
    EventSink sink;
};

// One web view filling the window, with the page scripts and the four handlers. Dropping it takes
// the view out of the window and lets its web process end.
class WebPage {
public:
    static Result<std::unique_ptr<WebPage>> build(GtkWindow* window, const WebStore& store, const ViewRecipe& recipe) {
        GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
        std::string overrides = client_overrides_script();
        for (const char* source : {ipc_shim, overrides.c_str()}) {
            WebKitUserScript* script =
                webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content.get(), script);
            webkit_user_script_unref(script);
        }
        connect_owned(content.get(), "script-message-received::ipc", G_CALLBACK(on_script_message),
                      new MessageHandler{recipe.sink});
        webkit_user_content_manager_register_script_message_handler(content.get(), ipc_handler_name);

        GPtr<WebKitSettings> settings(webkit_settings_new());
        webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
        // The Hub's pages are documents and lists: compositing on the GPU (or on a software GL
        // where there is none) roughly doubles the web process for no visible gain.
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

        GtkWidget* view =
            GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", store.context(), "user-content-manager",
                                    content.get(), "settings", settings.get(), nullptr));
        if (view == nullptr) return fail("网页引擎无法创建视图");
        auto page = std::unique_ptr<WebPage>(new WebPage());
        page->view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
        const auto& hub = recipe.hub_url;
        connect_owned(view, "decide-policy", G_CALLBACK(on_decide_policy),
                      new PolicyHandler{hub, recipe.signed_in, recipe.sink});
        connect_owned(view, "create", G_CALLBACK(on_create), new PolicyHandler{hub, recipe.signed_in, recipe.sink});
        connect_owned(view, "load-changed", G_CALLBACK(on_load_changed), new LoadHandler{recipe.sink});
        offline_view::attach(WEBKIT_WEB_VIEW(view), content.get(), hub, recipe.sink);  // our page for a Hub not reached
        g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
        gtk_container_add(GTK_CONTAINER(window), view);
        gtk_widget_show(view);
        return page;
    }

    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;
    ~WebPage() {
        // Still in the window unless the window went first.
        if (gtk_widget_get_parent(GTK_WIDGET(view_.get())) != nullptr) gtk_widget_destroy(GTK_WIDGET(view_.get()));
    }

    WebKitWebView* view() const { return view_.get(); }

private:
    WebPage() = default;
    GPtr<WebKitWebView> view_;
};

constexpr const char* release_delay_variable = "VELTO_WEBVIEW_RELEASE_SECONDS";
constexpr std::chrono::seconds default_release_delay{60};
constexpr std::chrono::seconds longest_release_delay{7 * 24 * 3600};

}  // namespace

std::chrono::seconds release_delay_from_environment() {
    const char* value = std::getenv(release_delay_variable);
    if (value == nullptr || *value == '\0') return default_release_delay;
    std::string_view digits = text::trim(value);
    long long seconds = 0;
    bool ok = !digits.empty() && digits.size() <= 7;
    for (char c : digits) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) seconds = seconds * 10 + (c - '0');
    }
    if (!ok || std::chrono::seconds(seconds) > longest_release_delay) {
        logger().warn("{} 不是有效的秒数，使用默认的 {} 秒", release_delay_variable, default_release_delay.count());
        return default_release_delay;
    }
    return std::chrono::seconds(seconds);
}

// Declared so that release runs window, then web view, then web store. While the window is hidden
// the view and the store may be gone (released); they are built again when needed.
struct FrontendWindow::Parts {
    ViewRecipe recipe;
    std::chrono::seconds release_after;
    unsigned release_timer = 0;
    // Where the page was when its view was released, and the cookies that lived only in the released
    // engine's memory (a browser session), put back when the store opens again.
    std::optional<std::string> resume_url;
    CookieList kept_cookies;

    std::unique_ptr<WebStore> store;
    std::unique_ptr<WebPage> page;
    std::unique_ptr<GtkWidget, WidgetDestroy> window;
    WindowState* state = nullptr;  // owned by the window's delete-event connection

    Parts(ViewRecipe view_recipe, std::chrono::seconds delay) : recipe(std::move(view_recipe)), release_after(delay) {}
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts() { cancel_release(); }

    WebKitWebView* view() const { return page ? page->view() : nullptr; }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window.get()); }
    // Hidden, or minimised in place of hiding; nobody looks at the page.
    bool out_of_sight() const { return !gtk_widget_get_visible(window.get()) || state->minimized; }

    Result<WebStore*> ensure_store();
    Result<WebKitCookieManager*> cookie_store();
    Result<void> ensure_page();
    void schedule_release();
    void cancel_release();
    void release();
    void restore();
};

Result<WebStore*> FrontendWindow::Parts::ensure_store() {
    if (store) return store.get();
    auto opened = WebStore::open();
    if (!opened) return std::unexpected(opened.error());
    store = std::move(*opened);
    for (auto& cookie : kept_cookies)
        if (auto added = add_cookie(store->cookies(), cookie.get()); !added)
            logger().warn("未能恢复网页会话 Cookie：{}", added.error().message());
    kept_cookies.clear();
    return store.get();
}

// The cookie store, opened again when it was released; a store opened only for this goes again later.
Result<WebKitCookieManager*> FrontendWindow::Parts::cookie_store() {
    bool reopened = !store;
    auto opened = ensure_store();
    if (!opened) return fail(opened.error().message());
    if (reopened && out_of_sight()) schedule_release();
    return (*opened)->cookies();
}

// A view on the page the user left, signed in with the same store; a normal page load.
Result<void> FrontendWindow::Parts::ensure_page() {
    if (page) return {};
    auto opened = ensure_store();
    if (!opened) return std::unexpected(opened.error());
    auto built = WebPage::build(gtk_window(), **opened, recipe);
    if (!built) return std::unexpected(built.error());
    page = std::move(*built);
    std::string target = resume_url.value_or(start_url(recipe.hub_url, recipe.signed_in && recipe.signed_in()));
    resume_url.reset();
    webkit_web_view_load_uri(page->view(), target.c_str());
    return {};
}

void FrontendWindow::Parts::schedule_release() {
    if (release_timer != 0) return;
    release_timer = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT_IDLE, static_cast<guint>(release_after.count()),
        [](gpointer self) -> gboolean {
            auto* parts = static_cast<Parts*>(self);
            parts->release_timer = 0;
            parts->release();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void FrontendWindow::Parts::cancel_release() {
    if (release_timer != 0) g_source_remove(release_timer);
    release_timer = 0;
}

// Lets the web view, its web process and the engine's network process go while nobody sees them.
void FrontendWindow::Parts::release() {
    if (!out_of_sight() || !store) return;
    std::optional<std::string> where = resume_url;
    if (page) {
        const char* uri = webkit_web_view_get_uri(page->view());
        if (uri != nullptr && *uri != '\0' && std::string_view(uri) != "about:blank") where = uri;
    }
    // Persistent cookies are on disk already; the session-only ones exist only in the engine's memory.
    auto cookies = read_cookies(store->cookies(), std::nullopt);
    // The wait above runs the main loop: the window may have been shown meanwhile.
    if (!out_of_sight() || !store) return;
    if (!cookies) {
        logger().warn("前台窗口已隐藏，但未能读取网页 Cookie，暂不释放网页视图：{}", cookies.error().message());
        return;
    }
    kept_cookies.clear();
    for (auto& cookie : *cookies)
        if (soup_cookie_get_expires(cookie.get()) == nullptr) kept_cookies.push_back(std::move(cookie));
    resume_url = std::move(where);
    page.reset();
    store.reset();
    logger().info("前台窗口已隐藏 {} 秒，释放网页视图", release_after.count());
}

// Back in sight: the view is built again when it was released.
void FrontendWindow::Parts::restore() {
    cancel_release();
    if (auto built = ensure_page(); !built) logger().warn("无法重新打开前台网页视图：{}", built.error().message());
}

Result<FrontendWindow> FrontendWindow::create(const HubUrl& hub_url, SignedInQuery signed_in_now,
                                              std::optional<std::string_view> stored_session, EventSink sink,
                                              std::chrono::seconds release_after) {
    auto parts = std::make_unique<Parts>(ViewRecipe{hub_url, signed_in_now, sink}, release_after);
    if (!gtk_init_check(nullptr, nullptr)) return fail(Error("无法创建 Velto 窗口", Error("没有可用的图形显示")));

    // Window.
    parts->window.reset(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!parts->window) return fail(Error("无法创建 Velto 窗口", Error("窗口系统拒绝创建窗口")));
    GtkWindow* window = parts->gtk_window();
    gtk_window_set_title(window, "Velto");
    gtk_window_set_default_size(window, window_width, window_height);
    GdkGeometry geometry{};
    geometry.min_width = window_min_width;
    geometry.min_height = window_min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (auto icon = decode_icon()) gtk_window_set_icon(window, icon.get());
    parts->state = new WindowState();
    parts->state->on_restore = [raw = parts.get()] { raw->restore(); };  // the window goes before the parts
    connect_owned(window, "delete-event", G_CALLBACK(on_delete_event), parts->state);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), parts->state);
    gtk_widget_queue_draw(parts->window.get());

    // Web view: persistent store, page scripts at document start, the four handlers.
    auto store = parts->ensure_store();
    if (!store) return fail(Error("无法创建 Velto 前台网页视图", Error(store.error().message())));
    auto page = WebPage::build(window, **store, parts->recipe);
    if (!page) return fail(Error("无法创建 Velto 前台网页视图", Error(page.error().message())));
    parts->page = std::move(*page);

    if (stored_session && !text::is_blank(*stored_session)) {
        if (auto written = write_session_cookie((*store)->cookies(), hub_url, *stored_session); !written)
            logger().warn("无法把已有登录会话写入前台窗口：{}", written.error().message());
    }

    bool signed_in = signed_in_now && signed_in_now();
    std::string start = start_url(hub_url, signed_in);
    if (!g_uri_is_valid(start.c_str(), G_URI_FLAGS_NONE, nullptr))
        return fail(Error(fmt::format("无法打开 {}", signed_in ? "工作台" : "登录页"), Error("网址无效")));
    webkit_web_view_load_uri(parts->view(), start.c_str());
    gtk_widget_show_all(parts->window.get());
    return FrontendWindow(std::move(parts));
}

FrontendWindow::FrontendWindow(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
FrontendWindow::FrontendWindow(FrontendWindow&&) noexcept = default;
FrontendWindow& FrontendWindow::operator=(FrontendWindow&&) noexcept = default;
FrontendWindow::~FrontendWindow() = default;

void FrontendWindow::load(std::string_view url) {
    std::string target(text::trim(url));
    if (!g_uri_is_valid(target.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        logger().warn("前台窗口未能打开页面：{}", "网址无效");
        return;
    }
    if (parts_->page)
        webkit_web_view_load_uri(parts_->view(), target.c_str());
    else
        parts_->resume_url = std::move(target);  // opened when the view is built again
}

std::optional<std::string> FrontendWindow::url() const {
    if (!parts_->page) return parts_->resume_url;
    const char* uri = webkit_web_view_get_uri(parts_->view());
    if (uri == nullptr) return std::nullopt;
    return std::string(uri);
}

std::optional<WipedString> FrontendWindow::session_cookie(const HubUrl& hub_url) {
    auto store = parts_->cookie_store();
    if (!store) return std::nullopt;
    auto cookies = read_cookies(*store, hub_url.trimmed());
    if (!cookies) return std::nullopt;
    std::vector<CookieEntry> entries;
    for (const auto& cookie : *cookies) {
        const char* name = soup_cookie_get_name(cookie.get());
        const char* value = soup_cookie_get_value(cookie.get());
        entries.push_back({name != nullptr ? name : "", WipedString(value != nullptr ? value : "")});
    }
    return pick_session_cookie(entries);
}

Result<void> FrontendWindow::inject_session_cookie(const HubUrl& hub_url, std::string_view value) {
    auto store = parts_->cookie_store();
    if (!store) return fail(fmt::format("无法写入登录会话：{}", store.error().message()));
    return write_session_cookie(*store, hub_url, value);
}

void FrontendWindow::clear_session_cookie(const HubUrl& hub_url) {
    auto store = parts_->cookie_store();
    Result<void> cleared = store ? Result<void>() : Result<void>(std::unexpected(store.error()));
    if (cleared) {
        auto cookie = parse_cookie(hub_url, expired_session_cookie_header(hub_url));
        cleared = cookie ? add_cookie(*store, cookie->get()) : Result<void>(std::unexpected(cookie.error()));
    }
    if (!cleared)
        logger().warn("未能清除窗口登录会话：{}", fmt::format("无法清除登录会话：{}", cleared.error().message()));
}

// Without a view there is no page to change; the next page load gets the scripts and the loop's
// state again.
void FrontendWindow::set_update_pending(bool on) {
    if (parts_->page) run_script_logged(parts_->view(), set_update_pending_script(on), "未能更新侧栏升级入口：{}");
}

void FrontendWindow::apply_client_overrides() {
    if (parts_->page) run_script_logged(parts_->view(), client_overrides_script(), "未能在前台页面应用客户端覆盖：{}");
}

void FrontendWindow::set_page_fullscreen(bool on) {
    if (on)
        gtk_window_fullscreen(parts_->gtk_window());
    else
        gtk_window_unfullscreen(parts_->gtk_window());
}

Result<std::string> FrontendWindow::evaluate_script(std::string_view script) {
    if (!parts_->page) return fail("网页视图已释放");
    std::string source(script);
    WebKitWebView* view = parts_->view();
    auto outcome = wait_async<Result<std::string>>(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            webkit_web_view_evaluate_javascript(view, source.c_str(), static_cast<gssize>(source.size()), nullptr,
                                                nullptr, cancel, done, data);
        },
        [](GObject* source_object, GAsyncResult* result) -> Result<std::string> {
            GError* raw = nullptr;
            GPtr<JSCValue> value(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source_object), result, &raw));
            ErrorPtr error(raw);
            if (error) return fail(error->message);
            CharPtr text(value ? jsc_value_to_string(value.get()) : nullptr);
            return std::string(text ? text.get() : "");
        },
        engine_wait_limit);
    if (!outcome) return fail("网页组件没有及时响应");
    return std::move(*outcome);
}

// Showing builds the view again when it was released, before the window maps, so that the window
// comes back with the page loading as on any navigation.
void FrontendWindow::show() {
    parts_->restore();
    gtk_widget_show_all(parts_->window.get());
    if (parts_->page) gtk_widget_grab_focus(GTK_WIDGET(parts_->view()));
}

void FrontendWindow::hide() {
    gtk_widget_hide(parts_->window.get());
    parts_->schedule_release();
}

void FrontendWindow::minimize_instead_of_hiding() {
    gtk_window_iconify(parts_->gtk_window());
    parts_->schedule_release();
}

bool FrontendWindow::is_visible() const {
    return gtk_widget_get_visible(parts_->window.get());
}

bool FrontendWindow::is_minimized() const {
    return parts_->state->minimized;
}

void FrontendWindow::unminimize() {
    gtk_window_deiconify(parts_->gtk_window());
}

void FrontendWindow::focus() {
    gtk_window_present(parts_->gtk_window());
}

void FrontendWindow::bring_forward() {
    if (is_minimized()) unminimize();
    show();
    if (!is_minimized() && is_visible()) focus();
}

// ---- The Hub chosen on the page for an unreachable one ----
void FrontendWindow::change_hub(const HubUrl& hub_url) {
    parts_->recipe.hub_url = hub_url;
    parts_->resume_url.reset();
    parts_->page.reset();
    if (auto built = parts_->ensure_page(); !built)
        logger().warn("无法重新打开前台网页视图：{}", built.error().message());
    if (parts_->page) gtk_widget_grab_focus(GTK_WIDGET(parts_->view()));
}
// ---- end ----

void FrontendWindow::set_close_request_handler(std::function<void()> handler) {
    parts_->state->on_close = std::move(handler);
}

void* FrontendWindow::native_window() const {
    return parts_->window.get();
}

}  // namespace velto::gtk
