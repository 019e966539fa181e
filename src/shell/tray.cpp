#include "shell/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <mutex>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "desktop/image.hpp"
#include "frontend/app_icon.hpp"
#include "frontend/frontend_window.hpp"
#include "ops/sign_in.hpp"
#include "shell/alert.hpp"
#include "shell/permissions.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray_loop.hpp"
#include "shell/worker.hpp"
#include "state/paths.hpp"

namespace velto::tray {

namespace {

using app_events::TrayMsg;

spdlog::logger& logger() {
    return log::get(log::target::tray);
}

// The loop's proxy: a queue that any thread may post to, drained on the main thread.
class GlibProxy final : public app_events::LoopProxy {
public:
    explicit GlibProxy(std::function<void(TrayMsg)> deliver) : deliver_(std::move(deliver)) {}

    bool post(TrayMsg msg) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(msg));
        if (!wake_scheduled_) {
            wake_scheduled_ = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, &GlibProxy::drain, this, nullptr);
        }
        return true;
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
    }

private:
    static gboolean drain(gpointer self_ptr) {
        auto* self = static_cast<GlibProxy*>(self_ptr);
        while (true) {
            std::optional<TrayMsg> next;
            {
                std::lock_guard lock(self->mutex_);
                if (self->queue_.empty() || self->closed_) {
                    self->wake_scheduled_ = false;
                    return G_SOURCE_REMOVE;
                }
                next = std::move(self->queue_.front());
                self->queue_.pop_front();
            }
            self->deliver_(std::move(*next));
        }
    }

    std::function<void(TrayMsg)> deliver_;
    std::mutex mutex_;
    std::deque<TrayMsg> queue_;
    bool wake_scheduled_ = false;
    bool closed_ = false;
};

struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

// The Ayatana indicator; the tooltip is its title, since StatusNotifier items have no tooltip call.
class IndicatorIcon final : public TrayIcon {
public:
    IndicatorIcon(AppIndicator* indicator, std::unique_ptr<GDBusConnection, GObjectDeleter> session_bus)
        : session_bus_(std::move(session_bus)), indicator_(indicator) {}
    ~IndicatorIcon() override { app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE); }
    Result<void> set_tooltip(const std::string& text) override {
        app_indicator_set_title(indicator_.get(), text.c_str());
        app_indicator_set_icon_full(indicator_.get(), icon_name, text.c_str());
        return {};
    }
    static constexpr const char* icon_name = "velto-hand-tray";

private:
    std::unique_ptr<GDBusConnection, GObjectDeleter> session_bus_;
    std::unique_ptr<AppIndicator, GObjectDeleter> indicator_;
};

class IndicatorFactory final : public TrayFactory {
public:
    IndicatorFactory(std::filesystem::path icon_dir, GtkWidget* menu) : icon_dir_(std::move(icon_dir)), menu_(menu) {}
    ~IndicatorFactory() override {
        if (menu_ != nullptr) g_object_unref(menu_);
    }

