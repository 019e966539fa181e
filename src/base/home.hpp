#pragma once
// The user's home folder, as every part of the program finds it.

#include <filesystem>
#include <optional>

namespace velto {

// $HOME when set and not empty, else the password database's entry for this user; none when
// neither knows it.
std::optional<std::filesystem::path> home_folder();

}  // namespace velto
