#pragma once
// The desktop portal's token for the user's kept consent to remote control, in its own private file
// in the data folder: one line of text, written through the private-file writer (0600, whole or not
// at all). The token restores the consent at the next start; it serves once and is replaced each time.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "state/paths.hpp"

namespace velto::portal_consent_token {

// <data folder>/portal_restore_token.
Result<paths::Path> file_path();

// The token a file's text holds: one line of visible ASCII (a trailing newline allowed), at most
// 512 characters; none for anything else.
std::optional<std::string> token_from_text(std::string_view text);

// The stored token; none when there is none or the file is not one.
std::optional<std::string> load();

// Replaces the stored token; a token the file could not hold is refused.
Result<void> save(std::string_view token);

// Removes the stored token; absent is fine.
Result<void> forget();

}  // namespace velto::portal_consent_token
