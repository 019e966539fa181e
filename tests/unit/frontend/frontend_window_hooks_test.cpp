#include <gtest/gtest.h>

#include <mutex>

#include "frontend/window_hooks.hpp"
#include "frontend_events.hpp"

namespace velto::frontend {
namespace {

namespace fe = event;

// Keeps every front-end event it is given; can play a loop that has ended.
class RecordingProxy final {
public:
    bool closed = false;
    std::vector<FrontendEvent> events;
    void post(FrontendEvent event) {
        if (!closed) events.push_back(std::move(event));
    }
};

// The sink a window would get, posting to the recorder.
EventSink sink_of(const std::shared_ptr<RecordingProxy>& proxy) {
    return [proxy](FrontendEvent event) { proxy->post(std::move(event)); };
}

// A short text per event so that tables can say what they expect.
using velto::testing::describe;

std::vector<std::string> describe_all(const RecordingProxy& proxy) {
    std::vector<std::string> out;
    for (const auto& e : proxy.events) out.push_back(describe(e));
    return out;
}

const std::string hub_address = "http://127.0.0.1:8080";

TEST(DecideAndEmit, ProceedsOrCancelsWithTheRightEvent) {
    struct Case {
        std::string target;
        bool signed_in;
        bool proceed;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/app", true, true, {}},
        {"http://127.0.0.1:8080/", false, false, {"LoadUrl http://127.0.0.1:8080/login"}},
        {"http://127.0.0.1:8080/", true, false, {"LoadUrl http://127.0.0.1:8080/app"}},
        {"https://docs.example.org/a", true, false, {"OpenExternal https://docs.example.org/a"}},
        {"http://127.0.0.1:8080/admin", true, false, {}},
        {"mailto:x@example.org", true, false, {}},
        {"about:blank", false, true, {}},
    };
    for (const auto& c : cases) {
        auto proxy = std::make_shared<RecordingProxy>();
        EXPECT_EQ(decide_and_emit(hub_address, c.target, c.signed_in, sink_of(proxy)), c.proceed) << c.target;
        EXPECT_EQ(describe_all(*proxy), c.events) << c.target;
    }
}

TEST(HandleNewWindow, AlwaysDenies) {
    struct Case {
        std::string target;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/app/doc", {"OpenExternal http://127.0.0.1:8080/app/doc"}},
        {"/", {"LoadUrl http://127.0.0.1:8080/login"}},
        {"https://elsewhere.example/", {"OpenExternal https://elsewhere.example/"}},
        {"about:blank", {}},
        {"http://127.0.0.1:8080/api/admin/x", {}},
    };
    for (const auto& c : cases) {
        auto proxy = std::make_shared<RecordingProxy>();
        EXPECT_FALSE(handle_new_window(hub_address, c.target, false, sink_of(proxy))) << c.target;
        EXPECT_EQ(describe_all(*proxy), c.events) << c.target;
    }
}

TEST(HandleScriptMessage, MapsMessagesToEvents) {
    struct Case {
        std::string message;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"velto-client:install-update", {"InstallUpdateRequested"}},
        {" velto-client:logout\n", {"LogoutRequested"}},
        {"velto-client:fullscreen:1", {"FullscreenChanged 1"}},
        {"velto-client:fullscreen:0", {"FullscreenChanged 0"}},
        {"velto-client:LOGOUT", {}},
        {"hello", {}},
    };
    for (const auto& c : cases) {
        auto proxy = std::make_shared<RecordingProxy>();
        handle_script_message(c.message, sink_of(proxy));
        EXPECT_EQ(describe_all(*proxy), c.events) << c.message;
    }
}

TEST(Emit, ClosedLoopOrNoProxyDropsTheEvent) {
    auto proxy = std::make_shared<RecordingProxy>();
    proxy->closed = true;
    EXPECT_FALSE(decide_and_emit(hub_address, "https://elsewhere.example/", true, sink_of(proxy)));
    EXPECT_TRUE(proxy->events.empty());
    EXPECT_FALSE(decide_and_emit(hub_address, "https://elsewhere.example/", true, EventSink{}));
    handle_script_message("velto-client:logout", EventSink{});
}

TEST(SessionCookieHeader, Attributes) {
    struct Case {
        std::string hub, value, expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", " abc123 ",
         "velto_session=abc123; Path=/; Max-Age=315360000; HttpOnly; SameSite=Lax"},
        {" https://hub.example.com/ ", "abc",
         "velto_session=abc; Path=/; Max-Age=315360000; HttpOnly; SameSite=Lax; Secure"},
        {"HTTPS://hub.example.com", "abc", "velto_session=abc; Path=/; Max-Age=315360000; HttpOnly; SameSite=Lax"},
        // Non-ASCII text that is no control character stays as it is.
        {"http://h", "\u3000a\u00a0\u00e9b\u3000",
         "velto_session=a\u00a0\u00e9b; Path=/; Max-Age=315360000; HttpOnly; SameSite=Lax"},
    };
    for (const auto& c : cases) {
        auto header = session_cookie_header(c.hub, c.value);
        ASSERT_TRUE(header.has_value()) << c.hub;
        EXPECT_EQ(header->str(), c.expected) << c.hub;
    }
    EXPECT_EQ(expired_session_cookie_header("https://h").str(),
              "velto_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax; Secure");
    EXPECT_EQ(expired_session_cookie_header("http://h").str(),
              "velto_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

TEST(SessionCookieHeader, RefusesBlankAndInjectedValues) {
    // DEL, a C1 control (U+0085) and a byte that is not UTF-8 are refused like the C0 controls.
    const std::vector<std::string> values = {"",           "  \t",   "abc; Domain=evil.example", "a\nb", "a\177b",
                                             "a\302\205b", "a\377b", std::string("a\0b", 3)};
    for (const auto& value : values) {
        auto header = session_cookie_header("http://h", value);
        ASSERT_FALSE(header.has_value()) << value;
        EXPECT_EQ(header.error().message(), "登录会话无效");
    }
}

TEST(PickSessionCookie, FirstNonBlankValueOfTheName) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> cookies;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"other", "x"}}, std::nullopt},
        {{{"velto_session", "  "}, {"velto_session", " second "}}, "second"},
        {{{"Velto_Session", "x"}, {"velto_session", "v"}, {"velto_session", "w"}}, "v"},
        {{{"velto_session", ""}}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<CookieEntry> entries;
        for (const auto& [n, v] : c.cookies) entries.push_back({n, WipedString(v)});
        auto picked = pick_session_cookie(entries);
        EXPECT_EQ(picked ? std::optional<std::string>(picked->str()) : std::nullopt, c.expected);
    }
}

}  // namespace
}  // namespace velto::frontend
