#include "main/run.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include "app/alert.hpp"
#include "app/effects.hpp"
#include "app/permissions.hpp"
#include "app/single_instance.hpp"
#include "app/tray_loop.hpp"
#include "app/worker.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/session_env.hpp"
#include "main/quit_request.hpp"
#include "platform/linux/display_loss.hpp"
#include "platform/linux/gtk/alert_dialog.hpp"
#include "platform/linux/gtk/desktop_session.hpp"
#include "platform/linux/gtk/frontend_window.hpp"
#include "platform/linux/gtk/indicator.hpp"
#include "platform/linux/gtk/loop_binding.hpp"
#include "platform/linux/gtk/tray_host.hpp"
#include "platform/linux/gtk/tray_icon_file.hpp"
#include "platform/linux/gtk/window_port.hpp"
#include "platform/linux/x11/lent_keys.hpp"
#include "platform/linux/x11/stop_key.hpp"
#include "state/local_files.hpp"
#include "state/paths.hpp"
#include "state/settings.hpp"
#include "state/user_control.hpp"

namespace velto::app {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::tray);
}

void show_alert(std::string_view text) {
    gtk::show_alert(alert_title, text);
}

// Everything the running client owns. It lives on the main thread's stack for the rest of the
// process, which ends from inside the binding; the claim is then released by the operating system.
class App {
public:
    App(std::string hub_url, session::Session session, std::string device_name, single_instance::Guard guard,
        std::shared_ptr<const DesktopChoice> desktop, std::string path_label, Handover handover)
        : hub_url_(std::move(hub_url)),
          session_(std::move(session)),
          device_name_(std::move(device_name)),
          signed_in_at_start_(session_.is_signed_in()),
          guard_(std::move(guard)),
          desktop_(std::move(desktop)),
          path_label_(std::move(path_label)),
          in_flight_(std::move(handover.in_flight)),
          operations_left_(handover.operations_left) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Result<void> run();

private:
    // What the window's navigation policy sees: the loop's sign-in once it runs.
    bool signed_in() const {
        const auto* loop = binding_.loop();
        return loop != nullptr ? loop->signed_in() : signed_in_at_start_;
    }
    std::optional<std::string> stored_session() const;

    HubUrl hub_url_;
    session::Session session_;
    std::string device_name_;
    bool signed_in_at_start_;
    single_instance::Guard guard_;
    std::shared_ptr<const DesktopChoice> desktop_;
    std::string path_label_;
    std::shared_ptr<ops::InFlight> in_flight_;
    bool operations_left_;
    gtk::LoopBinding binding_;
    std::unique_ptr<platform::x11::StopKey> stop_key_;
};

std::optional<std::string> App::stored_session() const {
    if (session_.credentials() && !text::is_blank(session_.credentials()->cookie.view()))
        return session_.credentials()->cookie.str();
    return std::nullopt;
}

Result<void> App::run() {
    // Not a sign-in failure: the alert names what could not be written and why (a full disk, say).
    auto icon_dir = gtk::prepare_tray_icon();
    if (!icon_dir) {
        const std::string reason = icon_dir.error().chain();
        logger().error("无法启动：{}", reason);
        log::note_exit_reason("无法启动：" + reason);
        // The alert logs the sentence as given (Chinese) and shows it in the reader's language.
        show_alert(fmt::format(fmt::runtime(i18n::marked("Velto 未能启动：{}。请处理后再启动 Velto。")), reason));
        return {};
    }

    auto queue =
        std::make_shared<gtk::MainQueue>([this](app_events::TrayMsg msg) { binding_.deliver(std::move(msg)); });
    single_instance::spawn_activate_listener(guard_,
                                             [queue] { (void)queue->post(app_events::tray_msg::ShowWindow{}); });

    // The pause switch: flipped by the tray on the main thread, read by the worker at its safe points.
    auto control = std::make_shared<control::UserControl>(settings::Settings::load());
    auto [jobs, receiver] = worker::make_job_channel();
    const auto record = paths::operations_record_path();
    platform::display_loss::watch(in_flight_, record);
    (void)worker::start_worker(
        std::move(receiver), queue,
        worker::production_operations(desktop_, control, queue,
                                      worker::Recording{record, in_flight_, platform::display_loss::probe}));

    auto window = gtk::FrontendWindow::create(
        hub_url_, [this] { return signed_in(); }, stored_session(), app_events::frontend_sink(queue));
    if (!window) {
        queue->close();
        logger().error("无法打开前台窗口：{}", window.error().chain());
        show_alert(i18n::marked("无法打开 Velto 窗口。这台电脑可能缺少可用的网页显示组件，请查看本机日志后再试。"));
        return {};
    }
    window->set_close_request_handler([this] { binding_.close_requested(); });
    window->set_header_handlers([this](bool enabled) { binding_.window_switch(enabled); },
                                [this] { binding_.menu(tray::MenuItem::Quit); });

    tray::Loop::Parts parts;
    parts.hub_url = hub_url_;
    parts.session = std::move(session_);
    parts.enabled = control->enabled();
    parts.path_label = path_label_;
    parts.sync_at_start = operations_left_;
    auto tray_host = gtk::TrayHost::watch();
    parts.tray_factory =
        gtk::make_indicator_factory(*icon_dir, tray_host, [this](tray::MenuItem item) { binding_.menu(item); });
    parts.window = std::make_unique<gtk::WindowPort>(std::move(*window), hub_url_, tray_host);
    parts.effects = std::make_unique<AppEffects>(EffectParts{
        .alert = show_alert,
        .open_in_browser = gtk::open_in_browser,
        .request_permissions = [] { permissions::maybe_request_permissions(); },
        .jobs = std::move(jobs),
        .proxy = queue,
        .device_name = device_name_,
        .control = control,
    });
    // The web engine creates its stores with the default modes while it runs (inside the private
    // data folder); on the way out they are made private like every other file of ours.
    // The stop key pauses from any window, as the switches do.
    auto stop_key = platform::x11::watch_stop_key(desktop::is_wayland_session(desktop::SessionEnv::from_process()),
                                                  [this] { binding_.stop_key(); });
    if (stop_key) {
        stop_key_ = std::move(*stop_key);
        logger().info("停止键：在任何窗口按 {} 即暂停远程操控", platform::x11::stop_key_chord);
    } else {
        logger().warn("停止键不可用：{}", stop_key.error());
    }
    binding_.set_before_exit([] {
        // Keycodes lent for typing go back with us, once the receiver has read the last keys.
        platform::x11::KeyLender::shared().give_back_now();
        (void)state::secure_local_files();
        log::log_exit(0);
    });
    binding_.start(std::make_unique<tray::Loop>(std::move(parts), tray::Clock::now()), queue);
    // The loop watches the quit signals from here on; one that came while the window was being built
    // was only noted, and quits now as it would have then.
    if (quit_request::requested()) {
        log::note_exit_reason(quit_request::exit_reason);
        binding_.menu(tray::MenuItem::Quit);
    }
    gtk::run_main_loop();
    ::_exit(0);
}

}  // namespace

Result<void> run(std::string hub_url, session::Session session, std::string device_name, single_instance::Guard guard,
                 std::shared_ptr<const DesktopChoice> desktop, std::string path_label, Handover handover) {
    if (!gtk::init_display()) return fail("无法连接到桌面显示（DISPLAY）");
    App app(std::move(hub_url), std::move(session), std::move(device_name), std::move(guard), std::move(desktop),
            std::move(path_label), std::move(handover));
    return app.run();
}

}  // namespace velto::app
