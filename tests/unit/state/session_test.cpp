#include "state/session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/uuid.hpp"
#include "state/settings.hpp"
#include "test_env.hpp"

using namespace velto;
using velto::testing::read_file;
using velto::testing::TempHome;
using velto::testing::write_file;

namespace {

session::Credentials sample() {
    session::Credentials c;
    c.email = "a@b.test";
    c.cookie = "cookie-value";
    c.hand_id = "h1";
    c.hand_token = "tok";
    c.machine_id = "01234567-89ab-cdef-0123-456789abcdef";
    return c;
}

}  // namespace

TEST(SessionStore, SaveWritesCompactOrderedPrivateFileAndRestoresIt) {
    TempHome home;
    write_file(home.data_dir() / "session.tmp", "left over");
    ASSERT_TRUE(session::save("https://hub.test", sample()));
    auto file = home.data_dir() / "session.json";
    EXPECT_EQ(read_file(file),
              R"({"hub_url":"https://hub.test","email":"a@b.test","cookie":"cookie-value","hand_id":"h1",)"
              R"("hand_token":"tok","machine_id":"01234567-89ab-cdef-0123-456789abcdef"})");
    EXPECT_EQ(velto::testing::file_mode(file), 0600u);
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "session.tmp"));
    EXPECT_EQ(read_file(home.data_dir() / "machine_id"), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(velto::testing::file_mode(home.data_dir() / "machine_id"), 0600u);

    auto restored = session::restore("https://hub.test");
    ASSERT_TRUE(restored && *restored);
    const auto& c = **restored;
    EXPECT_EQ(c.email.str(), "a@b.test");
    EXPECT_EQ(c.cookie.str(), "cookie-value");
    EXPECT_EQ(c.hand_id.str(), "h1");
    EXPECT_EQ(c.hand_token.str(), "tok");
    EXPECT_EQ(c.machine_id.str(), "01234567-89ab-cdef-0123-456789abcdef");

    EXPECT_FALSE(*session::restore("https://hub.test/"));  // another Hub: nothing, file kept
    EXPECT_TRUE(std::filesystem::exists(file));
    ASSERT_TRUE(session::delete_stored());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(session::delete_stored());
}

TEST(SessionStore, RestoreJudgesTheFile) {
    struct Case {
        std::string file;
        std::string outcome;
    };
    for (const auto& [file, outcome] : std::vector<Case>{
             {R"({"hub_url":"https://h","email":"e","machine_id":"m"})", "none"},
             {R"({"hub_url":"https://h","email":" ","hand_id":"i","hand_token":"t","machine_id":"m"})", "none"},
             {R"({"hub_url":"https://h","email":"e","hand_id":"i","hand_token":"t","machine_id":"m","x":1})", "some"},
             {R"({"hub_url":"https://h","email":"e","hand_id":"i","hand_token":"t"})", "corrupt"},
             {R"({"hub_url":"https://h","email":"e","email":"e","hand_id":"i","hand_token":"t","machine_id":"m"})",
              "corrupt"},
             {R"({"hub_url":"https://h","email":"e","hand_id":1,"hand_token":"t","machine_id":"m"})", "corrupt"},
             {"not json", "corrupt"},
             {"{\"hub_url\":\"\xff\"}", "文件内容不是有效的 UTF-8 文本"},
         }) {
        TempHome home;
        write_file(home.data_dir() / "session.json", file);
        auto restored = session::restore("https://h");
        std::string got = !restored ? restored.error().message() : (*restored ? "some" : "none");
        EXPECT_EQ(got, outcome == "corrupt" ? "本机会话文件已损坏" : outcome) << file;
    }
}

TEST(SessionStore, MachineIdIsReusedTrimmedOrReplaced) {
    TempHome home;
    write_file(home.data_dir() / "machine_id", "0123456789ABCDEF0123456789ABCDEF\n");
    EXPECT_EQ(*session::load_or_create_machine_id(), "0123456789ABCDEF0123456789ABCDEF");
    write_file(home.data_dir() / "machine_id", "not a uuid");
    auto fresh = session::load_or_create_machine_id();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(uuid::is_uuid_text(*fresh));
    EXPECT_EQ(read_file(home.data_dir() / "machine_id"), *fresh);
    EXPECT_EQ(*session::load_or_create_machine_id(), *fresh);
}

TEST(SessionStore, EnabledSwitchIsOnUnlessTheFileSaysFalse) {
    struct Case {
        std::optional<std::string> file;
        bool enabled;
    };
    for (const auto& [file, enabled] : std::vector<Case>{{std::nullopt, true},
                                                         {"", true},
                                                         {"{", true},
                                                         {R"({"enabled":"no"})", true},
                                                         {R"({"enabled":false,"x":1})", false},
                                                         {R"({"enabled":true})", true}}) {
        TempHome home;
        if (file) write_file(home.data_dir() / "enabled.json", *file);
        EXPECT_EQ(settings::Settings::load(), enabled) << file.value_or("(missing)");
    }
}

TEST(SessionStore, ClearLocalLoginRemovesEverything) {
    TempHome home;
    ASSERT_TRUE(session::save("https://h", sample()));
    write_file(home.data_dir() / "webview" / "x", "y");
    write_file(home.log_file(), "log");
    session::clear_local_login();
    EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
    EXPECT_FALSE(std::filesystem::exists(home.log_file()));
}

TEST(Session, SignedInNeedsTokenAndIdAndForgetEmptiesIt) {
    auto c = sample();
    EXPECT_TRUE(session::Session(c).is_signed_in());
    c.hand_token = " \u3000";
    EXPECT_FALSE(c.has_hand_token());
    EXPECT_FALSE(session::Session(c).is_signed_in());
    session::Session s(sample());
    s.forget_memory();
    EXPECT_FALSE(s.credentials());
    s.forget_memory();
}

TEST(WipedString, MovedFromAndReassignedBuffersAreZeroed) {
    WipedString a(std::string_view("a secret that is longer than the small buffer"));
    a = std::string_view("x");
    EXPECT_EQ(a.str(), "x");
    WipedString small(std::string_view("short"));
    const char* inline_buffer = small.str().data();
    WipedString moved(std::move(small));
    EXPECT_EQ(moved.str(), "short");
    EXPECT_EQ(std::string(inline_buffer, 5), std::string(5, '\0'));  // the source's inline bytes
}
