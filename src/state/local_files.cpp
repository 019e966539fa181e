#include "state/local_files.hpp"

#include "base/files.hpp"
#include "base/log.hpp"
#include "state/paths.hpp"

namespace velto::state {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::session);
}

// Fixed temporary names of earlier versions, which a crash could leave behind.
constexpr const char* fixed_temporaries[] = {"session.tmp", "machine_id.tmp"};

std::size_t remove_leftovers(const paths::Path& dir) {
    std::size_t removed = files::remove_stale_temporaries(dir);
    for (const char* name : fixed_temporaries) {
        std::error_code ignored;
        if (std::filesystem::remove(dir / name, ignored)) ++removed;
    }
    return removed;
}

void secure_folder(const paths::Path& dir, SecureReport& report) {
    report.temporaries_removed += remove_leftovers(dir);
    if (std::size_t failed = files::tighten_tree(dir); failed != 0) {
        logger().warn("{} 中有 {} 项未能设为仅本人可读", dir.string(), failed);
        report.not_tightened += failed;
    }
}

}  // namespace

std::optional<std::string> read_own_file(const std::filesystem::path& path, std::string_view what) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) return std::nullopt;
    auto text = files::read_whole_file(path);
    if (!text) {
        logger().warn("{}无法读取，按没有该文件处理：{}", what, text.error().chain());
        return std::nullopt;
    }
    return std::move(*text);
}

SecureReport secure_local_files() {
    SecureReport report;
    if (auto dir = paths::app_data_local_dir()) secure_folder(*dir, report);
    if (auto config = paths::config_file_path(); config && config->has_parent_path())
        secure_folder(config->parent_path(), report);
    if (auto records = paths::state_dir()) secure_folder(*records, report);
    if (auto log_file = paths::log_file_path()) {
        if (auto tightened = files::tighten_file(*log_file); !tightened) {
            logger().warn("{} 未能设为仅本人可读：{}", log_file->string(), tightened.error().message());
            ++report.not_tightened;
        }
    }
    return report;
}

}  // namespace velto::state
