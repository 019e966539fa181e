#include "platform/linux/gtk/frontend_window.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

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
    static_cast<WindowState*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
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

WebKitCookieManager* cookie_manager(WebKitWebView* view) {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view);
    return data != nullptr ? webkit_website_data_manager_get_cookie_manager(data) : nullptr;
}

// Sets one cookie and waits until the store has it; the engine's error text on failure.
Result<void> add_cookie(WebKitWebView* view, SoupCookie* cookie) {
    WebKitCookieManager* manager = cookie_manager(view);
    if (manager == nullptr) return fail("网页视图没有 Cookie 存储");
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

Result<std::vector<CookieEntry>> list_cookies(WebKitWebView* view, std::string_view url) {
    WebKitCookieManager* manager = cookie_manager(view);
    if (manager == nullptr) return fail("网页视图没有 Cookie 存储");
    std::string uri(text::trim(url));
    auto outcome = wait_async<Result<std::vector<CookieEntry>>>(
        [&](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
            webkit_cookie_manager_get_cookies(manager, uri.c_str(), cancel, done, data);
        },
        [](GObject* source, GAsyncResult* result) -> Result<std::vector<CookieEntry>> {
            GError* raw = nullptr;
            GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw);
            ErrorPtr error(raw);
            if (error) return fail(error->message);
            std::vector<CookieEntry> entries;
            for (GList* item = list; item != nullptr; item = item->next) {
                auto* cookie = static_cast<SoupCookie*>(item->data);
                const char* name = soup_cookie_get_name(cookie);
                const char* value = soup_cookie_get_value(cookie);
                entries.push_back({name != nullptr ? name : "", WipedString(value != nullptr ? value : "")});
            }
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            return entries;
        },
        engine_wait_limit);
    if (!outcome) return fail("网页组件没有及时响应");
    return std::move(*outcome);
}

Result<void> write_session_cookie(WebKitWebView* view, const HubUrl& hub_url, std::string_view value) {
    auto header = session_cookie_header(hub_url, value);
    if (!header) return std::unexpected(header.error());
    auto cookie = parse_cookie(hub_url, *header);
    if (!cookie) return fail(fmt::format("无法写入登录会话：{}", cookie.error().message()));
    if (auto added = add_cookie(view, cookie->get()); !added)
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

// A persistent (not private) store under the data directory, cookies kept in SQLite.
GPtr<WebKitWebContext> make_web_context() {
    auto dir = webview_data_dir();
    if (!dir) return GPtr<WebKitWebContext>(webkit_web_context_new());
    std::string data_dir = dir->string();
    std::string cache_dir = (*dir / "cache").string();
    GPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    if (!manager) return nullptr;
    std::string cookie_file = (*dir / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return GPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace

// Declared so that release runs window, then web view, then web context.
struct FrontendWindow::Parts {
    GPtr<WebKitWebContext> context;
    GPtr<WebKitWebView> web_view;
    std::unique_ptr<GtkWidget, WidgetDestroy> window;
    WindowState* state = nullptr;  // owned by the window's delete-event connection

    WebKitWebView* view() const { return web_view.get(); }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window.get()); }
};

Result<FrontendWindow> FrontendWindow::create(const HubUrl& hub_url, SignedInQuery signed_in_now,
                                              std::optional<std::string_view> stored_session, EventSink sink) {
    auto parts = std::make_unique<Parts>();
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
    connect_owned(window, "delete-event", G_CALLBACK(on_delete_event), parts->state);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), parts->state);
    gtk_widget_queue_draw(parts->window.get());

    // Web view: persistent store, page scripts at document start, the four handlers.
    parts->context = make_web_context();
    if (!parts->context) return fail(Error("无法创建 Velto 前台网页视图", Error("网页数据存储无法建立")));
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
                  new MessageHandler{sink});
    webkit_user_content_manager_register_script_message_handler(content.get(), ipc_handler_name);

    GPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);

    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts->context.get(), "user-content-manager",
                                content.get(), "settings", settings.get(), nullptr));
    if (view == nullptr) return fail(Error("无法创建 Velto 前台网页视图", Error("网页引擎无法创建视图")));
    parts->web_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    HubUrl hub = hub_url;
    connect_owned(view, "decide-policy", G_CALLBACK(on_decide_policy), new PolicyHandler{hub, signed_in_now, sink});
    connect_owned(view, "create", G_CALLBACK(on_create), new PolicyHandler{hub, signed_in_now, sink});
    connect_owned(view, "load-changed", G_CALLBACK(on_load_changed), new LoadHandler{sink});
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);

    if (stored_session && !text::is_blank(*stored_session)) {
        if (auto written = write_session_cookie(parts->view(), hub_url, *stored_session); !written)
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
    webkit_web_view_load_uri(parts_->view(), target.c_str());
}

std::optional<std::string> FrontendWindow::url() const {
    const char* uri = webkit_web_view_get_uri(parts_->view());
    if (uri == nullptr) return std::nullopt;
    return std::string(uri);
}

std::optional<WipedString> FrontendWindow::session_cookie(const HubUrl& hub_url) {
    auto cookies = list_cookies(parts_->view(), hub_url.trimmed());
    if (!cookies) return std::nullopt;
    return pick_session_cookie(*cookies);
}

Result<void> FrontendWindow::inject_session_cookie(const HubUrl& hub_url, std::string_view value) {
    return write_session_cookie(parts_->view(), hub_url, value);
}

void FrontendWindow::clear_session_cookie(const HubUrl& hub_url) {
    auto cookie = parse_cookie(hub_url, expired_session_cookie_header(hub_url));
    auto cleared = cookie ? add_cookie(parts_->view(), cookie->get()) : Result<void>(std::unexpected(cookie.error()));
    if (!cleared)
        logger().warn("未能清除窗口登录会话：{}", fmt::format("无法清除登录会话：{}", cleared.error().message()));
}

void FrontendWindow::set_update_pending(bool on) {
    run_script_logged(parts_->view(), set_update_pending_script(on), "未能更新侧栏升级入口：{}");
}

void FrontendWindow::apply_client_overrides() {
    run_script_logged(parts_->view(), client_overrides_script(), "未能在前台页面应用客户端覆盖：{}");
}

void FrontendWindow::set_page_fullscreen(bool on) {
    if (on)
        gtk_window_fullscreen(parts_->gtk_window());
    else
        gtk_window_unfullscreen(parts_->gtk_window());
}

Result<std::string> FrontendWindow::evaluate_script(std::string_view script) {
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

void FrontendWindow::show() {
    gtk_widget_show_all(parts_->window.get());
}

void FrontendWindow::hide() {
    gtk_widget_hide(parts_->window.get());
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

void FrontendWindow::set_close_request_handler(std::function<void()> handler) {
    parts_->state->on_close = std::move(handler);
}

void* FrontendWindow::native_window() const {
    return parts_->window.get();
}

}  // namespace velto::gtk
