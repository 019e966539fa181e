#include "app/permissions.hpp"

#include "base/log.hpp"

namespace velto::permissions {

void maybe_request_permissions() {
    log::get(log::target::permissions).info("桌面操控权限将在首次键鼠、输入或截屏前由系统询问");
}

}  // namespace velto::permissions
