#include "platform/linux/gtk/web_page.hpp"

#include <string>

#include "frontend/page_scripts.hpp"
#include "platform/linux/gtk/offline_view.hpp"
#include "platform/linux/gtk/text_input.hpp"

namespace velto::gtk {

namespace {

using glib::GPtr;

GPtr<WebKitUserContentManager> content_with_scripts(const ViewRecipe& recipe) {
    GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    std::string overrides = frontend::client_overrides_script();
    for (const char* source : {ipc_shim_script(), overrides.c_str()}) {
        WebKitUserScript* script =
            webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }
    bridge_script_messages(content.get(), recipe);
    return content;
}

GPtr<WebKitSettings> view_settings() {
    GPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    // The Hub's pages are documents and lists: compositing on the GPU (or on a software GL
    // where there is none) roughly doubles the web process for no visible gain, unless the input
    // method needs it for typed text to show at all.
    if (!prepare_text_input())
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

}  // namespace

Result<std::unique_ptr<WebPage>> WebPage::build(GtkContainer* parent, const WebStore& store, const ViewRecipe& recipe) {
    auto content = content_with_scripts(recipe);
    auto settings = view_settings();
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", store.context(), "user-content-manager",
                                content.get(), "settings", settings.get(), nullptr));
    if (view == nullptr) return fail("网页引擎无法创建视图");
    auto page = std::unique_ptr<WebPage>(new WebPage());
    page->view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    // Our page for a Hub not reached: its load-failed handler goes before the bridge's.
    offline_view::attach(page->view(), content.get(), recipe.hub_url, recipe.sink);
    bridge_view(page->view(), recipe);
    if (GTK_IS_BOX(parent))
        gtk_box_pack_start(GTK_BOX(parent), view, TRUE, TRUE, 0);
    else
        gtk_container_add(parent, view);
    gtk_widget_show(view);
    return page;
}

WebPage::~WebPage() {
    // Still in the window unless the window went first.
    if (gtk_widget_get_parent(GTK_WIDGET(view_.get())) != nullptr) gtk_widget_destroy(GTK_WIDGET(view_.get()));
}

}  // namespace velto::gtk
