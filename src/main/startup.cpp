#include "main/startup.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <variant>

#include "app/alert.hpp"
#include "app/login.hpp"
#include "app/single_instance.hpp"
#include "app/tray_loop.hpp"
#include "base/log.hpp"
#include "main/choose_desktop.hpp"
#include "main/quit_request.hpp"
#include "main/run.hpp"
#include "ops/sign_in.hpp"
#include "ops/sync.hpp"
#include "platform/linux/display_loss.hpp"
#include "platform/linux/gtk/alert_dialog.hpp"
#include "platform/linux/x11/lent_keys.hpp"
#include "state/config.hpp"
#include "state/in_flight_record.hpp"
#include "state/local_files.hpp"
#include "state/operations_record.hpp"
#include "state/paths.hpp"
#include "state/session.hpp"
#include "state/settings.hpp"

namespace velto::startup {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::main);
}

// The configuration failure path: the whole chain once through the logger, once as a bare
// line appended to the log file, and on standard error.
int exit_on_config_failure(const Error& error) {
    std::string text = error.chain();
    logger().error("{}", text);
    log::append_to_file(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    log::note_exit_reason("配置文件无法读取");
    log::log_exit(1);
    return 1;
}

// The desktop and the way this process operates it, for the start line.
std::string desktop_words(const app::ChosenDesktop& chosen) {
    if (chosen.no_way_in) return "Wayland，没有可用的操作方式";
    switch (chosen.way_in) {
        case platform::WayIn::X11:
            return "X11，经 XTest 输入、经 X 服务器截屏";
        case platform::WayIn::Wlroots:
            return "Wayland（wlroots），经虚拟指针、虚拟键盘和屏幕拷贝";
        case platform::WayIn::Mutter:
            return "Wayland（GNOME），经 Mutter 远程桌面接口";
        case platform::WayIn::Portal:
            return chosen.kind == platform::SessionKind::GnomeWayland ? "Wayland（GNOME），经桌面门户"
                                                                      : "Wayland，经桌面门户";
        case platform::WayIn::None:
            break;
    }
    return "Wayland，没有可用的操作方式";
}

// The stored sign-in and the one in memory go together.
void forget_sign_in(session::Session& session) {
    (void)session::delete_stored();
    session.forget_memory();
}

// The start-up sync's operation stops at its next safe point once a quit signal has come.
std::optional<std::string> quitting() {
    if (!quit_request::requested()) return std::nullopt;
    return std::string(ops::quitting_message);
}

// The window waits for the start-up sync: its heartbeat and pull get one deadline together, its
// requests shorter time-outs, and it starts operations for one tick of the loop at most and no
// computer-use task; the rest go to the worker's first cycle, which then starts as soon as the window is up.
constexpr std::chrono::seconds startup_request_limit{8};

ops::SyncEnvironment startup_sync_environment(const app::DesktopChoice& desktop,
                                              std::shared_ptr<ops::InFlight> in_flight, bool& operations_left) {
    ops::SyncEnvironment env{desktop.host()};
    env.in_flight = std::move(in_flight);
    env.desktop_gone = platform::display_loss::probe;
    env.host.interrupt = quitting;
    env.timeouts.request = startup_request_limit;
    env.opening_limit = startup_request_limit;
    env.budget = ops::heartbeat_interval;
    env.long_tasks = false;
    env.on_left_for_later = [&operations_left] { operations_left = true; };
    if (auto record = paths::operations_record_path())
        env.on_finished = [file = *record](const oplog::Entry& entry) { oplog::append_or_warn(file, entry); };
    return env;
}

// One sync before anything is shown; a Hand the Hub has taken offline starts signed out. True when
// the sync left operations for later.
bool sync_or_resign(const std::string& hub_url, session::Session& session, bool enabled,
                    const app::DesktopChoice& desktop, std::shared_ptr<ops::InFlight> in_flight) {
    bool operations_left = false;
    auto synced = ops::sync_once(hub_url, session, enabled,
                                 startup_sync_environment(desktop, std::move(in_flight), operations_left));
    if (!synced) {
        logger().warn("启动同步未完成：{}", synced.error().chain());
        return false;
    }
    if (*synced == ops::SyncOutcome::Kicked) {
        logger().info("平台已将这台 Hand 下线，需要重新登录");
        forget_sign_in(session);
        return false;
    }
    return operations_left;
}

// Confirms or renews the window's web session of a restored sign-in.
void check_web_session(const std::string& hub_url, session::Session& session) {
    auto status = ops::ensure_client_session(hub_url, *session.credentials());
    if (status) return;
    if (is_kicked(status.error())) {
        logger().info("平台已将这台客户端下线，需要重新登录");
        forget_sign_in(session);
        return;
    }
    logger().warn("启动时未能确认窗口登录会话：{}", status.error().chain());
}

// A quit signal came during the start-up: it ends here as the loop would end at any other moment. A
// signed-in Hand says goodbye; keycodes lent for typing go back; the exit line is written.
int quit_at_start_up(const std::string* hub_url, const session::Session* session, bool enabled) {
    log::note_exit_reason(quit_request::exit_reason);
    // As long as the loop waits for its goodbye: a Hub that does not answer does not hold the quit.
    if (hub_url != nullptr && session != nullptr && session->is_signed_in()) {
        hub::Timeouts timeouts;
        timeouts.request = std::chrono::duration_cast<std::chrono::milliseconds>(tray::quit_grace);
        if (auto client = hub::HubClient::create(*hub_url, timeouts)) {
            auto sent = client->heartbeat(session->credentials()->hand_token.view(), false, enabled);
            if (!sent && !is_kicked(sent.error())) logger().warn("退出前同步离线状态未完成：{}", sent.error().chain());
        }
    }
    platform::x11::KeyLender::shared().give_back_now();
    (void)state::secure_local_files();
    log::log_exit(0);
    return 0;
}

}  // namespace

