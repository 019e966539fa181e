// The desktop portal's consent token in its private file: what text counts as a token, and the file
// written 0600, read back, replaced and removed.
#include "state/portal_consent_token.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.hpp"
#include "test_env.hpp"

using namespace velto;

TEST(PortalConsentToken, OneLineOfVisibleAsciiIsAToken) {
    const struct {
        std::string text;
        std::optional<std::string> token;
    } rows[] = {
        {"3f2a9c1e-77b0-4d7e-9c43-0a1b2c3d4e5f\n", "3f2a9c1e-77b0-4d7e-9c43-0a1b2c3d4e5f"},
        {"abc", "abc"},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"abc\n\n", std::nullopt},
        {"a b", std::nullopt},
        {"abc\r\n", std::nullopt},
        {"令牌", std::nullopt},
        {std::string(512, 'x'), std::string(512, 'x')},
        {std::string(513, 'x'), std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(portal_consent_token::token_from_text(row.text), row.token) << row.text;
}

TEST(PortalConsentToken, SavedPrivatelyReadBackReplacedAndForgotten) {
    velto::testing::TempHome home;
    const auto path = home.data_dir() / "portal_restore_token";
    ASSERT_EQ(portal_consent_token::file_path(), path);
    EXPECT_EQ(portal_consent_token::load(), std::nullopt);
    EXPECT_TRUE(portal_consent_token::forget());  // absent is fine

    ASSERT_TRUE(portal_consent_token::save("first"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(portal_consent_token::load(), "first");
    ASSERT_TRUE(portal_consent_token::save("second"));
    EXPECT_EQ(portal_consent_token::load(), "second");
    EXPECT_EQ(*files::read_whole_file(path), "second\n");

    // What could not be read back is not written.
    EXPECT_FALSE(portal_consent_token::save("two words"));
    EXPECT_EQ(portal_consent_token::load(), "second");

    ASSERT_TRUE(portal_consent_token::forget());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(portal_consent_token::load(), std::nullopt);

    // A file that holds no token reads as none.
    std::ofstream(path) << "not\na token";
    EXPECT_EQ(portal_consent_token::load(), std::nullopt);
}
