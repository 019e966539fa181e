#include "platform/linux/gtk/frontend_window.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "frontend/app_icon.hpp"
#include "frontend/page_scripts.hpp"
#include "frontend/url_policy.hpp"
#include "platform/linux/glib/glib_wait.hpp"
#include "platform/linux/gtk/connecting_cover.hpp"
#include "platform/linux/gtk/header_bar.hpp"
#include "platform/linux/gtk/owned_signal.hpp"
#include "platform/linux/gtk/view_release.hpp"

namespace velto::gtk {

namespace {

using glib::CharPtr;
using glib::ErrorPtr;
using glib::GPtr;
using glib::wait_async;

spdlog::logger& logger() {
    return log::get(log::target::frontend_window);
}

struct WidgetDestroy {
    void operator()(GtkWidget* widget) const {
        if (widget != nullptr) gtk_widget_destroy(widget);
    }
};

// The window's own state: the close request goes to the loop, the minimised state is remembered.
struct WindowState {
    std::function<void()> on_close;
    std::function<void()> on_restore;    // the window came back from being minimised
    std::function<void()> on_minimized;  // the window manager has minimised it
    bool minimized = false;
};

// How long the window manager may take to minimise the window before it is hidden instead.
constexpr guint minimise_limit_ms = 1000;

// Where the window was before it stepped aside for remote input.
struct Aside {
    bool active = false;
    bool hidden = false;
    bool focused = false;
};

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
    if (!was_minimized && state->minimized && state->on_minimized) state->on_minimized();
    return FALSE;
}

GPtr<GdkPixbuf> decode_icon() {
    GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return nullptr;
    auto png = frontend::app_icon_png();
    bool ok = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr) return nullptr;
    // The window icon is RGBA; an image without alpha gets an opaque one.
    return GPtr<GdkPixbuf>(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
}

std::unique_ptr<GtkWidget, WidgetDestroy> new_window() {
    std::unique_ptr<GtkWidget, WidgetDestroy> widget(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!widget) return widget;
    GtkWindow* window = GTK_WINDOW(widget.get());
    gtk_window_set_title(window, "Velto");
    gtk_window_set_default_size(window, window_width, window_height);
    if (auto icon = decode_icon()) gtk_window_set_icon(window, icon.get());
    return widget;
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

}  // namespace

// Declared so that release runs window, then web view, then web store.
struct FrontendWindow::Parts {
    std::unique_ptr<ReleasableView> web;
    std::unique_ptr<GtkWidget, WidgetDestroy> window;
    WindowState* state = nullptr;  // owned by the window's delete-event connection
    std::unique_ptr<HeaderBar> header;
    std::unique_ptr<ConnectingCover> cover;
    std::string icon_name = "Velto";

    // Remote input may reach the window: the page takes none.
    bool guarded = false;
    Aside aside;
    // Waiting for the window manager to minimise the window.
    std::function<void()> pending_clear;
    guint minimise_timer = 0;

    ~Parts() { cancel_minimise_wait(); }

    GtkWindow* gtk_window() const { return GTK_WINDOW(window.get()); }
    // Hidden, or minimised in place of hiding; nobody looks at the page.
    bool out_of_sight() const { return !gtk_widget_get_visible(window.get()) || state->minimized; }