    Result<std::unique_ptr<TrayIcon>> build(const std::string& tooltip) override {
        // The indicator library races its own bus connection against its watch of the
        // StatusNotifier watcher; when the watch wins, the item never registers. With the shared
        // session connection already open, its connection is ready first.
        std::unique_ptr<GDBusConnection, GObjectDeleter> session_bus(
            g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        AppIndicator* indicator = app_indicator_new_with_path(
            "velto-hand", IndicatorIcon::icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
        if (indicator == nullptr) return fail("无法创建托盘指示器");
        auto icon = std::make_unique<IndicatorIcon>(indicator, std::move(session_bus));
        app_indicator_set_menu(indicator, GTK_MENU(menu_));
        g_object_unref(menu_);  // the indicator holds its own reference now
        menu_ = nullptr;
        (void)icon->set_tooltip(tooltip);
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        return std::unique_ptr<TrayIcon>(std::move(icon));
    }

private:
    std::filesystem::path icon_dir_;
    GtkWidget* menu_;
};

// The front-end window as the loop drives it.
class WindowPort final : public Window {
public:
    WindowPort(frontend::FrontendWindow window, std::string hub_url)
        : window_(std::move(window)), hub_url_(std::move(hub_url)) {}
    void load(const std::string& url) override { window_.load(url); }
    std::optional<std::string> url() override { return window_.url(); }
    std::optional<WipedString> session_cookie() override { return window_.session_cookie(hub_url_); }
    Result<void> inject_session_cookie(const std::string& cookie) override {
        return window_.inject_session_cookie(hub_url_, cookie);
    }
    void clear_session_cookie() override { window_.clear_session_cookie(hub_url_); }
    void apply_client_overrides() override { window_.apply_client_overrides(); }
    void set_update_pending(bool pending) override { window_.set_update_pending(pending); }
    void set_page_fullscreen(bool fullscreen) override { window_.set_page_fullscreen(fullscreen); }
    void hide() override { window_.hide(); }
    void bring_forward() override { window_.bring_forward(); }
    frontend::FrontendWindow& window() { return window_; }

private:
    frontend::FrontendWindow window_;
    std::string hub_url_;
};

class DesktopEffects final : public Effects {
public:
    DesktopEffects(worker::JobSender jobs, app_events::ProxyPtr proxy)
        : jobs_(std::move(jobs)), proxy_(std::move(proxy)) {}

    void alert(const std::string& text) override { alert::show("Velto", text); }
    void maybe_request_permissions() override { permissions::maybe_request_permissions(); }
    Result<void> open_external(const std::string& url) override {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            Error failure(error != nullptr ? error->message : "无法打开链接");
            g_clear_error(&error);
            return fail(failure);
        }
        return {};
    }
    void delete_stored() override { (void)session::delete_stored(); }
    bool send_job(app_events::WorkerJob job) override { return jobs_.send(std::move(job)); }

    bool start_web_login(const std::string& hub_url, std::string_view cookie) override {
        return threads::spawn_detached("velto-hand-web-login", [hub_url, cookie = WipedString(cookie), proxy = proxy_] {
            using namespace app_events;
            auto signed_in = ops::sign_in_from_session_cookie(hub_url, cookie.view());
            CredentialsOrError result = signed_in ? CredentialsOrError(std::move(*signed_in))
                                                  : CredentialsOrError(signed_in.error().outermost());
            (void)proxy->post(tray_msg::Frontend{frontend_event::WebLoginFinished{std::move(result)}});
        });
    }

    bool start_session_renewal(const std::string& hub_url, const session::Credentials& credentials) override {
        return threads::spawn_detached(
            "velto-hand-session-renew",
            [hub_url, credentials = session::Credentials(credentials), proxy = proxy_]() mutable {
                using namespace app_events;
                auto status = ops::ensure_client_session(hub_url, credentials);
                frontend_event::SessionRenewalFinished finished;
                if (status) {
                    finished.status = *status;
                    finished.result = std::move(credentials);
                } else {
                    finished.result = status.error().outermost();
                }
                (void)proxy->post(tray_msg::Frontend{std::move(finished)});
            });
    }

    bool start_web_logout(const std::string& hub_url, const session::Credentials& credentials) override {
        return threads::spawn_detached("velto-hand-web-logout",
                                       [hub_url, credentials] { ops::sign_out_client(hub_url, credentials); });
    }

private:
    worker::JobSender jobs_;
    app_events::ProxyPtr proxy_;
};

// Owns the loop and the GLib sources that drive it; lives until the process ends.
class Binding {
public:
    void start(std::unique_ptr<Loop> loop, std::shared_ptr<GlibProxy> proxy) {
        loop_ = std::move(loop);
        proxy_ = std::move(proxy);
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer self) -> gboolean {
                auto* binding = static_cast<Binding*>(self);
                binding->after(binding->loop_->on_start());
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        reschedule();
    }

    void deliver(TrayMsg msg) {
        if (!loop_) return;
        after(loop_->on_message(std::move(msg), Clock::now()));
    }
    void close_requested() {
        if (loop_) after(loop_->on_close_request());
    }
    void menu(MenuItem item) {
        if (loop_) after(loop_->on_menu(item, Clock::now()));
    }

private:
    void after(Exit exit) {
        if (exit) finish(*exit);
        reschedule();
    }

    // One timer at the loop's next instant; none while quitting without a deadline.
    void reschedule() {
        if (timer_ != 0) g_source_remove(timer_);
        timer_ = 0;
        auto at = loop_->wake_at();
        if (!at) {
            finish(0);
            return;
        }
        auto delay = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now());
        guint ms = delay.count() > 0 ? static_cast<guint>(delay.count()) : 0;
        timer_ = g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms,
            [](gpointer self) -> gboolean {
                auto* binding = static_cast<Binding*>(self);
                binding->timer_ = 0;
                binding->after(binding->loop_->on_wakeup(Clock::now()));
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    // Releases the loop state (tray icon, window, job channel, credentials), then ends the process.
    // Threads are not joined and the single-instance guard is left to the operating system.
    [[noreturn]] void finish(int code) {
        if (code != 1) {
            proxy_->close();
            loop_.reset();
            // Let the tray item and the window go away on the display; bounded, never a wait.
            for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
            }
        }
        std::fflush(nullptr);
        ::_exit(code);
    }

