// The window's page for a Hub it cannot reach: what it says, which messages it accepts, and how an
// entered address is checked and stored.
#include <gtest/gtest.h>

#include "frontend/offline_page.hpp"
#include "state/config.hpp"
#include "test_env.hpp"

using namespace velto;
namespace off = velto::frontend::offline;
using velto::testing::read_file;
using velto::testing::TempHome;

namespace {

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(OfflinePage, SaysTheAddressTheCauseAndOffersRetryAndAnotherAddress) {
    off::Page page("tok-1");
    const std::string html = page.html(HubUrl("http://127.0.0.1:9/"), "http://127.0.0.1:9/login?a=1&b=<x>",
                                       off::Cause::Refused, "Connection refused");
    for (std::string_view part :
         {"<html lang=\"zh-CN\">", "无法连接到 Hub", "http://127.0.0.1:9/login?a=1&amp;b=&lt;x&gt;", "服务器拒绝了连接",
          ">重试</button>", "id=\"hub\"", "value=\"http://127.0.0.1:9\"", "tok-1"})
        EXPECT_TRUE(contains(html, part)) << part;
    EXPECT_FALSE(contains(html, "<x>")) << "the address is text, never markup";
    EXPECT_FALSE(contains(html, "Connection refused")) << "a known cause is said in plain words";

    const std::string unset =
        page.html(HubUrl(config::placeholder_hub_url), "https://hub.velto.example/login", off::Cause::Placeholder, "");
    EXPECT_TRUE(contains(unset, "还没有设置 Hub 地址"));
    EXPECT_TRUE(contains(unset, "value=\"\"")) << "the placeholder is not offered as an address";
}

TEST(OfflinePage, CausesInPlainWords) {
    const HubUrl placeholder(config::placeholder_hub_url), other("https://hub.test");
    EXPECT_EQ(off::cause_for(placeholder, off::Cause::NameNotResolved), off::Cause::Placeholder);
    EXPECT_EQ(off::cause_for(HubUrl(" https://hub.velto.example/ "), off::Cause::Other), off::Cause::Placeholder);
    EXPECT_EQ(off::cause_for(other, off::Cause::TimedOut), off::Cause::TimedOut);
    for (auto cause : {off::Cause::Placeholder, off::Cause::NameNotResolved, off::Cause::Refused, off::Cause::TimedOut,
                       off::Cause::Unreachable, off::Cause::Certificate}) {
        auto text = off::cause_text(cause, "engine words");
        EXPECT_FALSE(contains(text, "engine words"));
        EXPECT_TRUE(text.ends_with("。")) << text;
    }
    EXPECT_EQ(off::cause_text(off::Cause::Other, "Bad gateway"), "无法打开这个地址：Bad gateway");
    EXPECT_EQ(off::cause_text(off::Cause::Other, ""), "无法打开这个地址。");
}

TEST(OfflinePage, OnlyItsOwnMessagesCount) {
    off::Page page("tok-1");
    struct Case {
        std::string message;
        std::optional<std::string> read;  // "retry", "use <text>", or nothing
    };
    const std::vector<Case> cases = {
        {R"({"retry":true,"velto_offline":"tok-1"})", "retry"},
        {R"({"hub_url":" http://h:1/ ","velto_offline":"tok-1"})", "use  http://h:1/ "},
        {R"({"hub_url":"http://h","velto_offline":"tok-2"})", std::nullopt},  // another page's token
        {R"({"hub_url":"http://h"})", std::nullopt},                          // a Hub page knows no token
        {R"({"hub_url":"http://h","velto_offline":""})", std::nullopt},
        {R"({"retry":false,"velto_offline":"tok-1"})", std::nullopt},
        {R"({"velto_offline":"tok-1"})", std::nullopt},
        {R"({"velto_offline":"tok-1","velto_offline":"tok-1","retry":true})", std::nullopt},  // a key twice
        {R"({"velto_offline":1,"retry":true})", std::nullopt},
        {R"(["velto_offline","tok-1"])", std::nullopt},
        {"velto_offline tok-1", std::nullopt},
        {"logout", std::nullopt},
    };
    for (const auto& c : cases) {
        auto request = page.read(c.message);
        std::optional<std::string> got;
        if (request && std::holds_alternative<off::request::Retry>(*request)) got = "retry";
        if (request && std::holds_alternative<off::request::UseAddress>(*request))
            got = "use " + std::get<off::request::UseAddress>(*request).text;
        EXPECT_EQ(got, c.read) << c.message;
    }
    EXPECT_NE(off::Page().html(HubUrl("https://h"), "https://h", off::Cause::Other, ""),
              off::Page().html(HubUrl("https://h"), "https://h", off::Cause::Other, ""))
        << "every page has its own token";
}

TEST(OfflinePage, AnEnteredAddressIsCheckedAsTheConfigurationAndStoredInItsFormat) {
    TempHome home;
    auto rejected = off::store_address("ftp://hub.test");
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().message(), "Hub 地址须以 https:// 或 http:// 开头");
    EXPECT_FALSE(std::filesystem::exists(home.config_file()));
    EXPECT_EQ(off::store_address("  ").error().message(), "Hub 地址不能为空");

    auto stored = off::store_address("  http://127.0.0.1:8787/// ");
    ASSERT_TRUE(stored) << stored.error().chain();
    EXPECT_EQ(*stored, "http://127.0.0.1:8787");
    auto text = read_file(home.config_file());
    EXPECT_EQ(config::parse_text(text)->hub_url, "http://127.0.0.1:8787");
    EXPECT_EQ(text, "hub_url = 'http://127.0.0.1:8787'\n");
    EXPECT_EQ(config::load()->config.hub_url, "http://127.0.0.1:8787");
}

TEST(OfflinePage, TheErrorScriptCarriesTheSentenceAsAString) {
    EXPECT_EQ(off::show_error_script("Hub 地址含有非法字符\"</script>"),
              "window.veltoOfflineError&&window.veltoOfflineError(\"Hub 地址含有非法字符\\\"</script>\");");
}

TEST(OfflinePage, PortsTheEngineRefusesAreNamedAsSuch) {
    for (std::uint16_t port : {1, 6000, 10080, 25, 6667}) EXPECT_TRUE(off::engine_refuses_port(port)) << port;
    for (std::uint16_t port : {80, 443, 8080, 8443, 3000, 6001, 10081})
        EXPECT_FALSE(off::engine_refuses_port(port)) << port;

    struct Case {
        std::string_view tried;
        off::Cause cause;
    };
    const Case cases[] = {
        {"http://127.0.0.1:10080/login", off::Cause::BlockedPort},
        {"https://hub.example:6000/app", off::Cause::BlockedPort},
        {"http://127.0.0.1:1", off::Cause::BlockedPort},
        {"http://127.0.0.1:8080/login", off::Cause::Other},
        {"https://hub.example/login", off::Cause::Other},
        {"about:blank", off::Cause::Other},
        {"not an address", off::Cause::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(off::cause_of_refusal(c.tried), c.cause) << c.tried;

    const std::string text = off::cause_text(off::Cause::BlockedPort, "");
    EXPECT_TRUE(contains(text, "这个端口不能用于网页")) << text;
    EXPECT_TRUE(contains(text, "8443")) << text;
    // An address never set is asked for whatever the engine did with the placeholder.
    EXPECT_EQ(off::cause_for(HubUrl(config::placeholder_hub_url), off::Cause::BlockedPort), off::Cause::Placeholder);
}