void notify_login_failure(const Error& error, const app::Alert& alert) {
    logger().warn("未登录：{}", error.chain());
    if (auto text = login::sign_in_alert_text(error)) alert(*text);
}

bool wants_forget_local_login(std::span<const std::string> args) {
    for (const auto& arg : args)
        if (arg == VELTO_FORGET_LOCAL_LOGIN_FLAG) return true;
    return false;
}

int run(std::span<const std::string> args) {
    quit_request::watch();
    // The claim comes first: a second start must neither talk to the Hub nor write a file, the log
    // included (until then lines go to standard error only), and a refused one prints one sentence.
    auto claim = single_instance::claim();
    if (!claim) {
        logger().error("无法确认是否已有 Velto 在运行：{}", claim.error().chain());
        return 1;
    }
    if (std::holds_alternative<single_instance::HeldElsewhere>(*claim)) {
        if (wants_forget_local_login(args)) {
            std::fprintf(stderr, "%s\n", std::string(forget_while_running_message).c_str());
            return 1;
        }
        if (auto asked = single_instance::request_activate(); !asked)
            logger().warn("无法切换到已打开的 Velto：{}", asked.error().chain());
        return 0;
    }
    auto guard = std::move(std::get<single_instance::Guard>(*claim));

    if (auto installed = log::init(paths::log_file_path()); !installed) {
        std::fprintf(stderr, "%s\n", installed.error().message().c_str());
        std::abort();
    }

    if (wants_forget_local_login(args)) {
        session::clear_local_login();
        logger().info("已清理本地登录");
        return 0;
    }
    (void)state::secure_local_files();
    if (quit_request::requested()) return quit_at_start_up(nullptr, nullptr, true);

    auto loaded = config::load();
    if (!loaded) return exit_on_config_failure(loaded.error());
    const std::string hub_url = loaded->config.hub_url;
    logger().info("配置文件：{}", loaded->path.string());
    logger().info("Hub：{}", hub_url);

    session::Session session;
    if (auto restored = session::restore(hub_url)) {
        session = session::Session(std::move(*restored));
    } else {
        logger().warn("无法恢复登录态：{}", restored.error().chain());
    }

    const bool enabled = settings::Settings::load();
    if (quit_request::requested()) return quit_at_start_up(&hub_url, &session, enabled);
    auto chosen = app::choose_desktop_at_start();
    auto desktop = chosen.desktop;
    logger().info("velto-hand {} 已启动；桌面：{}；Hub：{}", VELTO_CLIENT_VERSION, desktop_words(chosen), hub_url);
    if (auto put_back = desktop->host().backend.take_back_leftovers(); put_back > 0)
        logger().info("已收回上次异常退出时借用的 {} 个键位，键盘布局已复原", put_back);

    const auto record = paths::operations_record_path();
    auto in_flight = std::make_shared<ops::InFlight>(record ? std::optional(inflight::beside(*record)) : std::nullopt);
    bool operations_left = false;
    // The sync's own heartbeat goes first; what an earlier instance left on record is settled against
    // its pull.
    if (session.is_signed_in()) operations_left = sync_or_resign(hub_url, session, enabled, *desktop, in_flight);
    if (quit_request::requested()) return quit_at_start_up(&hub_url, &session, enabled);
    if (session.credentials()) check_web_session(hub_url, session);
    if (quit_request::requested()) return quit_at_start_up(&hub_url, &session, enabled);

    if (auto ran = app::run(hub_url, std::move(session), config::default_device_name(), std::move(guard), desktop,
                            chosen.tray_label, app::Handover{std::move(in_flight), operations_left});
        !ran) {
        log::note_exit_reason(ran.error().outermost());
        notify_login_failure(ran.error(), [](std::string_view text) { gtk::show_alert(app::alert_title, text); });
    } else {
        log::note_exit_reason("前台窗口无法打开");
    }
    log::log_exit(0);
    return 0;
}

}  // namespace velto::startup
