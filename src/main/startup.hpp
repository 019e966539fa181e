#pragma once
// The process entry: logging, the one option, configuration, the restored sign-in, hand-over.

#include <span>
#include <string>
#include <string_view>

#include "app/alert.hpp"
#include "base/error.hpp"

namespace velto::startup {

inline constexpr std::string_view VELTO_FORGET_LOCAL_LOGIN_FLAG = "--forget-local-login";
// The running client owns these files: clearing them under it would leave two instances.
inline constexpr std::string_view forget_while_running_message =
    "Velto 正在运行，请先从托盘菜单退出客户端，再清理本地登录。";

// True when any argument, the program path included, is exactly the option.
bool wants_forget_local_login(std::span<const std::string> args);

// Logs the failure and shows its sentence, when there is one, in the alert.
void notify_login_failure(const Error& error, const app::Alert& alert);

// The whole start-up; gives the exit code.
int run(std::span<const std::string> args);

}  // namespace velto::startup
