#include "ops/sign_in.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "hub/hub_client.hpp"

namespace velto::ops {

namespace {

spdlog::logger& ops_log() {
    return log::get(log::target::ops);
}

}  // namespace

Result<session::Credentials> sign_in_from_session_cookie(const std::string& hub_url, std::string_view cookie_value,
                                                         std::string_view device_name) {
    const WipedString cookie(text::trim(cookie_value));
    if (cookie.empty()) return fail(std::string(invalid_login_session_message));

    auto client = hub::HubClient::create(hub_url);
    if (!client) return fail(client.error());

    auto account = client->me(cookie.view());
    if (!account) return fail(account.error());
    if (!*account || text::is_blank(**account)) return fail(std::string(unknown_account_message));

    auto machine_id = session::load_or_create_machine_id();
    if (!machine_id) return fail(machine_id.error());

    session::Credentials credentials;
    credentials.email = text::trim(**account);
    credentials.cookie = cookie;
    credentials.machine_id = *machine_id;

    if (auto done = complete_login(hub_url, credentials, device_name); !done) return fail(done.error());
    if (auto saved = session::save(hub_url, credentials); !saved) return fail(saved.error());
    return credentials;
}

Result<void> complete_login(const std::string& hub_url, session::Credentials& credentials,
                            std::string_view device_name) {
    auto client = hub::HubClient::create(hub_url);
    if (!client) return fail(client.error());

    auto registration = client->register_hand(credentials, device_name);
    if (!registration) return fail(registration.error());
    credentials.hand_id = registration->hand_id;
    credentials.hand_token = std::move(registration->token);

    auto issued = client->issue_client_session(credentials.hand_token.view());
    if (issued) {
        credentials.cookie = std::move(*issued);
    } else if (is_kicked(issued.error())) {
        return fail(issued.error());
    } else {
        // The page's own session still works; only the client-owned one could not be had.
        ops_log().warn("未能更新窗口登录会话，将继续使用当前登录会话：{}", issued.error().chain());
    }
    return {};
}

Result<RenewStatus> ensure_client_session(const std::string& hub_url, session::Credentials& credentials) {
    if (!credentials.has_hand_token()) return fail(std::string(not_registered_message));

    auto client = hub::HubClient::create(hub_url);
    if (!client) return fail(client.error());

    if (!text::is_blank(credentials.cookie.view())) {
        auto live = client->session_is_active(credentials.cookie.view());
        if (!live) return fail(live.error());
        if (*live) return RenewStatus::StillActive;
    }

    auto issued = client->issue_client_session(credentials.hand_token.view());
    if (!issued) return fail(issued.error());
    credentials.cookie = std::move(*issued);
    if (auto saved = session::save(hub_url, credentials); !saved) return fail(saved.error());
    return RenewStatus::Renewed;
}

void sign_out_client(const std::string& hub_url, const session::Credentials& credentials) {
    if (auto client = hub::HubClient::create(hub_url)) {
        if (!text::is_blank(credentials.cookie.view())) {
            if (auto done = client->logout_browser_session(credentials.cookie.view()); !done)
                ops_log().warn("退出时未能作废窗口会话：{}", done.error().chain());
        }
        if (credentials.has_hand_token()) {
            if (auto done = client->logout_hand(credentials.hand_token.view()); !done)
                ops_log().warn("退出时未能注销本机客户端：{}", done.error().chain());
        }
    }
    if (auto deleted = session::delete_stored(); !deleted)
        ops_log().warn("退出时未能清除本机会话文件：{}", deleted.error().chain());
}

void goodbye(const std::string& hub_url, const session::Session& session, bool enabled) {
    if (!session.is_signed_in()) return;
    auto client = hub::HubClient::create(hub_url);
    if (!client) return;
    auto sent = client->heartbeat(session.credentials()->hand_token.view(), false, enabled);
    // A Hand the Hub already took offline has nothing left to say goodbye to.
    if (!sent && !is_kicked(sent.error())) ops_log().warn("退出前同步离线状态未完成：{}", sent.error().chain());
}

}  // namespace velto::ops
