// Where the Hub address comes from: the user's file, a first start's variable, the administrator's
// file in the XDG configuration folders, the built-in default; and which files each start writes.
#include <gtest/gtest.h>

#include "state/config.hpp"
#include "state/paths.hpp"
#include "test_env.hpp"

using namespace velto;
using velto::testing::read_file;
using velto::testing::ScopedEnv;
using velto::testing::TempDir;
using velto::testing::TempHome;
using velto::testing::write_file;

TEST(ConfigSources, FirstMatchWinsAndOnlyTheUsersChoiceIsWritten) {
    struct Case {
        const char* name;
        std::optional<std::string> user_file;
        std::optional<std::string> variable;
        std::optional<std::string> first_system_file;
        std::optional<std::string> second_system_file;
        std::string hub_url;
        const char* from;  // "user", "first", "second"
        bool user_file_after;
    };
    const std::vector<Case> cases = {
        {"user file wins", "hub_url = \"https://user.test\"", "https://var.test", "hub_url = \"https://sys.test\"",
         std::nullopt, "https://user.test", "user", true},
        {"variable on a first start", std::nullopt, " https://var.test// ", "hub_url = \"https://sys.test\"",
         std::nullopt, "https://var.test", "user", true},
        {"rejected variable: the administrator's file", std::nullopt, "ftp://var.test",
         "hub_url = \"https://sys.test/\"", std::nullopt, "https://sys.test", "first", false},
        {"the first folder that has one", std::nullopt, std::nullopt, std::nullopt, "hub_url = \"https://two.test\"",
         "https://two.test", "second", false},
        {"an empty system file counts as none", std::nullopt, std::nullopt, "", "hub_url = \"https://two.test\"",
         "https://two.test", "second", false},
        {"nothing anywhere: the built-in default", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::string(config::builtin_hub_url), "user", false},
    };
    for (const auto& c : cases) {
        TempHome home;
        TempDir first, second;
        ScopedEnv dirs("XDG_CONFIG_DIRS", first.path().string() + ":relative/ignored:" + second.path().string());
        ScopedEnv variable("VELTO_HUB_URL", c.variable);
        if (c.user_file) write_file(home.config_file(), *c.user_file);
        if (c.first_system_file) write_file(first.path() / "velto-hand/config.toml", *c.first_system_file);
        if (c.second_system_file) write_file(second.path() / "velto-hand/config.toml", *c.second_system_file);

        auto peeked = config::peek();
        auto loaded = config::load();
        ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().chain();
        ASSERT_TRUE(peeked) << c.name;
        EXPECT_EQ(loaded->config.hub_url, c.hub_url) << c.name;
        EXPECT_EQ(peeked->config.hub_url, c.hub_url) << c.name;
        std::string from = c.from;
        auto expected_path = from == "user"    ? home.config_file()
                             : from == "first" ? first.path() / "velto-hand/config.toml"
                                               : second.path() / "velto-hand/config.toml";
        EXPECT_EQ(loaded->path, expected_path) << c.name;
        EXPECT_EQ(std::filesystem::exists(home.config_file()), c.user_file_after) << c.name;
    }
}

TEST(ConfigSources, ABrokenSystemFileIsAnErrorNamingIt) {
    TempHome home;
    TempDir system;
    ScopedEnv dirs("XDG_CONFIG_DIRS", system.path().string());
    ScopedEnv variable("VELTO_HUB_URL", std::nullopt);
    auto file = system.path() / "velto-hand/config.toml";
    write_file(file, "hub_url = \"ftp://x\"\n");
    auto loaded = config::load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain(), file.string() + ": Hub 地址须以 https:// 或 http:// 开头");
    EXPECT_FALSE(std::filesystem::exists(home.config_file()));
}

TEST(ConfigSources, SystemFoldersDefaultToEtcXdg) {
    struct Case {
        std::optional<std::string> variable;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"/etc/xdg/velto-hand/config.toml"}},
        {"", {"/etc/xdg/velto-hand/config.toml"}},
        {"relative:also/relative", {"/etc/xdg/velto-hand/config.toml"}},
        {"/a:/b/", {"/a/velto-hand/config.toml", "/b/velto-hand/config.toml"}},
    };
    for (const auto& c : cases) {
        ScopedEnv dirs("XDG_CONFIG_DIRS", c.variable);
        std::vector<std::string> got;
        for (const auto& p : paths::system_config_file_paths()) got.push_back(p.lexically_normal().string());
        EXPECT_EQ(got, c.files) << c.variable.value_or("(unset)");
    }
}

TEST(ConfigSources, ThePlaceholderHoweverWritten) {
    for (const char* text : {"https://hub.velto.example", " https://hub.velto.example// "})
        EXPECT_TRUE(config::is_placeholder(text)) << text;
    for (const char* text : {"https://hub.velto.example/x", "http://hub.velto.example", "", "ftp://hub.velto.example"})
        EXPECT_FALSE(config::is_placeholder(text)) << text;
}
