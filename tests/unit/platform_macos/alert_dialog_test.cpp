// The AppleScript dialog text, its runner against a stand-in `osascript`, and sign-in sentences.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "app/login.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/macos/applescript.hpp"
#include "test_env.hpp"

namespace velto {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(AppleString, EscapesBackslashesThenQuotesAndNothingElse) {
    struct Case {
        std::string in, out;
    };
    for (const auto& c : std::vector<Case>{
             {"", R"("")"},
             {"plain 文字", R"("plain 文字")"},
             {R"(say "hi")", R"("say \"hi\"")"},
             {R"(C:\dir\)", R"("C:\\dir\\")"},
             {R"(\")", R"("\\\"")"},
             {"two\nlines\ttab", "\"two\nlines\ttab\""},
         }) {
        EXPECT_EQ(macos::apple_string(c.in), c.out) << c.in;
    }
}

TEST(AppleScript, FollowsTheDialogTemplate) {
    std::vector<std::string> buttons = {"取消", "好"};
    std::string program = macos::apple_script("Velto \"1\"", "第一行\r\n第二行\n", buttons, "好");
    const std::string dialog =
        R"(set r to display dialog "第一行" & return & "第二行" buttons {"取消", "好"} default button "好" )"
        R"(with title "Velto \"1\"" with icon caution)";
    const std::string expected =
        "try\n"
        "  tell application \"System Events\"\n"
        "    activate\n"
        "    " +
        dialog +
        "\n"
        "    return button returned of r\n"
        "  end tell\n"
        "on error errMsg number errNum\n"
        "  if errNum is -128 then\n"
        "    return \"CANCEL\"\n"
        "  end if\n"
        "  try\n"
        "    " +
        dialog +
        "\n"
        "    return button returned of r\n"
        "  on error\n"
        "    try\n"
        "      display notification \"第一行\" & return & \"第二行\" with title \"Velto \\\"1\\\"\"\n"
        "    end try\n"
        "    return \"ERROR\"\n"
        "  end try\n"
        "end try";
    EXPECT_EQ(program, expected);
}

TEST(AppleScript, SplitsMessagesOnLineFeedsOnly) {
    struct Case {
        std::string message, quoted;
    };
    for (const auto& c : std::vector<Case>{
             {"one", R"("one")"},
             {"a\nb", R"("a" & return & "b")"},
             {"a\r\nb\r\n", R"("a" & return & "b")"},
             {"a\n\nb", R"("a" & return & "" & return & "b")"},
             {"a\rb", "\"a\rb\""},
             {"", R"("")"},
         }) {
        std::string program = macos::apple_script("T", c.message, std::vector<std::string>{"好"}, "好");
        EXPECT_NE(program.find("display notification " + c.quoted + " with title \"T\""), std::string::npos) << program;
    }
}

// A stand-in for osascript: records its arguments, prints what the test asks and exits with its code.
class OsascriptStub : public ::testing::Test {
protected:
    OsascriptStub() : path_("PATH", bin_.path().string() + ":/usr/bin:/bin") {
        std::ofstream script(bin_.path() / "osascript");
        script << "#!/bin/sh\n"
                  "printf '%s\\n' \"$1\" > \"$STUB_DIR/arg1\"\n"
                  "printf '%s' \"$2\" > \"$STUB_DIR/arg2\"\n"
                  "printf '%s' \"$STUB_OUT\"\n"
                  "printf '%s' \"$STUB_ERR\" >&2\n"
                  "exit \"$STUB_EXIT\"\n";
        script.close();
        ::chmod((bin_.path() / "osascript").c_str(), 0755);
        auto& logger = log::get(log::target::alert);
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_);
        logger.sinks().push_back(sink_);
    }
    ~OsascriptStub() override { std::erase(log::get(log::target::alert).sinks(), sink_); }

    std::optional<std::string> ask(const std::string& out, const std::string& err, int exit_code) {
        ScopedEnv o("STUB_OUT", out), e("STUB_ERR", err), x("STUB_EXIT", std::to_string(exit_code)),
            d("STUB_DIR", bin_.path().string());
        lines_.str("");
        return macos::ask_macos("Velto", "消息", buttons_, "好");
    }
    std::string logged() const { return lines_.str(); }

    TempDir bin_;
    ScopedEnv path_;
    std::ostringstream lines_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::vector<std::string> buttons_ = {"好"};
};

