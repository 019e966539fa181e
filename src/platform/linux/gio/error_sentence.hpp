#pragma once
// GLib's errors as sentences of our own, in Chinese, the same bytes whatever the locale. A GError's
// message follows the locale of the thread that made it, and g_strerror keeps, for the whole process,
// the wording of whichever thread asked first; what reaches the Hub or the log is made from the
// error's domain and code instead.

#include <glib.h>

#include <string>

namespace velto::platform::gio {

// The sentence for the error: GIO, spawn, file and D-Bus errors by their code, an error a D-Bus
// service sent by its name; any other named by its domain and code ("系统错误（… 错误码 N）"). No
// error: "未知原因".
std::string error_sentence(const GError* error);

}  // namespace velto::platform::gio
