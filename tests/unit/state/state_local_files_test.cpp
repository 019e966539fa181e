#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/log.hpp"
#include "state/config.hpp"
#include "state/local_files.hpp"
#include "state/session.hpp"
#include "state/settings.hpp"
#include "test_env.hpp"

using namespace velto;
using velto::testing::read_file;
using velto::testing::ScopedEnv;
using velto::testing::TempDir;
using velto::testing::TempHome;
using velto::testing::write_file;
namespace fs = std::filesystem;

namespace {

session::Credentials signed_in_credentials() {
    session::Credentials c;
    c.email = "a@b.test";
    c.hand_id = "h1";
    c.hand_token = "tok";
    c.machine_id = "01234567-89ab-cdef-0123-456789abcdef";
    return c;
}

}  // namespace

TEST(LocalFiles, EveryWriterCreatesPrivateFoldersAndFilesWhateverTheUmask) {
    TempHome home;
    ScopedEnv plain("NO_COLOR", "1");
    // A first start's address is what writes config.toml.
    ScopedEnv hub("VELTO_HUB_URL", "https://h");
    mode_t old_mask = ::umask(0);
    ASSERT_TRUE(session::save("https://h", signed_in_credentials()));
    ASSERT_TRUE(settings::save(false));
    ASSERT_TRUE(config::load());
    ASSERT_TRUE(log::init(home.log_file()));  // the only init of this program
    log::get(log::target::main).info("line");
    log::append_to_file("bare line");
    ::umask(old_mask);

    for (const auto& dir : {home.data_dir(), home.config_file().parent_path(), home.log_file().parent_path()})
        EXPECT_EQ(velto::testing::file_mode(dir), 0700u) << dir;
    for (const auto& file : {home.data_dir() / "session.json", home.data_dir() / "machine_id",
                             home.data_dir() / "enabled.json", home.config_file(), home.log_file()})
        EXPECT_EQ(velto::testing::file_mode(file), 0600u) << file;
    EXPECT_EQ(read_file(home.data_dir() / "enabled.json"), R"({"enabled":false})");
    EXPECT_FALSE(settings::Settings::load());
    ASSERT_TRUE(settings::save(true));
    EXPECT_EQ(read_file(home.data_dir() / "enabled.json"), R"({"enabled":true})");
    EXPECT_TRUE(settings::Settings::load());
    std::string log_text = read_file(home.log_file());
    EXPECT_NE(log_text.find(" INFO line\n"), std::string::npos) << log_text;
    EXPECT_TRUE(log_text.ends_with("\nbare line\n")) << log_text;
}

TEST(LocalFiles, StartUpTightensExistingFilesAndRemovesLeftovers) {
    TempHome home;
    TempDir outside;
    write_file(outside.path() / "shared.txt", "x");
    fs::permissions(outside.path() / "shared.txt", fs::perms(0644));

    const auto data = home.data_dir();
    const auto config_dir = home.config_file().parent_path();
    for (const auto& file : {data / "session.json", data / "webview" / "cookies.sqlite", data / "single-instance.lock",
                             home.config_file(), home.log_file()}) {
        write_file(file, "x");
        fs::permissions(file, fs::perms(0644));
    }
    for (const auto& dir : {data / "webview", data, config_dir, home.log_file().parent_path()})
        fs::permissions(dir, fs::perms(0755));
    fs::create_symlink(outside.path() / "shared.txt", data / "link.txt");
    const std::vector<fs::path> leftovers{data / ".session.json.0123456789ab.tmp",
                                          data / ".machine_id.abcdefabcdef.tmp", data / "session.tmp",
                                          data / "machine_id.tmp", config_dir / ".config.toml.000000000000.tmp"};
    for (const auto& file : leftovers) write_file(file, "partial");

    auto report = state::secure_local_files();
    EXPECT_EQ(report.temporaries_removed, leftovers.size());
    EXPECT_EQ(report.not_tightened, 0u);
    for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& dir : {data, data / "webview", config_dir})
        EXPECT_EQ(velto::testing::file_mode(dir), 0700u) << dir;
    for (const auto& file : {data / "session.json", data / "webview" / "cookies.sqlite", data / "single-instance.lock",
                             home.config_file(), home.log_file()})
        EXPECT_EQ(velto::testing::file_mode(file), 0600u) << file;
    EXPECT_EQ(velto::testing::file_mode(home.log_file().parent_path()), 0755u);  // the shared state folder is not ours
    EXPECT_EQ(velto::testing::file_mode(outside.path() / "shared.txt"), 0644u);  // a link is never followed

    TempHome empty;  // nothing there yet: nothing to do, nothing created
    report = state::secure_local_files();
    EXPECT_EQ(report.temporaries_removed + report.not_tightened, 0u);
    EXPECT_FALSE(fs::exists(empty.data_dir()));
}