    void apply_guard() {
        if (auto* view = web->view()) gtk_widget_set_sensitive(GTK_WIDGET(view), !guarded);
        header->set_keyboard_reachable(!guarded);
    }
    void apply_icon_name() {
        if (GdkWindow* gdk = gtk_widget_get_window(window.get())) gdk_window_set_icon_name(gdk, icon_name.c_str());
    }
    // The window is out of the way: hidden for sure, and the X server has seen it.
    void cleared() {
        cancel_minimise_wait();
        gdk_display_sync(gtk_widget_get_display(window.get()));
        if (auto clear = std::exchange(pending_clear, nullptr)) clear();
    }
    void cancel_minimise_wait() {
        if (minimise_timer != 0) g_source_remove(minimise_timer);
        minimise_timer = 0;
    }
    // A person's own hiding or showing of the window overrides where step_back would put it.
    void forget_aside() {
        aside = {};
        if (pending_clear) cleared();
    }
};

Result<FrontendWindow> FrontendWindow::create(const HubUrl& hub_url, SignedInQuery signed_in_now,
                                              std::optional<std::string_view> stored_session, EventSink sink,
                                              std::chrono::seconds release_after) {
    if (!gtk_init_check(nullptr, nullptr)) return fail(Error("无法创建 Velto 窗口", Error("没有可用的图形显示")));
    auto parts = std::make_unique<Parts>();
    parts->window = new_window();
    if (!parts->window) return fail(Error("无法创建 Velto 窗口", Error("窗口系统拒绝创建窗口")));
    GtkWindow* window = parts->gtk_window();
    // The page's area holds the minimum size, below the title bar (geometry hints would count the bar in).
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(content, window_min_width, window_min_height);
    gtk_container_add(GTK_CONTAINER(window), content);
    // The page over "正在连接 Hub…", shown from the window's first frame until the page has loaded.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_box_pack_start(GTK_BOX(content), overlay, TRUE, TRUE, 0);
    parts->cover = std::make_unique<ConnectingCover>(GTK_OVERLAY(overlay), hub_url.base());
    parts->web = std::make_unique<ReleasableView>(GTK_CONTAINER(overlay), ViewRecipe{hub_url, signed_in_now, sink},
                                                  release_after, [raw = parts.get()] { return raw->out_of_sight(); });
    parts->web->set_page_built_handler(
        [raw = parts.get()](WebKitWebView* view) { raw->cover->watch(view, raw->web->recipe().hub_url.base()); });
    parts->state = new WindowState();
    parts->state->on_restore = [raw = parts.get()] { raw->web->restore(); };  // the window goes before the parts
    parts->state->on_minimized = [raw = parts.get()] {
        if (raw->pending_clear) raw->cleared();
    };
    parts->header = std::make_unique<HeaderBar>(window);
    g_signal_connect_swapped(
        window, "realize", G_CALLBACK(+[](gpointer raw) { static_cast<Parts*>(raw)->apply_icon_name(); }), parts.get());
    connect_owned(window, "delete-event", G_CALLBACK(on_delete_event), parts->state);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), parts->state);
    gtk_widget_queue_draw(parts->window.get());

    // Web view: persistent store, the stored session as its cookie, then the start page.
    auto store = parts->web->ensure_store();
    if (!store) return fail(Error("无法创建 Velto 前台网页视图", Error(store.error().message())));
    if (stored_session && !text::is_blank(*stored_session)) {
        if (auto written = write_session_cookie((*store)->cookies(), hub_url, *stored_session); !written)
            logger().warn("无法把已有登录会话写入前台窗口：{}", written.error().message());
    }
    bool signed_in = signed_in_now && signed_in_now();
    std::string start = frontend::start_url(hub_url, signed_in);
    if (!g_uri_is_valid(start.c_str(), G_URI_FLAGS_NONE, nullptr))
        return fail(Error(fmt::format("无法打开 {}", signed_in ? "工作台" : "登录页"), Error("网址无效")));
    if (auto page = parts->web->ensure_page(); !page)
        return fail(Error("无法创建 Velto 前台网页视图", Error(page.error().message())));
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
    parts_->web->load(std::move(target));
}

std::optional<std::string> FrontendWindow::url() const {
    return parts_->web->url();
}

std::optional<WipedString> FrontendWindow::session_cookie(const HubUrl& hub_url) {
    auto store = parts_->web->cookie_store();
    if (!store) return std::nullopt;
    return read_session_cookie(*store, hub_url);
}

Result<void> FrontendWindow::inject_session_cookie(const HubUrl& hub_url, std::string_view value) {
    auto store = parts_->web->cookie_store();
    if (!store) return fail(fmt::format("无法写入登录会话：{}", store.error().message()));
    return write_session_cookie(*store, hub_url, value);
}

void FrontendWindow::clear_session_cookie(const HubUrl& hub_url) {
    auto store = parts_->web->cookie_store();
    auto cleared = store ? expire_session_cookie(*store, hub_url) : Result<void>(std::unexpected(store.error()));
    if (!cleared)
        logger().warn("未能清除窗口登录会话：{}", fmt::format("无法清除登录会话：{}", cleared.error().message()));
}

// Without a view there is no page to change; the next page load gets the scripts and the loop's
// state again.
void FrontendWindow::set_update_pending(bool on) {
    if (auto* view = parts_->web->view())
        run_script_logged(view, frontend::set_update_pending_script(on), "未能更新侧栏升级入口：{}");
}

