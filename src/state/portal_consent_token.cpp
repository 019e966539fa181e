#include "state/portal_consent_token.hpp"

#include <algorithm>
#include <system_error>

#include "base/files.hpp"
#include "base/system_reason.hpp"
#include "state/local_files.hpp"

namespace velto::portal_consent_token {

namespace {

constexpr std::size_t longest_token = 512;

}  // namespace

Result<paths::Path> file_path() {
    auto dir = paths::app_data_local_dir();
    if (!dir) return fail("找不到本机数据目录");
    return *dir / "portal_restore_token";
}

std::optional<std::string> token_from_text(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.empty() || text.size() > longest_token) return std::nullopt;
    const bool visible = std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    if (!visible) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> load() {
    auto path = file_path();
    if (!path) return std::nullopt;
    auto text = state::read_own_file(*path, "桌面门户的令牌文件");
    if (!text) return std::nullopt;
    return token_from_text(*text);
}

Result<void> save(std::string_view token) {
    if (!token_from_text(token)) return fail("桌面门户给出的令牌无法保存");
    auto path = file_path();
    if (!path) return fail(path.error());
    return files::write_private_file(*path, std::string(token) + "\n");
}

Result<void> forget() {
    auto path = file_path();
    if (!path) return fail(path.error());
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (ec) return fail("无法删除桌面门户的令牌文件：" + system_reason::of(ec));
    return {};
}

}  // namespace velto::portal_consent_token
