#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <functional>
#include <memory>
#include <vector>

#include "frontend/page_scripts.hpp"

namespace velto::frontend {
namespace {

TEST(ScriptMessages, Recognition) {
    struct Case {
        std::string message;
        bool logout, install;
        std::optional<bool> fullscreen;
    };
    const Case cases[] = {
        {"velto-client:logout", true, false, std::nullopt},
        {" velto-client:logout\n", true, false, std::nullopt},
        {"velto-client:Logout", false, false, std::nullopt},
        {"velto-client:logout2", false, false, std::nullopt},
        {"velto-client:install-update", false, true, std::nullopt},
        {"\tvelto-client:install-update ", false, true, std::nullopt},
        {"velto-client:fullscreen:1", false, false, true},
        {" velto-client:fullscreen:0\r\n", false, false, false},
        {"velto-client:fullscreen:2", false, false, std::nullopt},
        {"velto-client:fullscreen:", false, false, std::nullopt},
        {"", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_logout_ipc(c.message), c.logout) << c.message;
        EXPECT_EQ(is_install_update_ipc(c.message), c.install) << c.message;
        EXPECT_EQ(parse_fullscreen_changed_ipc(c.message), c.fullscreen) << c.message;
    }
}

TEST(JsString, EscapesLikeTheJsonWriter) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f/", "\"\x7f/\""},
        {"客户端 0.69.12", "\"客户端 0.69.12\""},
        {R"(a.rail-btn[data-tab="me"][href="/app/me"])", R"("a.rail-btn[data-tab=\"me\"][href=\"/app/me\"]")"},
        {"\xff\xfe", "''"},  // not UTF-8: the writer refuses
    };
    for (const auto& c : cases) EXPECT_EQ(js_string(c.input), c.expected) << c.input;
}

TEST(SetUpdatePendingScript, ExactText) {
    EXPECT_EQ(set_update_pending_script(true),
              "(function(){var f=window.__veltoClientSetUpdatePending;if(typeof f==='function')f(true);"
              "else window.__veltoClientUpdatePending=true;})();");
    EXPECT_EQ(set_update_pending_script(false),
              "(function(){var f=window.__veltoClientSetUpdatePending;if(typeof f==='function')f(false);"
              "else window.__veltoClientUpdatePending=false;})();");
}

TEST(UpdateArrowCss, MarkedEntriesShowTheArrowAndHideTheAvatar) {
    const std::string p1 = "nav.rail a.me.rail-btn.velto-client-update-pending";
    const std::string p2 = R"(a.rail-btn[data-tab="me"][href="/app/me"].velto-client-update-pending)";
    const std::string expected = p1 + "," + p2 + "{color:#2563EB!important;background:#E8F1FF!important}" + p1 +
                                 " #meRailAv{display:none!important}" + p2 + " #meRailAv{display:none!important}" +
                                 ".velto-client-update-arrow{display:none;width:22px;height:22px;flex:none}" + p1 +
                                 " .velto-client-update-arrow{display:block!important;color:#2563EB}" + p2 +
                                 " .velto-client-update-arrow{display:block!important;color:#2563EB}";
    EXPECT_EQ(update_arrow_css(), expected);
}

// Splits on line feeds that start a new immediately invoked function.
std::vector<std::string> split_scripts(const std::string& joined) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (auto at = joined.find("\n(function(){"); at != std::string::npos; at = joined.find("\n(function(){", start)) {
        parts.push_back(joined.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(joined.substr(start));
    return parts;
}

TEST(ClientOverridesScript, JoinsTheFiveScriptsInOrder) {
    const std::vector<std::string> parts = {hide_admin_wrench_script(), update_arrow_script(),
                                            fullscreen_bridge_script(), client_version_script(),
                                            logout_detection_script()};
    const std::string joined = client_overrides_script();
    EXPECT_EQ(split_scripts(joined), parts);
    EXPECT_FALSE(joined.ends_with("\n"));
    for (const auto& part : parts) {
        EXPECT_TRUE(part.starts_with("(function(){")) << part;
        EXPECT_TRUE(part.ends_with("})();")) << part;
    }
}

TEST(PageScripts, ValuesAreInsertedAsLiterals) {
    // The selector with quotes appears only in its escaped form.
    EXPECT_NE(
        update_arrow_script().find(js_string(R"(nav.rail a.me.rail-btn,a.rail-btn[data-tab="me"][href="/app/me"])")),
        std::string::npos);
    EXPECT_NE(hide_admin_wrench_script().find(
                  js_string("#admRail,#chatCol .admtop{display:none!important;visibility:hidden!important;"
                            "pointer-events:none!important}")),
              std::string::npos);
    EXPECT_NE(client_version_script().find(js_string("客户端 " + std::string(product::client_version))),
              std::string::npos);
    for (const auto& script : {update_arrow_script(), hide_admin_wrench_script(), client_version_script(),
                               fullscreen_bridge_script(), logout_detection_script()})
        EXPECT_EQ(script.find('%'), std::string::npos) << "unfilled marker in " << script;
}

// Every script parses as JavaScript, alone and joined.
TEST(PageScripts, AreValidJavaScript) {
    std::unique_ptr<JSCContext, decltype(&g_object_unref)> context(jsc_context_new(), g_object_unref);
    const std::vector<std::string> scripts = {client_overrides_script(), set_update_pending_script(true),
                                              set_update_pending_script(false)};
    for (const auto& script : scripts) {
        JSCException* exception = nullptr;
        auto result = jsc_context_check_syntax(context.get(), script.c_str(), static_cast<gssize>(script.size()),
                                               JSC_CHECK_SYNTAX_MODE_SCRIPT, "overrides.js", 1, &exception);
        EXPECT_EQ(result, JSC_CHECK_SYNTAX_RESULT_SUCCESS)
            << (exception != nullptr ? jsc_exception_report(exception) : "") << "\n"
            << script;
        if (exception != nullptr) g_object_unref(exception);
    }
}

}  // namespace
}  // namespace velto::frontend
