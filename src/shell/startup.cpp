#include "shell/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/log.hpp"
#include "launch/linux_platform.hpp"
#include "ops/sign_in.hpp"
#include "ops/sync.hpp"
#include "platform/linux/x11/backend.hpp"
#include "shell/alert.hpp"
#include "shell/login.hpp"
#include "shell/tray.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "state/session.hpp"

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
    if (auto path = paths::log_file_path()) {
        std::error_code ec;
        if (path->has_parent_path()) std::filesystem::create_directories(path->parent_path(), ec);
        std::ofstream file(*path, std::ios::app);
        if (file) file << text << '\n';
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

// One sync before anything is shown; a Hand the Hub has taken offline starts signed out.
void sync_or_resign(const std::string& hub_url, session::Session& session, bool enabled) {
    platform::x11::Backend desktop;
    app_launch::LinuxLaunchPlatform launcher;
    auto synced = ops::sync_once(hub_url, session, enabled, ops::SyncEnvironment{{desktop, launcher}});
    if (!synced) {
        logger().warn("启动同步未完成：{}", synced.error().outermost());
        return;
    }
    if (*synced == ops::SyncOutcome::Kicked) {
        logger().info("平台已将这台 Hand 下线，需要重新登录");
        (void)session::delete_stored();
        session.forget_memory();
    }
}

// Confirms or renews the window's web session of a restored sign-in.
void check_web_session(const std::string& hub_url, session::Session& session) {
    auto status = ops::ensure_client_session(hub_url, *session.credentials());
    if (!status) {
        logger().warn("启动时未能确认窗口登录会话：{}", status.error().outermost());
        return;
    }
    if (*status == ops::RenewStatus::Kicked) {
        logger().info("平台已将这台客户端下线，需要重新登录");
        (void)session::delete_stored();
        session.forget_memory();
    }
}

}  // namespace

void notify_login_failure(const Error& error) {
    logger().warn("未登录：{}", error.chain());
    if (auto text = login::sign_in_alert_text(error)) alert::show("Velto", *text);
}

bool wants_forget_local_login(std::span<const std::string> args) {
    for (const auto& arg : args)
        if (arg == VELTO_FORGET_LOCAL_LOGIN_FLAG) return true;
    return false;
}

int run(std::span<const std::string> args) {
    if (auto installed = log::init_logging(); !installed) {
        std::fprintf(stderr, "%s\n", installed.error().message().c_str());
        std::abort();
    }

    if (wants_forget_local_login(args)) {
        session::clear_local_login();
        logger().info("已清理本地登录");
        return 0;
    }

    auto loaded = config::load();
    if (!loaded) return exit_on_config_failure(loaded.error());
    const std::string hub_url = loaded->config.hub_url;
    logger().info("配置文件：{}", loaded->path.string());
    logger().info("Hub：{}", hub_url);

    session::Session session;
    if (auto restored = session::restore(hub_url)) {
        session = session::Session(std::move(*restored));
    } else {
        logger().warn("无法恢复登录态：{}", restored.error().outermost());
    }

    const bool enabled = settings::Settings::load();
    if (session.is_signed_in()) sync_or_resign(hub_url, session, enabled);
    if (session.credentials()) check_web_session(hub_url, session);

    if (auto ran = tray::run(hub_url, std::move(session)); !ran) notify_login_failure(ran.error());
    return 0;
}

}  // namespace velto::startup
