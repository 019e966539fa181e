#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/macos/bundle_walk.hpp"
#include "test_env.hpp"

using namespace velto::platform::macos;
namespace fs = std::filesystem;

TEST(BundleWalk, BundleRoots) {
    EXPECT_EQ(bundle_roots(fs::path("/Users/u")),
              (std::vector<fs::path>{"/Applications", "/System/Applications", "/Users/u/Applications"}));
    EXPECT_EQ(bundle_roots(std::nullopt), (std::vector<fs::path>{"/Applications", "/System/Applications"}));
}

TEST(BundleWalk, FindsBundlesButNotWhatIsInsideThemOrOtherFiles) {
    velto::testing::TempDir tree;
    fs::create_directories(tree.path() / "system/Safari.app/Contents/Helper.app");
    fs::create_directories(tree.path() / "home/Applications/Tools/WeChat.app");
    fs::create_directories(tree.path() / "home/Applications/notes.txt");
    auto entries =
        discover_bundle_entries({tree.path() / "system", tree.path() / "missing", tree.path() / "home/Applications"});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Safari");
    EXPECT_EQ(entries[1].name, "WeChat");
    EXPECT_EQ(entries[1].path, tree.path() / "home/Applications/Tools/WeChat.app");
}
