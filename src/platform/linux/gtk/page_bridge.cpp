#include "platform/linux/gtk/page_bridge.hpp"

#include <string>

#include "base/log.hpp"
#include "frontend/window_hooks.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gtk/owned_signal.hpp"

namespace velto::gtk {

namespace {

using glib::CharPtr;

spdlog::logger& logger() {
    return log::get(log::target::frontend_window);
}

constexpr const char* ipc_shim =
    "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.ipc;"
    "if(!h)return;window.ipc={postMessage:function(m){h.postMessage(String(m));}};})();";
constexpr const char* ipc_handler_name = "ipc";

struct MessageHandler {
    frontend::EventSink sink;
};
struct LoadHandler {
    frontend::EventSink sink;
};

std::string request_uri(WebKitNavigationAction* action) {
    if (action == nullptr) return {};
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr) return;
    CharPtr message(jsc_value_to_string(value));
    if (message) frontend::handle_script_message(message.get(), static_cast<MessageHandler*>(data)->sink);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    const auto* recipe = static_cast<ViewRecipe*>(data);
    auto action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string target = request_uri(action);
    bool proceed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
                       ? frontend::decide_and_emit(recipe->hub_url, target, recipe->is_signed_in(), recipe->sink)
                       : frontend::handle_new_window(recipe->hub_url, target, recipe->is_signed_in(), recipe->sink);
    if (proceed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open() skips decide-policy and asks for a new view here; the answer is always none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const auto* recipe = static_cast<ViewRecipe*>(data);
    frontend::handle_new_window(recipe->hub_url, request_uri(action), recipe->is_signed_in(), recipe->sink);
    return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    const auto& sink = static_cast<LoadHandler*>(data)->sink;
    if (sink) sink(frontend::event::PageLoaded{uri != nullptr ? uri : ""});
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
    // Loads we cancel ourselves (policy decisions, a newer load) are not failures.
    bool ours =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (!ours) logger().warn("前台窗口未能打开页面：{}", error != nullptr ? error->message : "");
    return FALSE;
}

}  // namespace

const char* ipc_shim_script() {
    return ipc_shim;
}

void bridge_script_messages(WebKitUserContentManager* content, const ViewRecipe& recipe) {
    connect_owned(content, "script-message-received::ipc", G_CALLBACK(on_script_message),
                  new MessageHandler{recipe.sink});
    webkit_user_content_manager_register_script_message_handler(content, ipc_handler_name);
}

void bridge_view(WebKitWebView* view, const ViewRecipe& recipe) {
    connect_owned(view, "decide-policy", G_CALLBACK(on_decide_policy), new ViewRecipe(recipe));
    connect_owned(view, "create", G_CALLBACK(on_create), new ViewRecipe(recipe));
    connect_owned(view, "load-changed", G_CALLBACK(on_load_changed), new LoadHandler{recipe.sink});
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace velto::gtk
