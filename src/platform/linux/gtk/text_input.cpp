#include "platform/linux/gtk/text_input.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/log.hpp"
#include "frontend/text_input_plan.hpp"

namespace velto::gtk {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::frontend_window);
}

// The module a text field would get now, as GTK itself resolves it.
std::string module_in_use() {
    GtkIMContext* probe = gtk_im_multicontext_new();
    gtk_im_context_reset(probe);  // makes the multicontext load its module
    const char* id = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(probe));
    std::string out = id != nullptr ? id : "";
    g_object_unref(probe);
    return out;
}

bool selection_owned(Display* x, const std::string& atom_name) {
    Atom atom = XInternAtom(x, atom_name.c_str(), True);
    return atom != None && XGetSelectionOwner(x, atom) != None;
}

// An input method server registered on the display (in the root window's XIM_SERVERS) and alive:
// the one XMODIFIERS names, or any when it names none.
bool xim_server_running(GdkDisplay* display) {
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const char* modifiers = std::getenv("XMODIFIERS");
    if (auto name = frontend::xim_server_name(modifiers != nullptr ? modifiers : ""))
        return selection_owned(x, "@server=" + std::string(*name));
    Atom servers = XInternAtom(x, "XIM_SERVERS", True);
    if (servers == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, DefaultRootWindow(x), servers, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    bool any = false;
    if (type == XA_ATOM && format == 32)
        for (unsigned long i = 0; i < count && !any; ++i)
            any = XGetSelectionOwner(x, reinterpret_cast<Atom*>(data)[i]) != None;
    if (data != nullptr) XFree(data);
    return any;
}

bool settle() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return false;
    const std::string module = module_in_use();
    const char* forced = std::getenv("GTK_IM_MODULE");
    const bool server = module == frontend::xim_module && xim_server_running(display);
    auto plan = frontend::plan_text_input(
        {.module = module, .module_forced = forced != nullptr && *forced != '\0', .xim_server = server});
    if (plan.use_gtk_module) {
        g_object_set(gtk_settings_get_for_screen(gdk_display_get_default_screen(display)), "gtk-im-module",
                     std::string(frontend::gtk_own_module).c_str(), nullptr);
        logger().info("没有运行中的 XIM 输入法服务器：前台窗口改用 GTK 自带的输入方式");
    }
    if (plan.composited_view) logger().info("输入法经 XIM 接入：前台网页视图改用合成方式绘制");
    return plan.composited_view;
}

}  // namespace

bool prepare_text_input() {
    static const bool composited = settle();
    return composited;
}

}  // namespace velto::gtk
