#pragma once
// The fixed user-facing texts of the sync cycle and the sign-in flows.

#include <string_view>

namespace velto::ops {

inline constexpr std::string_view not_registered_message = "尚未登记到平台";
inline constexpr std::string_view invalid_login_session_message = "登录会话无效";
inline constexpr std::string_view unknown_account_message = "无法确认登录账号";

inline constexpr std::string_view screenshot_done_message = "已截取屏幕";
inline constexpr std::string_view qmt_unavailable_message =
    "操作 QMT 客户端目前只在 Windows 上可用。这台电脑不是 Windows，不能代为点选。";
inline constexpr std::string_view upload_kicked_message = "这台客户端已在网页被下线";
inline constexpr std::string_view upload_failed_message = "截图未能上传到平台";
inline constexpr std::string_view screenshot_content_type = "image/png";
// An operation stopped because the client was asked to quit (a quit signal during the start-up).
inline constexpr std::string_view quitting_message = "客户端收到退出请求，操作未完成";

}  // namespace velto::ops
