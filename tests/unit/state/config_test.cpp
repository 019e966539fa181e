#include "state/config.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_env.hpp"

using namespace velto;
using velto::testing::ScopedEnv;
using velto::testing::TempHome;

TEST(NormalizeHubUrl, AcceptsAndRejectsByTheRules) {
    struct Case {
        std::string in;
        std::string out;
    };
    for (const auto& [in, out] : std::vector<Case>{
             {"  https://hub.test///  ", "https://hub.test"},
             {"http://h:8080/base/", "http://h:8080/base"},
             {"https://", "Hub 地址须以 https:// 或 http:// 开头"},
             {"HTTPS://hub.test", "Hub 地址须以 https:// 或 http:// 开头"},
             {"ftp://x", "Hub 地址须以 https:// 或 http:// 开头"},
             {"/", "Hub 地址不能为空"},
             {" \u3000 ", "Hub 地址不能为空"},
             {"https://hub.test/a b", "Hub 地址含有非法字符"},
             {"https://hub.test/a\u00a0b", "Hub 地址含有非法字符"},
             {"https://hub.test/a\u3000b", "Hub 地址含有非法字符"},
             {"https://hub.test/\x7f", "Hub 地址含有非法字符"},
         }) {
        auto result = config::normalize_hub_url(in);
        EXPECT_EQ(result ? *result : result.error().message(), out) << in;
    }
}

TEST(DeviceName, SanitizesAndFallsBack) {
    EXPECT_EQ(config::sanitize_device_name(std::string(100, 'a')), std::string(80, 'a'));
    EXPECT_EQ(config::sanitize_device_name("\t\n\x01  \x7f"), "Hand");
    EXPECT_EQ(config::sanitize_device_name(" my\nbox "), "mybox");
    EXPECT_EQ(config::sanitize_device_name(std::string(79, 'x') + " y"), std::string(79, 'x') + " ");
    {
        ScopedEnv computer("COMPUTERNAME", "  研发机 "), host("HOSTNAME", "other");
        EXPECT_EQ(config::default_device_name(), "研发机");
    }
    ScopedEnv computer("COMPUTERNAME", " "), host("HOSTNAME", std::nullopt);
    EXPECT_FALSE(config::default_device_name().empty());
    EXPECT_EQ(config::default_device_name().find('\n'), std::string::npos);
}

TEST(ConfigLoad, FirstStartWritesTheVariableThenTheFileWins) {
    TempHome home;
    {
        ScopedEnv url("VELTO_HUB_URL", "  https://hub.test/x///  ");
        auto loaded = config::load();
        ASSERT_TRUE(loaded) << loaded.error().chain();
        EXPECT_EQ(loaded->config.hub_url, "https://hub.test/x");
        EXPECT_EQ(loaded->path, home.config_file());
    }
    ScopedEnv url("VELTO_HUB_URL", "https://other.test");
    auto again = config::load();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->config.hub_url, "https://hub.test/x");
}

TEST(ConfigLoad, RejectedVariableFallsBackToTheBuiltInDefault) {
    TempHome home;
    ScopedEnv url("VELTO_HUB_URL", "ftp://x");
    auto loaded = config::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config.hub_url, config::builtin_hub_url);
}

TEST(ConfigLoad, FileContentsDecideTheOutcome) {
    struct Case {
        std::string file;
        std::string expect;
    };
    for (const auto& [file, expect] : std::vector<Case>{
             {"hub_url = \"https://a.test/\"\nextra = 1\n", "https://a.test"},
             {"other = \"x\"\n", "配置文件缺少 hub_url"},
             {"hub_url = 5\n", "配置文件的 hub_url 不是字符串"},
             {"hub_url = \"ftp://x\"\n", "Hub 地址须以 https:// 或 http:// 开头"},
             {"hub_url = \"https://a\"\nhub_url = \"https://b\"\n", "error"},
             {"hub_url = ", "error"},
         }) {
        TempHome home;
        std::filesystem::create_directories(home.config_file().parent_path());
        std::ofstream(home.config_file()) << file;
        auto loaded = config::load();
        if (expect == "error") {
            EXPECT_FALSE(loaded) << file;
        } else {
            EXPECT_EQ(loaded ? loaded->config.hub_url : loaded.error().message(), expect) << file;
        }
    }
}

TEST(ConfigLoad, AnEmptyFileCountsAsMissingAndIsWrittenAgainPrivately) {
    TempHome home;
    ScopedEnv url("VELTO_HUB_URL", "https://hub.test");
    std::filesystem::create_directories(home.config_file().parent_path());
    std::ofstream(home.config_file()).flush();
    auto loaded = config::load();
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_EQ(loaded->config.hub_url, "https://hub.test");
    EXPECT_EQ(velto::testing::read_file(home.config_file()), "hub_url = 'https://hub.test'\n");
    EXPECT_EQ(std::filesystem::status(home.config_file()).permissions(), std::filesystem::perms(0600));
}

TEST(ConfigParseText, ReadsTheTextAsLoadDoes) {
    auto ok = config::parse_text("hub_url = \" https://a.test//\"\n[other]\nx = 1\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->hub_url, "https://a.test");
    EXPECT_EQ(config::parse_text("hub_url = \"https://a.test\"\xff\n").error().message(),
              "配置文件不是有效的 UTF-8 文本");
    EXPECT_EQ(config::parse_text("").error().message(), "配置文件缺少 hub_url");
    EXPECT_EQ(config::parse_text("hub_url = \"http://a b\"").error().message(), "Hub 地址含有非法字符");
    EXPECT_FALSE(config::parse_text("hub_url = \"https://a\"\nhub_url = \"https://b\"\n"));
}
