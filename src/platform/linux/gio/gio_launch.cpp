#include "platform/linux/gio/gio_launch.hpp"

#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/gio/error_sentence.hpp"
#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::platform {

namespace fs = std::filesystem;

namespace {

std::string default_search_path() {
    std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/usr/bin:/bin";
    std::string value(size, '\0');
    ::confstr(_CS_PATH, value.data(), size);
    value.resize(size - 1);
    return value;
}

bool is_executable_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<void> launch_desktop_entry(const fs::path& file) {
    glib::ObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(file.c_str()));
    if (!info) return fail(fmt::format("无法读取应用描述文件：{}", file.string()));
    GError* raw_error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &raw_error)) {
        glib::ErrorPtr error(raw_error);
        return fail(
            fmt::format("启动应用失败：{}", error ? gio::error_sentence(error.get()) : std::string("未知错误")));
    }
    return {};
}

std::optional<fs::path> find_program_in(std::string_view name, std::string_view search_path) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
    while (true) {
        auto colon = search_path.find(':');
        fs::path folder(search_path.substr(0, colon));
        if (folder.is_absolute()) {
            fs::path candidate = folder / fs::path(std::string(name));
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        search_path.remove_prefix(colon + 1);
    }
}

std::optional<fs::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return find_program_in(name, path != nullptr ? std::string(path) : default_search_path());
}

}  // namespace velto::platform
