#include "state/session.hpp"

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/system_reason.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"

namespace velto::session {

namespace fs = std::filesystem;

namespace {

bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

// Earlier versions wrote through a fixed temporary name ("session.tmp") that a crash could leave behind.
void remove_fixed_temporary(const fs::path& path) {
    std::error_code ignored;
    fs::remove(fs::path(path).replace_extension("tmp"), ignored);
}

}  // namespace

bool Credentials::has_hand_token() const {
    return !text::is_blank(hand_token.view()) && !text::is_blank(hand_id.view());
}

bool Session::is_signed_in() const {
    return credentials_ && credentials_->has_hand_token();
}

void Session::forget_memory() {
    if (!credentials_) return;
    credentials_->cookie.wipe();
    credentials_->hand_token.wipe();
    credentials_.reset();
}

std::string encode_stored(const Stored& stored) {
    const Credentials& c = stored.credentials;
    json::OrderedJson object;
    object["hub_url"] = stored.hub_url;
    object["email"] = c.email.str();
    object["cookie"] = c.cookie.str();
    object["hand_id"] = c.hand_id.str();
    object["hand_token"] = c.hand_token.str();
    object["machine_id"] = c.machine_id.str();
    return json::dump_compact(object);
}

Result<Stored> decode_stored(std::string_view text) {
    auto document = json::parse_strict(text);
    if (!document) return fail(document.error());
    if (!document->is_object()) return fail("expected an object");
    Stored stored;
    auto hub_url = json::required_string(*document, "hub_url");
    auto email = json::required_string(*document, "email");
    auto cookie = json::optional_string(*document, "cookie");
    auto hand_id = json::optional_string(*document, "hand_id");
    auto hand_token = json::optional_string(*document, "hand_token");
    auto machine_id = json::required_string(*document, "machine_id");
    for (const Error* e : {hub_url ? nullptr : &hub_url.error(), email ? nullptr : &email.error(),
                           cookie ? nullptr : &cookie.error(), hand_id ? nullptr : &hand_id.error(),
                           hand_token ? nullptr : &hand_token.error(), machine_id ? nullptr : &machine_id.error()})
        if (e != nullptr) return fail(*e);
    stored.hub_url = *hub_url;
    stored.credentials.email = *email;
    stored.credentials.cookie = cookie->value_or("");
    stored.credentials.hand_id = hand_id->value_or("");
    stored.credentials.hand_token = hand_token->value_or("");
    stored.credentials.machine_id = *machine_id;
    return stored;
}

Result<void> save(std::string_view hub_url, const Credentials& credentials) {
    WipedString encoded(encode_stored(Stored{std::string(hub_url), credentials}));
    auto path = paths::session_file_path();
    if (!path) return fail(path.error());
    if (auto written = files::write_private_file(*path, encoded.view()); !written) return written;
    remove_fixed_temporary(*path);
    if (!text::is_blank(credentials.machine_id.view()))
        if (auto id_path = paths::machine_id_file_path())
            (void)files::write_private_file(*id_path, credentials.machine_id.view());
    return {};
}

Result<std::optional<Credentials>> restore(std::string_view hub_url) {
    auto path = paths::session_file_path();
    if (!path) return fail(path.error());
    if (!file_exists(*path)) return std::optional<Credentials>{};
    auto text = files::read_whole_file(*path);
    if (!text) return fail(text.error());
    WipedString contents(std::move(*text));
    if (!text::is_valid_utf8(contents.view())) return fail("文件内容不是有效的 UTF-8 文本");
    auto stored = decode_stored(contents.view());
    if (!stored) return fail("本机会话文件已损坏");
    if (stored->hub_url != hub_url) return std::optional<Credentials>{};
    if (text::is_blank(stored->credentials.email.view())) return std::optional<Credentials>{};
    if (!stored->credentials.has_hand_token()) return std::optional<Credentials>{};
    return std::optional<Credentials>(std::move(stored->credentials));
}

Result<void> delete_stored() {
    auto path = paths::session_file_path();
    if (!path || !file_exists(*path)) return {};
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec) return fail(system_reason::of(ec));
    return {};
}

void remove_dir_if_present(const std::optional<paths::Path>& dir) {
    if (!dir || !file_exists(*dir)) return;
    std::error_code ec;
    fs::remove_all(*dir, ec);
    if (ec) log::get(log::target::session).warn("删除 {} 未完成：{}", dir->string(), system_reason::of(ec));
}

void clear_local_login() {
    if (auto path = paths::session_file_path(); path && file_exists(*path)) {
        std::error_code ec;
        fs::remove(*path, ec);
        if (ec) log::get(log::target::session).warn("清除本机会话文件未完成：{}", system_reason::of(ec));
    }
    remove_dir_if_present(paths::app_data_local_dir());
    remove_dir_if_present(paths::app_data_second_dir());
    remove_dir_if_present(paths::state_dir());  // the operations record
    if (auto log_path = paths::log_file_path()) {
        std::error_code ec;
        fs::remove(*log_path, ec);
    }
    for (const auto& rotated : paths::rotated_log_file_paths()) {
        std::error_code ec;
        fs::remove(rotated, ec);
    }
}

Result<std::string> load_or_create_machine_id() {
    auto path = paths::machine_id_file_path();
    if (!path) return fail(path.error());
    if (file_exists(*path)) {
        auto text = files::read_whole_file(*path);
        // Something that was no file of ours has been set aside: a new identifier takes its place.
        if (!text && file_exists(*path)) return fail(text.error());
        if (!text)
            log::get(log::target::session).warn("本机标识文件无法读取，已换用新的标识：{}", text.error().chain());
        if (text && !text::is_valid_utf8(*text)) return fail("文件内容不是有效的 UTF-8 文本");
        std::string id = text ? text::trimmed(*text) : std::string();
        if (uuid::is_uuid_text(id)) return id;
    }
    std::string id = uuid::new_v4();
    if (auto written = files::write_private_file(*path, id); !written) return fail(written.error());
    remove_fixed_temporary(*path);
    return id;
}

}  // namespace velto::session