void FrontendWindow::apply_client_overrides() {
    if (auto* view = parts_->web->view())
        run_script_logged(view, frontend::client_overrides_script(), "未能在前台页面应用客户端覆盖：{}");
}

void FrontendWindow::set_page_fullscreen(bool on) {
    if (on)
        gtk_window_fullscreen(parts_->gtk_window());
    else
        gtk_window_unfullscreen(parts_->gtk_window());
}

void FrontendWindow::show_notice(std::string_view text) {
    CharPtr escaped(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
    std::string html = fmt::format(
        "<!doctype html><meta charset=\"utf-8\"><title>Velto</title><body style=\"font:16px sans-serif;"
        "margin:15vh auto;max-width:36em;padding:0 2em;color:#333\"><p id=\"veltoNotice\">{}</p>",
        escaped.get());
    if (auto* view = parts_->web->view()) webkit_web_view_load_html(view, html.c_str(), nullptr);
}

Result<std::string> FrontendWindow::evaluate_script(std::string_view script) {
    WebKitWebView* view = parts_->web->view();
    if (view == nullptr) return fail("网页视图已释放");
    std::string source(script);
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
    parts_->web->restore();
    gtk_widget_show_all(parts_->window.get());
    if (auto* view = parts_->web->view()) gtk_widget_grab_focus(GTK_WIDGET(view));
}

void FrontendWindow::hide() {
    gtk_widget_hide(parts_->window.get());
    parts_->web->schedule_release();
}

void FrontendWindow::minimize_instead_of_hiding() {
    gtk_window_iconify(parts_->gtk_window());
    parts_->web->schedule_release();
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

void FrontendWindow::change_hub(const HubUrl& hub_url) {
    if (auto built = parts_->web->change_hub(hub_url); !built)
        logger().warn("无法重新打开前台网页视图：{}", built.error().message());
    if (auto* view = parts_->web->view()) gtk_widget_grab_focus(GTK_WIDGET(view));
}

void FrontendWindow::set_close_request_handler(std::function<void()> handler) {
    parts_->state->on_close = std::move(handler);
}

void FrontendWindow::set_header_handlers(std::function<void(bool)> on_switch, std::function<void()> on_quit) {
    parts_->header->set_handlers(HeaderHandlers{std::move(on_switch), std::move(on_quit)});
}

void FrontendWindow::show_status(const std::string& status, bool enabled) {
    parts_->header->show(status, enabled);
    parts_->icon_name = "Velto · " + status;
    parts_->apply_icon_name();
}

void FrontendWindow::step_aside(bool hide, std::function<void()> clear) {
    auto& p = *parts_;
    p.guarded = true;
    p.apply_guard();
    if (p.pending_clear) p.cleared();  // an earlier step aside still waiting: that operation is over
    if (p.out_of_sight()) {
        // Still aside from the operation before: it comes back as it was before that one.
        if (!p.aside.active) p.aside = {};
        clear();
        return;
    }
    p.aside = Aside{.active = true, .hidden = hide, .focused = gtk_window_is_active(p.gtk_window()) != FALSE};
    p.pending_clear = std::move(clear);
    if (hide) {
        gtk_widget_hide(p.window.get());
        p.cleared();
        return;
    }
    gtk_window_iconify(p.gtk_window());
    // Without a window manager nothing minimises it: hidden instead, and shown again afterwards.
    p.minimise_timer = g_timeout_add(
        minimise_limit_ms,
        [](gpointer raw) -> gboolean {
            auto* parts = static_cast<Parts*>(raw);
            parts->minimise_timer = 0;
            parts->aside.hidden = true;
            logger().info("窗口管理器没有及时最小化前台窗口，远程操作期间改为隐藏");
            gtk_widget_hide(parts->window.get());
            parts->cleared();
            return G_SOURCE_REMOVE;
        },
        &p);
}

void FrontendWindow::step_back() {
    auto& p = *parts_;
    p.guarded = false;
    p.apply_guard();
    Aside aside = std::exchange(p.aside, {});
    if (p.pending_clear) p.cleared();
    if (!aside.active || !p.out_of_sight()) return;
    // Both, whichever way it went: a window hidden after its minimise request would otherwise map
    // minimised again.
    gtk_window_deiconify(p.gtk_window());
    gtk_widget_show(p.window.get());
    if (aside.focused) gtk_window_present(p.gtk_window());
}

void* FrontendWindow::native_window() const {
    return parts_->window.get();
}

}  // namespace velto::gtk
