// The doctor's line about the Hub address: the placeholder fails with what to do; the
// administrator's file is named when the address comes from it.
#include <gtest/gtest.h>

#include "app/doctor.hpp"

using namespace velto::doctor;

TEST(AppDoctorHub, TheAddressBySource) {
    const HubConfigFact missing{"/h/.config/velto-hand/config.toml", false, "https://hub.velto.example", std::nullopt};
    struct Case {
        HubSource source;
        Status status;
        std::string detail;
        std::string advice;
    };
    const std::vector<Case> cases = {
        {{"", true},
         Status::Fail,
         "https://hub.velto.example 只是占位地址，没有设置 Hub",
         "请在 Velto 窗口中输入 Hub 地址，或在 /h/.config/velto-hand/config.toml 中写入 hub_url = \"https://…\""
         "（管理员可为所有用户写在 /etc/xdg/velto-hand/config.toml）。"},
        {{"/etc/xdg/velto-hand/config.toml", false},
         Status::Ok,
         "https://hub.velto.example（系统级配置 /etc/xdg/velto-hand/config.toml；/h/.config/velto-hand/config.toml "
         "不存在）",
         ""},
        {{},
         Status::Ok,
         "配置文件 /h/.config/velto-hand/config.toml 不存在，将使用默认地址 https://hub.velto.example",
         ""},
    };
    for (const auto& c : cases) {
        auto check = judge_hub_config(missing, c.source);
        EXPECT_EQ(check.status, c.status) << check.detail;
        EXPECT_EQ(check.detail, c.detail);
        EXPECT_EQ(check.advice, c.advice);
    }
    // A file that cannot be read is the first thing to fix, whatever the source would be.
    HubConfigFact broken{"/c/config.toml", true, "", std::string("语法错误")};
    EXPECT_EQ(judge_hub_config(broken, {"", true}).status, Status::Fail);
    EXPECT_NE(judge_hub_config(broken, {"", true}).detail.find("语法错误"), std::string::npos);
}
