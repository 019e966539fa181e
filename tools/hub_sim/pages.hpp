#pragma once
// The simulator's HTML: the Hub's login, workspace and admin pages and the control page.

#include <string>
#include <string_view>
#include <vector>

#include "hub_sim/hub_sim.hpp"

namespace hub_sim::pages {

std::string html_escape(std::string_view text);

std::string login(bool failed);
// The workspace with the rail, the "me" panel (#meVer, #meSuper, #logout) and the admin entries.
std::string workspace(const std::string& email, const std::vector<Hand>& hands);
std::string admin(const std::string& email, const std::vector<Hand>& hands, const std::vector<Operation>& ops);
std::string control();

}  // namespace hub_sim::pages
