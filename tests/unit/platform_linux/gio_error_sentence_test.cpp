// What the desktop's libraries say reaches the Hub and the log in our own Chinese words, the same
// bytes under every locale: GLib's own messages follow the locale (and g_strerror keeps the first
// wording a thread made for the whole process).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "platform/linux/gio/default_uri_handler.hpp"
#include "platform/linux/gio/error_sentence.hpp"
#include "platform/linux/glib/glib_ptr.hpp"

using velto::platform::gio::error_sentence;

namespace {

// Sets the whole process's locale for one scope, as the client's start does with the desktop's.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) {
        took_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool took() const { return took_; }

private:
    std::string old_;
    bool took_ = false;
};

const char* const locales[] = {"zh_CN.UTF-8", "en_US.UTF-8", "C.UTF-8"};

}  // namespace

TEST(GioErrorSentence, OpeningAnAddressNothingHandlesSaysTheSameUnderEveryLocale) {
    // No handler for the scheme: GIO says "Operation not supported" or "不支持该操作" by the locale.
    for (const char* name : locales) {
        SCOPED_TRACE(name);
        ScopedLocale locale(name);
        ASSERT_TRUE(locale.took()) << "locale " << name << " is not installed here";
        auto opened = velto::platform::gio::open_with_default_handler("velto-no-such-scheme:x");
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "无法打开网页：不支持该操作");
    }
}

TEST(GioErrorSentence, ErrorsByDomainAndCode) {
    struct Case {
        GQuark domain;
        int code;
        const char* message;
        std::string sentence;
    };
    const Case cases[] = {
        {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "Operation not supported", "不支持该操作"},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "获取文件“/x”的信息时出错：没有那个文件或目录", "文件或位置不存在"},
        {G_IO_ERROR, G_IO_ERROR_NO_SPACE, "No space left on device", "磁盘空间已满"},
        {G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, "Failed to execute child process “x” (No such file or directory)",
         "找不到要启动的程序"},
        {G_SPAWN_ERROR, G_SPAWN_ERROR_ACCES, "Permission denied", "没有执行该程序的权限"},
        {G_FILE_ERROR, G_FILE_ERROR_NOSPC, "设备上没有空间", "磁盘空间已满"},
        {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: nope",
         "访问被拒绝"},
        {G_IO_ERROR, G_IO_ERROR_FAILED, "Something in the reader's language", "系统错误（g-io-error-quark 错误码 0）"},
        {g_quark_from_static_string("velto-test-error"), 7, "Whatever", "系统错误（velto-test-error 错误码 7）"},
    };
    for (const auto& c : cases) {
        velto::glib::ErrorPtr error(g_error_new_literal(c.domain, c.code, c.message));
        EXPECT_EQ(error_sentence(error.get()), c.sentence) << c.message;
    }
    // A D-Bus service's own error, by its name; none at all.
    velto::glib::ErrorPtr remote(
        g_dbus_error_new_for_dbus_error("org.gnome.Mutter.RemoteDesktop.Error.Failed", "Nope"));
    EXPECT_EQ(error_sentence(remote.get()), "桌面服务返回了错误 org.gnome.Mutter.RemoteDesktop.Error.Failed");
    EXPECT_EQ(error_sentence(nullptr), "未知原因");
}

TEST(GioErrorSentence, AnErrorMadeFromErrnoSaysTheSameWhicheverLocaleMadeItFirst) {
    // g_strerror keeps the first wording per process; the sentence never takes it.
    std::string first;
    for (const char* name : locales) {
        ScopedLocale locale(name);
        velto::glib::ErrorPtr error(g_error_new_literal(G_IO_ERROR, g_io_error_from_errno(ENOSPC), g_strerror(ENOSPC)));
        const std::string sentence = error_sentence(error.get());
        if (first.empty()) first = sentence;
        EXPECT_EQ(sentence, first) << name;
    }
    EXPECT_EQ(first, "磁盘空间已满");
}
