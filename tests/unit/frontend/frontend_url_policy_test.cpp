#include <gtest/gtest.h>

#include <ostream>

#include "frontend/url_policy.hpp"

namespace velto::frontend {

// Readable failures for the table tests.
void PrintTo(const NavDecision& d, std::ostream* os) {
    static const char* names[] = {"Allow", "Block", "Redirect", "OpenExternal"};
    *os << names[static_cast<int>(d.kind)] << "(" << d.url << ")";
}
void PrintTo(const ParsedUrl& u, std::ostream* os) {
    *os << "{host=" << u.host << " path=" << u.path << " raw=" << u.raw
        << " port=" << (u.port ? std::to_string(*u.port) : "none") << " kind=" << static_cast<int>(u.kind) << "}";
}

namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(NormalizePath, Cases) {
    const TextCase cases[] = {
        {"", "/"},
        {" ", "/"},
        {"/", "/"},
        {"//", "/"},
        {"///", "/"},
        {"App/", "/app"},
        {" /App// ", "/app"},
        {"/Login//", "/login"},
        {"/A/B/c", "/a/b/c"},
        {"\u3000/Ünï/\t", "/Ünï"},  // Unicode blanks trimmed, only ASCII lower-cased
        {"/Admin/\n/", "/admin"},   // blanks between trailing slashes go too
        {"/app /", "/app"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_path(c.input), c.expected) << "input: [" << c.input << "]";
}

TEST(PathTests, Cases) {
    struct Case {
        std::string path;
        bool login, workspace, admin;
    };
    const Case cases[] = {
        {"/login", true, false, false},
        {"/Login/", true, false, false},
        {"/login/reset", true, false, false},
        {"/loginx", false, false, false},
        {"app", false, true, false},
        {"/app/me", false, true, false},
        {"/apps", false, false, false},
        {"/Admin", false, false, true},
        {"/admin/users", false, false, true},
        {"/api/admin", false, false, true},
        {"/api/admin/users", false, false, true},
        {"/administrator", false, false, false},
        {"/api/administer", false, false, false},
        {"/", false, false, false},
        {"/api/adminx/y", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_login_path(c.path), c.login) << c.path;
        EXPECT_EQ(is_workspace_path(c.path), c.workspace) << c.path;
        EXPECT_EQ(is_admin_path(c.path), c.admin) << c.path;
    }
}

TEST(JoinHubPath, Cases) {
    struct Case {
        std::string hub, path, expected;
    };
    const Case cases[] = {
        {"  https://hub.example.com///  ", "/", "https://hub.example.com"},
        {"  https://hub.example.com///  ", "app", "https://hub.example.com/app"},
        {"https://hub.example.com", "/app/me", "https://hub.example.com/app/me"},
        {"https://hub.example.com/", "", "https://hub.example.com"},
        {"https://hub.example.com/base/", "/login", "https://hub.example.com/base/login"},
        {"https://hub.example.com", " x", "https://hub.example.com/ x"},  // the path is not trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(join_hub_path(c.hub, c.path), c.expected) << c.hub << " + " << c.path;
    EXPECT_EQ(workspace_url(" http://127.0.0.1:8080/ "), "http://127.0.0.1:8080/app");
    EXPECT_EQ(login_url("http://127.0.0.1:8080"), "http://127.0.0.1:8080/login");
    EXPECT_EQ(start_url("https://h", true), "https://h/app");
    EXPECT_EQ(start_url("https://h", false), "https://h/login");
}

TEST(ResolveTarget, Cases) {
    const std::string hub = " https://hub.example.com/ ";
    const TextCase cases[] = {
        {"", "https://hub.example.com"},
        {"  ", "https://hub.example.com"},
        {"/app", "https://hub.example.com/app"},
        {" /login?next=1 ", "https://hub.example.com/login?next=1"},
        {"https://other.example/x", "https://other.example/x"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"a+b-c.d:rest", "a+b-c.d:rest"},
        {"app/me", "app/me"},      // relative without a leading "/": left as is
        {":nothing", ":nothing"},  // a ":" first is no scheme
        {"we ird:x", "we ird:x"},  // a blank before ":" is no scheme, and no "/" either
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_target(hub, c.input), c.expected) << c.input;
}

TEST(ParseUrl, Parses) {
    struct Case {
        std::string input;
        ParsedUrl expected;
    };
    using K = UrlKind;
    const Case cases[] = {
        {"https://user:pw@Example.COM.:8443/A/b?q=1#frag",
         {"example.com", "/A/b", "https://user:pw@Example.COM.:8443/A/b?q=1#frag", 8443, K::Http}},
        {"  HTTPS://a@b@Hub.Example.com./app  ",
         {"hub.example.com", "/app", "HTTPS://a@b@Hub.Example.com./app", 443, K::Http}},
        {"http://host", {"host", "/", "http://host", 80, K::Http}},
        {"http://host:8a/x", {"host:8a", "/x", "http://host:8a/x", 80, K::Http}},
        {"http://host:0080", {"host", "/", "http://host:0080", 80, K::Http}},
        {"http://host:65535", {"host", "/", "http://host:65535", 65535, K::Http}},
        {"http://host?q=/p", {"host", "/p", "http://host?q=/p", 80, K::Http}},
        {"http://host#f", {"host", "/", "http://host#f", 80, K::Http}},
        {"http://[::1]:8080/app", {"::1", "/app", "http://[::1]:8080/app", 8080, K::Http}},
        {"http://[FE80::1]:+81", {"fe80::1", "/", "http://[FE80::1]:+81", 81, K::Http}},
        {"https://[::1]", {"::1", "/", "https://[::1]", 443, K::Http}},
        {"http://host:80.", {"host", "/", "http://host:80.", 80, K::Http}},
        {"about:blank", {"", "/", "about:blank", std::nullopt, K::About}},
        {" About:SrcDoc ", {"", "/", "About:SrcDoc", std::nullopt, K::About}},
        {"file:///etc/passwd", {"", "", "file:///etc/passwd", std::nullopt, K::Other}},
        {"FTP://x", {"", "", "FTP://x", std::nullopt, K::Other}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_url(c.input);
        ASSERT_TRUE(parsed.has_value()) << c.input;
        EXPECT_EQ(*parsed, c.expected) << c.input;
    }
}

TEST(ParseUrl, Rejects) {
    const std::string cases[] = {
        "",
        "   ",
        "about:blank#x",
        "mailto:a@b.c",
        "javascript:alert(1)",
        "data:text/html,hi",
        "http://host:",
        "http://host:65536",
        "http://host:99999999999999999999",
        "http:///path",
        "http://user@/x",
        "http://.../x",
        "http://[::1",
        "http://[::1]x",
        "http://[::1]:",
        "http://[::1]:+",
        "http://[::1]:70000",
        "http://[::1]:8a",
        "http://[]:80",
        "http://.:80",
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_url(c).has_value()) << c;
}

TEST(UrlPath, Cases) {
    EXPECT_EQ(url_path("https://h/App/"), "/app");
    EXPECT_EQ(url_path("https://h"), "/");
    EXPECT_EQ(url_path("about:blank"), "/");
    EXPECT_EQ(url_path("file:///x"), "/");
    EXPECT_EQ(url_path("/app"), std::nullopt);
    EXPECT_EQ(url_path("http://h:"), std::nullopt);
}

struct NavCase {
    std::string hub;
    std::string target;
    bool signed_in;
    NavDecision expected;
};

const std::string hub = "https://hub.example.com/";

TEST(DecideNavigation, Cases) {
    using D = NavDecision;
    const NavCase cases[] = {
        // The Hub root lands on the page that fits the sign-in state.
        {hub, "https://hub.example.com/", false, D::redirect("https://hub.example.com/login")},
        {hub, "https://hub.example.com", true, D::redirect("https://hub.example.com/app")},
        {hub, "", true, D::redirect("https://hub.example.com/app")},
        {hub, "/", false, D::redirect("https://hub.example.com/login")},
        {hub, "https://hub.example.com/?x=1", false, D::redirect("https://hub.example.com/login")},
        {" " + hub + "// ", "https://HUB.example.com//", true, D::redirect("https://hub.example.com/app")},
        // Same origin: scheme, host and port with defaults made explicit.
        {hub, "https://HUB.EXAMPLE.COM:443/app", false, D::allow()},
        {hub, "/app/me", true, D::allow()},
        {hub, "https://hub.example.com/login?next=/app", false, D::allow()},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/app", true, D::allow()},
        {"http://127.0.0.1", "http://127.0.0.1:80/login", false, D::allow()},
        {"https://hub.example.com:443", "https://hub.example.com/app", true, D::allow()},
        // Admin pages are never shown.
        {hub, "https://hub.example.com/admin", true, D::block()},
        {hub, "https://hub.example.com/Admin/users/", true, D::block()},
        {hub, "/api/admin", true, D::block()},
        {hub, "https://hub.example.com/administrator", true, D::allow()},
        // Unsupported schemes and unreadable targets are blocked.
        {hub, "mailto:someone@example.com", true, D::block()},
        {hub, "javascript:alert(1)", true, D::block()},
        {hub, "file:///etc/passwd", true, D::block()},
        {hub, "https://hub.example.com:99999/app", true, D::block()},
        {hub, "app/me", true, D::block()},
        {hub, "about:blank", true, D::allow()},
        {hub, "about:srcdoc", false, D::allow()},
        {hub, "about:blank#top", false, D::block()},
        // Anything outside the Hub's origin goes to the browser.
        {hub, "http://hub.example.com/app", true, D::open_external("http://hub.example.com/app")},
        {hub, "https://hub.example.com:8443/app", true, D::open_external("https://hub.example.com:8443/app")},
        {hub, " https://docs.example.org/guide ", true, D::open_external("https://docs.example.org/guide")},
        {hub, "https://sub.hub.example.com/app", true, D::open_external("https://sub.hub.example.com/app")},
        {"http://127.0.0.1:8080", "http://127.0.0.1/app", true, D::open_external("http://127.0.0.1/app")},
        // A Hub URL that does not read as http(s) lets only "about:" pages in.
        {"not a url", "https://hub.example.com/app", true, D::open_external("https://hub.example.com/app")},
        {"ftp://hub.example.com", "https://hub.example.com/app", true, D::open_external("https://hub.example.com/app")},
        {"not a url", "about:blank", true, D::allow()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_navigation(c.hub, c.target, c.signed_in), c.expected)
            << "hub [" << c.hub << "] target [" << c.target << "] signed_in " << c.signed_in;
}

TEST(DecideNewWindow, Cases) {
    using D = NavDecision;
    const NavCase cases[] = {
        {hub, "https://hub.example.com/app/chat", true, D::open_external("https://hub.example.com/app/chat")},
        {hub, "/app", false, D::open_external("https://hub.example.com/app")},
        {hub, "about:blank", true, D::allow()},
        {hub, "https://hub.example.com/", false, D::redirect("https://hub.example.com/login")},
        {hub, "https://hub.example.com/admin", true, D::block()},
        {hub, "https://elsewhere.example/", true, D::open_external("https://elsewhere.example/")},
        {hub, "mailto:x@y.z", true, D::block()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_new_window(c.hub, c.target, c.signed_in), c.expected) << "target [" << c.target << "]";
}

}  // namespace
}  // namespace velto::frontend