TEST_F(OsascriptStub, ReadsTheAnswerAndLogsOnlyRealFailures) {
    struct Case {
        std::string out, err;
        int exit_code;
        std::optional<std::string> answer;
        bool logs;
    };
    for (const auto& c : std::vector<Case>{
             {"好\n", "", 0, "好", false},
             {"  好  \n", "", 0, "好", false},
             {"", "", 0, std::nullopt, false},
             {"CANCEL\n", "", 0, std::nullopt, false},
             {"CANCEL", "user cancelled", 1, std::nullopt, false},
             {"ERROR\n", "  no GUI session  \n", 0, std::nullopt, true},
             {"好", "execution error", 1, std::nullopt, true},
         }) {
        SCOPED_TRACE("out '" + c.out + "' exit " + std::to_string(c.exit_code));
        EXPECT_EQ(ask(c.out, c.err, c.exit_code), c.answer);
        if (c.logs) {
            EXPECT_NE(logged().find("无法弹出对话框：" + text::trimmed(c.err)), std::string::npos) << logged();
        } else {
            EXPECT_EQ(logged(), "");
        }
    }
}

TEST_F(OsascriptStub, AnUnreadableExitStatusIsNoAnswer) {
    // With SIGCHLD ignored the child is reaped by the system and its status is lost.
    auto previous = std::signal(SIGCHLD, SIG_IGN);
    auto answer = ask("好", "", 0);
    std::signal(SIGCHLD, previous);
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_NE(logged().find("无法弹出对话框："), std::string::npos);
}

TEST_F(OsascriptStub, PassesTheProgramAsOneArgument) {
    ask("好", "", 0);
    EXPECT_EQ(testing::read_file(bin_.path() / "arg1"), "-e\n");
    EXPECT_EQ(testing::read_file(bin_.path() / "arg2"), macos::apple_script("Velto", "消息", buttons_, "好"));
}

TEST_F(OsascriptStub, MissingCommandAnswersNoneSilently) {
    ScopedEnv empty_path("PATH", (bin_.path() / "nothing-here").string());
    EXPECT_EQ(macos::ask_macos("Velto", "消息", buttons_, "好"), std::nullopt);
    EXPECT_EQ(logged(), "");
}

TEST(SignInAlertText, MapsFailuresToSentences) {
    const std::string generic = "登录未能完成，请查看本机日志后再试。";
    const std::string long_line(300, 'x');
    struct Case {
        Error error;
        std::optional<std::string> text;
    };
    for (const auto& c : std::vector<Case>{
             {Error("网络错误", Error("已取消登录")), std::nullopt},
             {Error("已取消登录"), std::nullopt},
             {Error("无法打开登录窗：no display"),
              "无法打开登录窗口。这台电脑可能缺少可用的显示支持，请查看本机日志后再试。"},
             {Error("外层", Error("无法打开登录窗")), "外层"},
             {Error("Failed to create OpenGL context"), generic},
             {Error("WGPU adapter missing"), generic},
             {Error("set Swap Interval failed"), generic},
             {Error("  \n detail"), generic},
             {Error(""), generic},
             {Error("  平台返回错误  \r\n第二行 opengl"), "平台返回错误"},
             {Error(long_line + "\nrest"), std::string(160, 'x')},
             {Error(std::string(200, 'x').replace(0, 3, "你")), "你" + std::string(159, 'x')},
         }) {
        EXPECT_EQ(login::sign_in_alert_text(c.error), c.text) << c.error.chain();
    }
}

}  // namespace
}  // namespace velto