    std::unique_ptr<Loop> loop_;
    std::shared_ptr<GlibProxy> proxy_;
    guint timer_ = 0;
};

// Decodes the built-in image and writes it where the indicator can load it by name.
Result<std::filesystem::path> prepare_tray_icon() {
    auto png = frontend::app_icon_png();
    auto decoded = desktop::decode_png(std::span<const std::uint8_t>(png.data(), png.size()));
    if (!decoded) return fail(Error(decoded.error()).context("无法加载托盘图标"));

    GError* error = nullptr;
    std::unique_ptr<GdkPixbuf, GObjectDeleter> pixbuf(gdk_pixbuf_new_from_data(
        decoded->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(decoded->width),
        static_cast<int>(decoded->height), static_cast<int>(decoded->width * 4), nullptr, nullptr));
    if (!pixbuf) return fail(Error("图标格式无效", Error("像素数据无法使用")).context("无法加载托盘图标"));

    auto data_dir = paths::app_data_local_dir();
    if (!data_dir) return fail(Error("找不到本机数据目录").context("无法加载托盘图标"));
    auto icon_dir = *data_dir / "tray";
    std::error_code ec;
    std::filesystem::create_directories(icon_dir, ec);
    auto icon_path = icon_dir / (std::string(IndicatorIcon::icon_name) + ".png");
    if (!gdk_pixbuf_save(pixbuf.get(), icon_path.c_str(), "png", &error, nullptr)) {
        Error cause(error != nullptr ? error->message : "无法写入图标");
        g_clear_error(&error);
        return fail(Error("图标格式无效", cause).context("无法加载托盘图标"));
    }
    return icon_dir;
}

GtkWidget* build_menu(Binding& binding) {
    GtkWidget* menu = gtk_menu_new();
    auto add_item = [&](const char* label, MenuItem item) {
        GtkWidget* widget = gtk_menu_item_new_with_label(label);
        g_object_set_data(G_OBJECT(widget), "velto-item", GINT_TO_POINTER(static_cast<int>(item) + 1));
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                             auto which = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "velto-item")) - 1;
                             static_cast<Binding*>(data)->menu(static_cast<MenuItem>(which));
                         }),
                         &binding);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    };
    add_item("打开", MenuItem::Open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    add_item("退出", MenuItem::Quit);
    gtk_widget_show_all(menu);
    g_object_ref_sink(menu);
    return menu;
}

Result<void> run_primary(std::string hub_url, session::Session session, single_instance::Guard guard) {
    auto icon_dir = prepare_tray_icon();
    if (!icon_dir) return fail(icon_dir.error());

    static Binding binding;  // outlives the loop: the process ends from inside it
    auto proxy = std::make_shared<GlibProxy>([](TrayMsg msg) { binding.deliver(std::move(msg)); });

    single_instance::spawn_activate_listener(guard, [proxy] { (void)proxy->post(app_events::tray_msg::ShowWindow{}); });

    auto [jobs, receiver] = worker::make_job_channel();
    (void)worker::start_worker(std::move(receiver), proxy, worker::production_operations());

    auto signed_in_flag = std::make_shared<std::atomic<bool>>(session.is_signed_in());
    std::optional<std::string> stored_session;
    if (session.credentials() && !text::is_blank(session.credentials()->cookie.view()))
        stored_session = session.credentials()->cookie.str();

    auto window = frontend::FrontendWindow::create(hub_url, signed_in_flag, stored_session, proxy);
    if (!window) {
        logger().error("无法打开前台窗口：{}", window.error().chain());
        alert::show("Velto", "无法打开 Velto 窗口。这台电脑可能缺少可用的网页显示组件，请查看本机日志后再试。");
        return {};
    }
    window->set_close_request_handler([] { binding.close_requested(); });

    const bool enabled = settings::Settings::load();
    GtkWidget* menu = build_menu(binding);

    Loop::Parts parts;
    parts.hub_url = hub_url;
    parts.session = std::move(session);
    parts.enabled = enabled;
    parts.signed_in_flag = signed_in_flag;
    parts.tray_factory = std::make_unique<IndicatorFactory>(*icon_dir, menu);
    parts.window = std::make_unique<WindowPort>(std::move(*window), hub_url);
    parts.effects = std::make_unique<DesktopEffects>(std::move(jobs), proxy);
    // From here the guard lives as long as the process: the OS releases the lock when it ends.
    static std::optional<single_instance::Guard> held;
    held.emplace(std::move(guard));
    binding.start(std::make_unique<Loop>(std::move(parts), Clock::now()), proxy);
    gtk_main();
    ::_exit(0);
}

}  // namespace

Result<void> run(std::string hub_url, session::Session session) {
    auto claim = single_instance::claim();
    if (!claim) return fail(claim.error());
    if (std::holds_alternative<single_instance::HeldElsewhere>(*claim)) {
        if (auto asked = single_instance::request_activate(); !asked)
            logger().warn("无法切换到已打开的 Velto：{}", asked.error().chain());
        return {};
    }
    if (!gtk_init_check(nullptr, nullptr)) return fail("无法连接到桌面显示（DISPLAY）");
    return run_primary(std::move(hub_url), std::move(session), std::move(std::get<single_instance::Guard>(*claim)));
}

}  // namespace velto::tray
