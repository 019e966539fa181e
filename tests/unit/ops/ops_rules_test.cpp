#include <gtest/gtest.h>

#include "ops/renew_status.hpp"
#include "ops/sync.hpp"

using namespace velto;
using ops::OperationKind;

TEST(OpsRules, KindsAreClassifiedInOrder) {
    const struct {
        const char* kind;
        OperationKind expected;
    } cases[] = {
        {"computer_use", OperationKind::ComputerUse},
        {" computer_use", OperationKind::DesktopAction},  // only the exact keyword starts a task
        {"Computer_Use", OperationKind::DesktopAction},
        {"qmt_query", OperationKind::Qmt},
        {"qmt_order", OperationKind::Qmt},
        {" \t qmt_order\n", OperationKind::Qmt},
        {"\u3000qmt_query\u00a0", OperationKind::Qmt},  // Unicode white space is trimmed too
        {"QMT_ORDER", OperationKind::DesktopAction},
        {"qmt_orders", OperationKind::DesktopAction},
        {"screenshot", OperationKind::DesktopAction},
        {"", OperationKind::DesktopAction},
    };
    for (const auto& c : cases) EXPECT_EQ(ops::classify_kind(c.kind), c.expected) << '"' << c.kind << '"';
}

TEST(OpsRules, UploadErrorsAreReducedToUserSafeSentences) {
    const Error offline_inside = Error("上传截图失败", Error::kicked("这台客户端已在网页被下线，请重新登录"));
    const Error offline_outside = Error("设备已下线").context("申请截图上传地址失败");
    const Error technical = Error("上传截图失败（HTTP 403）", Error("connect to 10.0.0.1 port 9000 failed"));
    const struct {
        const Error* error;
        const char* expected;
    } cases[] = {
        {&offline_inside, "这台客户端已在网页被下线"},
        {&offline_outside, "这台客户端已在网页被下线"},
        {&technical, "截图未能上传到平台"},
    };
    for (const auto& c : cases) EXPECT_EQ(ops::user_safe_upload_error(*c.error), c.expected) << c.error->chain();
}

TEST(OpsRules, KickedOutcomeDropsTheSignInAndOtherOutcomesKeepIt) {
    for (auto outcome : {ops::SyncOutcome::Continued, ops::SyncOutcome::Kicked}) {
        const bool kicked = outcome == ops::SyncOutcome::Kicked;
        session::Credentials credentials;
        credentials.hand_id = "h1";
        credentials.hand_token = "token";
        credentials.cookie = "cookie";
        session::Session session(std::move(credentials));
        EXPECT_EQ(ops::apply_sync_outcome(session, outcome), outcome);
        EXPECT_EQ(session.credentials().has_value(), !kicked);
        EXPECT_EQ(session.is_signed_in(), !kicked);
    }
}

TEST(OpsRules, RenewStatusIsOneByteInItsFixedOrder) {
    static_assert(sizeof(ops::RenewStatus) == 1);
    const struct {
        ops::RenewStatus status;
        std::uint8_t value;
    } cases[] = {{ops::RenewStatus::StillActive, 0}, {ops::RenewStatus::Renewed, 1}};
    for (const auto& c : cases) EXPECT_EQ(static_cast<std::uint8_t>(c.status), c.value);
}
