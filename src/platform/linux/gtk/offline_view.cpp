#include "platform/linux/gtk/offline_view.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "frontend/offline_page.hpp"
#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::gtk::offline_view {

namespace {

namespace off = frontend::offline;

spdlog::logger& logger() {
    return log::get(log::target::frontend_window);
}

struct State {
    HubUrl hub_url;
    off::Page page;
    frontend::EventSink sink;
    WebKitWebView* view = nullptr;  // weak: cleared when the view goes
    std::string started;            // the address of the load in progress
    ~State() {
        if (view != nullptr) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
};
using StatePtr = std::shared_ptr<State>;

// What the engine's error says about the Hub; nothing for loads that were not failures of the
// network (our own cancellations, policy decisions, downloads), which keep their usual handling.
std::optional<off::Cause> cause_of(const GError* error) {
    if (error == nullptr) return off::Cause::Other;
    if (error->domain == WEBKIT_NETWORK_ERROR)
        return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? std::nullopt : std::optional(off::Cause::Other);
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR)
        return std::nullopt;
    if (error->domain == G_RESOLVER_ERROR) return off::Cause::NameNotResolved;
    if (error->domain == G_TLS_ERROR) return off::Cause::Certificate;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
                return off::Cause::Refused;
            case G_IO_ERROR_TIMED_OUT:
                return off::Cause::TimedOut;
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return off::Cause::Unreachable;
            default:
                break;
        }
    }
    return off::Cause::Other;
}

void show_page(const State& state, WebKitWebView* view, const std::string& tried, off::Cause cause,
               const std::string& detail) {
    std::string html = state.page.html(state.hub_url, tried, off::cause_for(state.hub_url, cause), detail);
    webkit_web_view_load_alternate_html(view, html.c_str(), tried.c_str(), nullptr);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    const auto& state = *static_cast<StatePtr*>(data);
    auto cause = cause_of(error);
    if (!cause) return FALSE;
    std::string detail = error != nullptr ? error->message : "";
    logger().warn("前台窗口未能打开页面：{}", detail);
    show_page(*state, view, failing_uri != nullptr ? failing_uri : "", *cause, detail);
    return TRUE;
}

bool is_web_address(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://");
}

// The engine refuses some addresses (ports of other services) without a failure: the load it started
// commits an empty page instead. That page is replaced by ours, with the reason and the field.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& state = **static_cast<StatePtr*>(data);
    const char* raw = webkit_web_view_get_uri(view);
    std::string uri = raw != nullptr ? raw : "";
    if (event == WEBKIT_LOAD_STARTED) {
        state.started = uri;
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    std::string tried = std::exchange(state.started, {});
    if (uri != "about:blank" || !is_web_address(tried)) return;
    off::Cause cause = off::cause_of_refusal(tried);
    logger().warn("前台窗口未能打开页面：{}", cause == off::Cause::BlockedPort
                                                  ? fmt::format("网页组件拒绝连接这个端口：{}", tried)
                                                  : fmt::format("网页组件拒绝打开：{}", tried));
    show_page(state, view, tried, cause, "");
}

void show_error(WebKitWebView* view, const std::string& sentence) {
    std::string script = off::show_error_script(sentence);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    const auto& state = *static_cast<StatePtr*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr) return;
    glib::CharPtr message(jsc_value_to_string(value));
    if (!message) return;
    auto request = state->page.read(message.get());
    if (!request || !state->sink) return;
    if (std::holds_alternative<off::request::Retry>(*request)) {
        state->sink(frontend::event::HubRetryRequested{});
        return;
    }
    auto stored = off::store_address(std::get<off::request::UseAddress>(*request).text);
    if (!stored) {
        if (state->view != nullptr) show_error(state->view, i18n::tr_chain(stored.error()));
        return;
    }
    state->sink(frontend::event::HubAddressChanged{*stored});
}

void connect_shared(gpointer instance, const char* signal, GCallback callback, const StatePtr& state) {
    g_signal_connect_data(
        instance, signal, callback, new StatePtr(state),
        [](gpointer d, GClosure*) { delete static_cast<StatePtr*>(d); }, GConnectFlags(0));
}

}  // namespace

void attach(WebKitWebView* view, WebKitUserContentManager* content, const HubUrl& hub_url, frontend::EventSink sink) {
    auto state = std::make_shared<State>(State{hub_url, off::Page(), std::move(sink), nullptr, {}});
    state->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state->view));
    connect_shared(view, "load-failed", G_CALLBACK(on_load_failed), state);
    connect_shared(view, "load-changed", G_CALLBACK(on_load_changed), state);
    connect_shared(content, "script-message-received::ipc", G_CALLBACK(on_script_message), state);
}

}  // namespace velto::gtk::offline_view
