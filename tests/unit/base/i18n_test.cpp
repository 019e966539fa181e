// The lookup of what the local user reads: where the catalogues are found, ids given back before any
// catalogue is read, and an error's chain looked up link by link in the build tree's English catalogue.
#include "base/i18n.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;

TEST(I18nCatalogueDir, BesideTheProgramInABuildTreeElseTheInstalledFolder) {
    TempDir tree;
    std::filesystem::create_directories(tree.path() / "build/locale");
    std::filesystem::create_directories(tree.path() / "usr/bin");
    struct Case {
        std::filesystem::path executable, expected;
    };
    const Case cases[] = {
        {tree.path() / "build/velto-hand", tree.path() / "build/locale"},
        {tree.path() / "usr/bin/velto-hand", tree.path() / "usr/share/locale"},
        {"/usr/local/bin/velto-hand", "/usr/local/share/locale"},
        {"", "/usr/share/locale"},
    };
    for (const auto& c : cases) EXPECT_EQ(i18n::catalogue_dir(c.executable), c.expected) << c.executable;
}

// Runs in a process of its own (one per test file): the locale it sets stays with it.
TEST(I18nLookup, IdsUntilACatalogueIsReadThenEnglishLinkByLink) {
    EXPECT_STREQ(i18n::tr("退出"), "退出");
    EXPECT_EQ(i18n::tr(std::string_view()), "");

    ScopedEnv language("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt);
    ScopedEnv lang("LANG", "en_US.UTF-8");
    i18n::init(std::filesystem::path(VELTO_TEST_BINARY_DIR) / "locale");
    ASSERT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "en_US.UTF-8")
        << "run scripts/install-deps.sh: it generates the locale";

    EXPECT_STREQ(i18n::tr("退出"), "Quit");
    EXPECT_EQ(i18n::tr(std::string_view("暂停远程操控")), "Pause remote control");
    EXPECT_STREQ(i18n::tr("没有译文的句子"), "没有译文的句子") << "an id without an entry stays Chinese";
    EXPECT_EQ(i18n::tr(std::string_view()), "") << "never the catalogue's header";
    // A link without an entry (a path, a library's words) stays as it is.
    Error error(i18n::marked("无法保存 Hub 地址"), Error("Hub 地址须以 https:// 或 http:// 开头", Error("ftp://x")));
    EXPECT_EQ(i18n::tr_chain(error),
              "Cannot save the Hub address: The Hub address must start with https:// or http://: ftp://x");
    std::setlocale(LC_ALL, "C");
}
