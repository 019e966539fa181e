#include "platform/linux/gtk/view_release.hpp"

#include <cstdlib>
#include <string_view>

#include "base/log.hpp"
#include "base/text.hpp"
#include "frontend/url_policy.hpp"
#include "platform/linux/gtk/frontend_window.hpp"

namespace velto::gtk {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::frontend_window);
}

constexpr const char* release_delay_variable = "VELTO_WEBVIEW_RELEASE_SECONDS";
constexpr std::chrono::seconds default_release_delay{60};
constexpr std::chrono::seconds longest_release_delay{7 * 24 * 3600};

}  // namespace

std::chrono::seconds release_delay_from_environment() {
    const char* value = std::getenv(release_delay_variable);
    if (value == nullptr || *value == '\0') return default_release_delay;
    std::string_view digits = text::trim(value);
    long long seconds = 0;
    bool ok = !digits.empty() && digits.size() <= 7;
    for (char c : digits) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) seconds = seconds * 10 + (c - '0');
    }
    if (!ok || std::chrono::seconds(seconds) > longest_release_delay) {
        logger().warn("{} 不是有效的秒数，使用默认的 {} 秒", release_delay_variable, default_release_delay.count());
        return default_release_delay;
    }
    return std::chrono::seconds(seconds);
}

ReleasableView::ReleasableView(GtkContainer* parent, ViewRecipe recipe, std::chrono::seconds release_after,
                               std::function<bool()> out_of_sight)
    : parent_(parent),
      recipe_(std::move(recipe)),
      release_after_(release_after),
      out_of_sight_(std::move(out_of_sight)) {}

ReleasableView::~ReleasableView() {
    cancel_release();
}

Result<WebStore*> ReleasableView::ensure_store() {
    if (store_) return store_.get();
    auto opened = WebStore::open();
    if (!opened) return std::unexpected(opened.error());
    store_ = std::move(*opened);
    for (auto& cookie : kept_cookies_)
        if (auto added = add_cookie(store_->cookies(), cookie.get()); !added)
            logger().warn("未能恢复网页会话 Cookie：{}", added.error().message());
    kept_cookies_.clear();
    return store_.get();
}

Result<WebKitCookieManager*> ReleasableView::cookie_store() {
    bool reopened = !store_;
    auto opened = ensure_store();
    if (!opened) return fail(opened.error().message());
    if (reopened && out_of_sight_()) schedule_release();
    return (*opened)->cookies();
}

Result<void> ReleasableView::ensure_page() {
    if (page_) return {};
    auto opened = ensure_store();
    if (!opened) return std::unexpected(opened.error());
    auto built = WebPage::build(parent_, **opened, recipe_);
    if (!built) return std::unexpected(built.error());
    page_ = std::move(*built);
    if (on_built_) on_built_(page_->view());
    std::string target = resume_url_.value_or(frontend::start_url(recipe_.hub_url, recipe_.is_signed_in()));
    resume_url_.reset();
    webkit_web_view_load_uri(page_->view(), target.c_str());
    return {};
}

Result<void> ReleasableView::change_hub(const HubUrl& hub_url) {
    recipe_.hub_url = hub_url;
    resume_url_.reset();
    page_.reset();
    return ensure_page();
}

void ReleasableView::load(std::string target) {
    if (page_)
        webkit_web_view_load_uri(page_->view(), target.c_str());
    else
        resume_url_ = std::move(target);  // opened when the view is built again
}

std::optional<std::string> ReleasableView::url() const {
    if (!page_) return resume_url_;
    const char* uri = webkit_web_view_get_uri(page_->view());
    if (uri == nullptr) return std::nullopt;
    return std::string(uri);
}

void ReleasableView::schedule_release() {
    if (release_timer_ != 0) return;
    release_timer_ = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT_IDLE, static_cast<guint>(release_after_.count()),
        [](gpointer self) -> gboolean {
            auto* view = static_cast<ReleasableView*>(self);
            view->release_timer_ = 0;
            view->release();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void ReleasableView::cancel_release() {
    if (release_timer_ != 0) g_source_remove(release_timer_);
    release_timer_ = 0;
}

// Lets the web view, its web process and the engine's network process go while nobody sees them.
void ReleasableView::release() {
    if (!out_of_sight_() || !store_) return;
    std::optional<std::string> where = resume_url_;
    if (page_) {
        const char* uri = webkit_web_view_get_uri(page_->view());
        if (uri != nullptr && *uri != '\0' && std::string_view(uri) != "about:blank") where = uri;
    }
    // Persistent cookies are on disk already; the session-only ones exist only in the engine's memory.
    auto cookies = read_cookies(store_->cookies(), std::nullopt);
    // The wait above runs the main loop: the window may have been shown meanwhile.
    if (!out_of_sight_() || !store_) return;
    if (!cookies) {
        logger().warn("前台窗口已隐藏，但未能读取网页 Cookie，暂不释放网页视图：{}", cookies.error().message());
        return;
    }
    kept_cookies_.clear();
    for (auto& cookie : *cookies)
        if (soup_cookie_get_expires(cookie.get()) == nullptr) kept_cookies_.push_back(std::move(cookie));
    resume_url_ = std::move(where);
    page_.reset();
    store_.reset();
    logger().info("前台窗口已隐藏 {} 秒，释放网页视图", release_after_.count());
}

void ReleasableView::restore() {
    cancel_release();
    if (auto built = ensure_page(); !built) logger().warn("无法重新打开前台网页视图：{}", built.error().message());
}

}  // namespace velto::gtk
