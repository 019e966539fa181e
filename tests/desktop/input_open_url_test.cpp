// Opening an address hands it to the desktop's default handler for its scheme and does not wait.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "desktop/executor.hpp"
#include "test_env.hpp"
#include "x11_desktop.hpp"

namespace velto::desktop {
namespace {

using testing::DbusSession;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

TEST(OpenUrl, DefaultHandlerReceivesTheAddressAndMissingHandlerIsReported) {
    // A private desktop: one "browser" registered for https only, no system-wide handlers.
    TempDir root;
    DbusSession bus;
    ScopedEnv data_home("XDG_DATA_HOME", (root.path() / "data").string());
    ScopedEnv data_dirs("XDG_DATA_DIRS", (root.path() / "none").string());
    ScopedEnv config_home("XDG_CONFIG_HOME", (root.path() / "config").string());
    ScopedEnv config_dirs("XDG_CONFIG_DIRS", (root.path() / "none").string());
    const auto received = root.path() / "received.txt";
    const auto browser = root.path() / "browser.sh";
    // The handler is slow on purpose: opening must not wait for it.
    write_file(browser, "#!/bin/sh\nsleep 2\nprintf '%s' \"$1\" > \"" + received.string() + ".part\"\nmv \"" +
                            received.string() + ".part\" \"" + received.string() + "\"\n");
    ::chmod(browser.c_str(), 0755);
    write_file(root.path() / "data" / "applications" / "velto-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + browser.string() +
                   " %u\nMimeType=x-scheme-handler/https;\n");
    write_file(root.path() / "config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=velto-test-browser.desktop\n");

    const std::string url = "https://Example.test/a?b=1&c=%20d";
    auto start = std::chrono::steady_clock::now();
    auto result = testing::execute_here(OpenUrl{url});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(std::get<std::string>(*result), "已打开网页");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(received); }, std::chrono::seconds(10)));
    EXPECT_EQ(testing::read_file(received), url);

    auto refused = testing::execute_here(OpenUrl{"http://example.test/"});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("无法打开网页：")) << refused.error();
}

}  // namespace
}  // namespace velto::desktop
