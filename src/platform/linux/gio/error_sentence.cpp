#include "platform/linux/gio/error_sentence.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <cerrno>

#include "base/system_reason.hpp"
#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::platform::gio {

namespace {

const char* io_error(int code) {
    switch (code) {
        case G_IO_ERROR_NOT_FOUND:
            return "文件或位置不存在";
        case G_IO_ERROR_EXISTS:
            return "文件已存在";
        case G_IO_ERROR_IS_DIRECTORY:
            return "这是一个文件夹";
        case G_IO_ERROR_NOT_DIRECTORY:
            return "路径中有一项不是文件夹";
        case G_IO_ERROR_NOT_EMPTY:
            return "文件夹不是空的";
        case G_IO_ERROR_NOT_REGULAR_FILE:
            return "不是普通文件";
        case G_IO_ERROR_FILENAME_TOO_LONG:
            return "文件名过长";
        case G_IO_ERROR_INVALID_FILENAME:
            return "文件名无效";
        case G_IO_ERROR_TOO_MANY_LINKS:
            return "符号链接层数过多";
        case G_IO_ERROR_NO_SPACE:
            return "磁盘空间已满";
        case G_IO_ERROR_INVALID_ARGUMENT:
            return "参数无效";
        case G_IO_ERROR_PERMISSION_DENIED:
            return "没有访问权限";
        case G_IO_ERROR_NOT_SUPPORTED:
            return "不支持该操作";
        case G_IO_ERROR_NOT_MOUNTED:
            return "位置尚未挂载";
        case G_IO_ERROR_CLOSED:
            return "文件已关闭";
        case G_IO_ERROR_CANCELLED:
            return "操作已取消";
        case G_IO_ERROR_READ_ONLY:
            return "文件系统是只读的";
        case G_IO_ERROR_TIMED_OUT:
            return "操作超时";
        case G_IO_ERROR_BUSY:
            return "设备或资源正忙";
        case G_IO_ERROR_WOULD_BLOCK:
            return "资源暂时不可用";
        case G_IO_ERROR_HOST_NOT_FOUND:
            return "找不到主机";
        case G_IO_ERROR_TOO_MANY_OPEN_FILES:
            return "本进程打开的文件过多";
        case G_IO_ERROR_ADDRESS_IN_USE:
            return "地址已被占用";
        case G_IO_ERROR_INVALID_DATA:
            return "数据无效";
        case G_IO_ERROR_DBUS_ERROR:
            return "消息总线出错";
        case G_IO_ERROR_HOST_UNREACHABLE:
            return "无法到达主机";
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return "网络不可达";
        case G_IO_ERROR_CONNECTION_REFUSED:
            return "连接被拒绝";
        case G_IO_ERROR_BROKEN_PIPE:
            return "连接已断开";  // also G_IO_ERROR_CONNECTION_CLOSED
        case G_IO_ERROR_NOT_CONNECTED:
            return "连接尚未建立";
        case G_IO_ERROR_MESSAGE_TOO_LARGE:
            return "消息过大";
        default:
            return nullptr;
    }
}

const char* spawn_error(int code) {
    switch (code) {
        case G_SPAWN_ERROR_FORK:
            return "无法创建新进程";
        case G_SPAWN_ERROR_NOMEM:
            return "内存不足";
        case G_SPAWN_ERROR_CHDIR:
            return "无法进入程序的工作文件夹";
        case G_SPAWN_ERROR_ACCES:
            return "没有执行该程序的权限";
        case G_SPAWN_ERROR_PERM:
            return "操作不被允许";
        case G_SPAWN_ERROR_TOO_BIG:
            return "参数列表过长";
        case G_SPAWN_ERROR_NOEXEC:
            return "不是可执行的程序";
        case G_SPAWN_ERROR_NAMETOOLONG:
            return "文件名过长";
        case G_SPAWN_ERROR_NOENT:
            return "找不到要启动的程序";
        case G_SPAWN_ERROR_NOTDIR:
            return "路径中有一项不是文件夹";
        case G_SPAWN_ERROR_LOOP:
            return "符号链接层数过多";
        case G_SPAWN_ERROR_TXTBUSY:
            return "文件正在使用中";
        case G_SPAWN_ERROR_IO:
            return "读写设备时出错";
        case G_SPAWN_ERROR_NFILE:
            return "系统打开的文件过多";
        case G_SPAWN_ERROR_MFILE:
            return "本进程打开的文件过多";
        case G_SPAWN_ERROR_INVAL:
            return "参数无效";
        case G_SPAWN_ERROR_ISDIR:
            return "这是一个文件夹";
        case G_SPAWN_ERROR_LIBBAD:
            return "程序所需的库无法加载";
        default:
            return nullptr;
    }
}

// GLib's file errors are errno values under other names.
int file_error_errno(int code) {
    switch (code) {
        case G_FILE_ERROR_EXIST:
            return EEXIST;
        case G_FILE_ERROR_ISDIR:
            return EISDIR;
        case G_FILE_ERROR_ACCES:
            return EACCES;
        case G_FILE_ERROR_NAMETOOLONG:
            return ENAMETOOLONG;
        case G_FILE_ERROR_NOENT:
            return ENOENT;
        case G_FILE_ERROR_NOTDIR:
            return ENOTDIR;
        case G_FILE_ERROR_NXIO:
            return ENXIO;
        case G_FILE_ERROR_NODEV:
            return ENODEV;
        case G_FILE_ERROR_ROFS:
            return EROFS;
        case G_FILE_ERROR_TXTBSY:
            return ETXTBSY;
        case G_FILE_ERROR_LOOP:
            return ELOOP;
        case G_FILE_ERROR_NOSPC:
            return ENOSPC;
        case G_FILE_ERROR_NOMEM:
            return ENOMEM;
        case G_FILE_ERROR_MFILE:
            return EMFILE;
        case G_FILE_ERROR_NFILE:
            return ENFILE;
        case G_FILE_ERROR_BADF:
            return EBADF;
        case G_FILE_ERROR_INVAL:
            return EINVAL;
        case G_FILE_ERROR_PIPE:
            return EPIPE;
        case G_FILE_ERROR_AGAIN:
            return EAGAIN;
        case G_FILE_ERROR_INTR:
            return EINTR;
        case G_FILE_ERROR_IO:
            return EIO;
        case G_FILE_ERROR_PERM:
            return EPERM;
        case G_FILE_ERROR_NOSYS:
            return ENOSYS;
        default:
            return -1;
    }
}

const char* dbus_error(int code) {
    switch (code) {
        case G_DBUS_ERROR_NO_MEMORY:
            return "内存不足";
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            return "桌面服务不存在";
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
            return "桌面服务没有及时回应";
        case G_DBUS_ERROR_IO_ERROR:
            return "读写设备时出错";
        case G_DBUS_ERROR_BAD_ADDRESS:
            return "消息总线的地址无效";
        case G_DBUS_ERROR_NOT_SUPPORTED:
            return "不支持该操作";
        case G_DBUS_ERROR_LIMITS_EXCEEDED:
            return "超出了桌面服务的限制";
        case G_DBUS_ERROR_ACCESS_DENIED:
            return "访问被拒绝";
        case G_DBUS_ERROR_AUTH_FAILED:
            return "身份验证失败";
        case G_DBUS_ERROR_NO_SERVER:
            return "消息总线不存在";
        case G_DBUS_ERROR_NO_NETWORK:
            return "网络不可达";
        case G_DBUS_ERROR_ADDRESS_IN_USE:
            return "地址已被占用";
        case G_DBUS_ERROR_DISCONNECTED:
            return "连接已断开";
        case G_DBUS_ERROR_INVALID_ARGS:
            return "参数无效";
        case G_DBUS_ERROR_FILE_NOT_FOUND:
            return "文件或文件夹不存在";
        case G_DBUS_ERROR_FILE_EXISTS:
            return "文件已存在";
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_INTERFACE:
        case G_DBUS_ERROR_UNKNOWN_PROPERTY:
            return "桌面服务不支持该请求";
        case G_DBUS_ERROR_PROPERTY_READ_ONLY:
            return "该属性是只读的";
        default:
            return nullptr;
    }
}

}  // namespace

std::string error_sentence(const GError* error) {
    if (error == nullptr) return "未知原因";
    if (error->domain == G_DBUS_ERROR)
        if (const char* known = dbus_error(error->code)) return known;
    // An error a D-Bus service sent without a code of ours: its name is the same in every language.
    if (g_dbus_error_is_remote_error(error)) {
        glib::CharPtr name(g_dbus_error_get_remote_error(const_cast<GError*>(error)));
        if (name) return fmt::format("桌面服务返回了错误 {}", name.get());
    }
    const char* known = nullptr;
    if (error->domain == G_IO_ERROR) known = io_error(error->code);
    if (error->domain == G_SPAWN_ERROR) known = spawn_error(error->code);
    if (known != nullptr) return known;
    if (error->domain == G_FILE_ERROR && file_error_errno(error->code) >= 0)
        return system_reason::of_errno(file_error_errno(error->code));
    return fmt::format(fmt::runtime(system_reason::unknown_code), g_quark_to_string(error->domain), error->code);
}

}  // namespace velto::platform::gio
