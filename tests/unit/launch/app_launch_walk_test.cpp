#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "launch/app_walk.hpp"
#include "test_env.hpp"

using namespace velto::app_launch;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

std::multiset<std::string> names_of(const std::vector<AppEntry>& entries) {
    std::multiset<std::string> names;
    for (const auto& e : entries) names.insert(e.name);
    return names;
}

}  // namespace

TEST(Walk, FindsBundlesAndFilesWithoutEnteringBundles) {
    velto::testing::TempDir tree;
    const fs::path& root = tree.path();
    fs::create_directories(root / "WeChat.app/Contents/Frameworks/Helper.app");
    fs::create_directories(root / "Utilities/Terminal.app");
    fs::create_directories(root / ".hidden/Secret.app");
    fs::create_directories(root / "Double.app.app");
    fs::create_directories(root / "Visible.app.d/Inner.app");
    fs::create_directories(root / "elsewhere/Linked.app");
    fs::create_directory_symlink(root / "elsewhere", root / "link");
    touch(root / "Script.APP");
    touch(root / "notes.txt");
    touch(root / ".app");                  // no extension: a dot-file's name is all stem
    fs::create_directory(root / "x.app");  // "x.app" is longer than 3 bytes, so it is a bundle named "x"
    // Names that are not valid UTF-8 are kept with the bad bytes replaced; a file keeps its extension then.
    fs::create_directory(root / "W\xe9.app");
    touch(root / "Caf\xe9.app");

    auto entries = discover_entries({root}, {"app"});
    EXPECT_EQ(names_of(entries), (std::multiset<std::string>{"WeChat", "Terminal", "Double", "Inner", "Linked",
                                                             "Linked", "Script", "x", "W\uFFFD", "Caf\uFFFD.app"}));
    auto wechat = std::find_if(entries.begin(), entries.end(), [](const AppEntry& e) { return e.name == "WeChat"; });
    ASSERT_NE(wechat, entries.end());
    EXPECT_EQ(wechat->path, root / "WeChat.app");
}

TEST(Walk, StopsBelowDepthEight) {
    velto::testing::TempDir tree;
    fs::path folder = tree.path();
    std::multiset<std::string> expected;
    for (int depth = 0; depth <= 10; ++depth) {
        std::string name = "L" + std::to_string(depth);
        fs::create_directories(folder / (name + ".app"));
        if (depth <= max_walk_depth) expected.insert(name);  // the folder at this depth is still read
        folder /= "d";
    }
    EXPECT_EQ(names_of(discover_entries({tree.path()}, {"app"})), expected);
}

TEST(Walk, EntryLimitIsCheckedBeforeEachFolder) {
    velto::testing::TempDir tree;
    for (const char* name : {"a.desktop", "b.DESKTOP", "c.desktop"}) touch(tree.path() / "apps" / name);
    struct Case {
        std::size_t already;
        int depth;
        std::size_t added;
    };
    for (const auto& [already, depth, added] : std::vector<Case>{
             {0, 0, 3},
             {soft_entry_limit, 0, 3},  // at the limit the folder is still read whole
             {soft_entry_limit + 1, 0, 0},
             {0, max_walk_depth, 3},
             {0, max_walk_depth + 1, 0},
         }) {
        std::vector<AppEntry> entries(already);
        walk(tree.path() / "apps", {"desktop"}, entries, depth);
        EXPECT_EQ(entries.size() - already, added) << already << " at depth " << depth;
    }
}

TEST(Walk, RootsInOrderAndMissingRootsSilent) {
    velto::testing::TempDir tree;
    fs::create_directories(tree.path() / "system/WeChat.app");
    fs::create_directories(tree.path() / "home/Applications/WeChat.app");
    auto entries =
        discover_entries({tree.path() / "missing", tree.path() / "system", tree.path() / "home/Applications"}, {"app"});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, tree.path() / "system/WeChat.app");
    EXPECT_EQ(entries[1].path, tree.path() / "home/Applications/WeChat.app");
}
