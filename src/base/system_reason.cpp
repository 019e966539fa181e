#include "base/system_reason.hpp"

#include <fmt/format.h>

#include <cerrno>

namespace velto::system_reason {

namespace {

// The reasons this program meets (files, processes, sockets, the network); each sentence is in
// po/en.po for the reader.
const char* known(int err) {
    switch (err) {
        case ENOENT:
            return "文件或文件夹不存在";
        case EACCES:
            return "没有访问权限";
        case EPERM:
            return "操作不被允许";
        case ENOSPC:
            return "磁盘空间已满";
        case EDQUOT:
            return "已超出磁盘配额";
        case EROFS:
            return "文件系统是只读的";
        case EIO:
            return "读写设备时出错";
        case EEXIST:
            return "文件已存在";
        case ENOTDIR:
            return "路径中有一项不是文件夹";
        case EISDIR:
            return "这是一个文件夹";
        case ENOTEMPTY:
            return "文件夹不是空的";
        case ELOOP:
            return "路径是符号链接，未跟随";
        case ENAMETOOLONG:
            return "文件名过长";
        case EFBIG:
            return "文件过大";
        case EMFILE:
            return "本进程打开的文件过多";
        case ENFILE:
            return "系统打开的文件过多";
        case ENOMEM:
            return "内存不足";
        case EBUSY:
            return "设备或资源正忙";
        case ETXTBSY:
            return "文件正在使用中";
        case EXDEV:
            return "不能跨文件系统移动";
        case EINVAL:
            return "参数无效";
        case EAGAIN:
            return "资源暂时不可用";
        case EINTR:
            return "操作被中断";
        case ENXIO:
            return "设备或地址不存在";
        case ENODEV:
            return "设备不存在";
        case ENOEXEC:
            return "不是可执行的程序";
        case E2BIG:
            return "参数列表过长";
        case EBADF:
            return "文件描述符无效";
        case ESTALE:
            return "网络文件已失效";
        case ENOSYS:
            return "系统不支持该功能";
        case EOPNOTSUPP:
            return "不支持该操作";
        case EPIPE:
            return "连接已断开";
        case ECONNREFUSED:
            return "连接被拒绝";
        case ECONNRESET:
            return "连接被对方重置";
        case ECONNABORTED:
            return "连接已中止";
        case ENOTCONN:
            return "连接尚未建立";
        case ETIMEDOUT:
            return "连接超时";
        case EHOSTUNREACH:
            return "无法到达主机";
        case ENETUNREACH:
            return "网络不可达";
        case ENETDOWN:
            return "网络已关闭";
        case EADDRINUSE:
            return "地址已被占用";
        case EPROTO:
            return "协议错误";
        default:
            return nullptr;
    }
}

}  // namespace

std::string of_errno(int err) {
    if (const char* sentence = known(err)) return sentence;
    return fmt::format(fmt::runtime(unknown_errno), err);
}

std::string of(const std::error_code& code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return of_errno(code.value());
    return fmt::format(fmt::runtime(unknown_code), code.category().name(), code.value());
}

}  // namespace velto::system_reason
