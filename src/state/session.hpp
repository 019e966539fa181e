#pragma once
// The Hand's sign-in in memory and in session.json, and the machine identifier.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/wiped_string.hpp"
#include "state/paths.hpp"

namespace velto::session {

struct Credentials {
    WipedString email;
    WipedString cookie;  // secret: the web session cookie value
    WipedString hand_id;
    WipedString hand_token;  // secret: the Hand's bearer token
    WipedString machine_id;

    // Both the Hand token and the Hand id are non-blank.
    bool has_hand_token() const;
};

class Session {
public:
    Session() = default;
    explicit Session(std::optional<Credentials> credentials) : credentials_(std::move(credentials)) {}

    bool is_signed_in() const;
    const std::optional<Credentials>& credentials() const { return credentials_; }
    std::optional<Credentials>& credentials() { return credentials_; }
    void set(Credentials credentials) { credentials_ = std::move(credentials); }
    // Wipes the secrets first, then drops the credentials.
    void forget_memory();

private:
    std::optional<Credentials> credentials_;
};

// The file form of a sign-in: the Hub it belongs to and the five fields.
struct Stored {
    std::string hub_url;
    Credentials credentials;
};
std::string encode_stored(const Stored& stored);
Result<Stored> decode_stored(std::string_view text);

Result<void> save(std::string_view hub_url, const Credentials& credentials);
Result<std::optional<Credentials>> restore(std::string_view hub_url);
Result<void> delete_stored();
void clear_local_login();
void remove_dir_if_present(const std::optional<paths::Path>& dir);

Result<std::string> load_or_create_machine_id();

}  // namespace velto::session
