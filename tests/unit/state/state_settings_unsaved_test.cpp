// A pause that could not be written (a full disk) reaches enabled.json at the next call that can
// write it; the reading rules of the file stay as they are.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "state/paths.hpp"
#include "state/settings.hpp"
#include "test_env.hpp"

using namespace velto;

namespace {

// Writes of more than `bytes` fail while it lives, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &signal_);
        ::getrlimit(RLIMIT_FSIZE, &limit_);
        rlimit tight = limit_;
        tight.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &limit_);
        ::sigaction(SIGXFSZ, &signal_, nullptr);
    }

private:
    rlimit limit_{};
    struct sigaction signal_ {};
};

}  // namespace

TEST(SettingsUnsaved, APauseTheDiskRefusedIsWrittenOnceItCanBe) {
    velto::testing::TempHome home;
    ASSERT_TRUE(settings::save(true));
    {
        FileSizeLimit full(0);
        EXPECT_FALSE(settings::save(false));
        auto again = settings::save_if_unsaved(false);
        EXPECT_FALSE(again);
    }
    EXPECT_TRUE(settings::Settings::load()) << "the file still says on";

    auto written = settings::save_if_unsaved(false);
    ASSERT_TRUE(written) << written.error().chain();
    EXPECT_TRUE(*written);
    EXPECT_FALSE(settings::Settings::load());
    auto nothing = settings::save_if_unsaved(false);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing) << "nothing left to write";

    // The file's reading rules decide what is on disk: a broken file counts as on, so "on" needs no write.
    velto::testing::write_file(*paths::enabled_file_path(), "{broken");
    auto on = settings::save_if_unsaved(true);
    ASSERT_TRUE(on);
    EXPECT_FALSE(*on);
}
