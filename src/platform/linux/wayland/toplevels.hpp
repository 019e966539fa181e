#pragma once
// The windows of a wlroots compositor (foreign-toplevel: title and app id) for the launcher's list of
// running windows, and bringing one of them forward.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "launch/app_match.hpp"

namespace velto::platform::wayland {

// One listed window: the app id is the application name, and the last part of a reverse-domain app
// id ("org.gnome.Calculator": "Calculator") its second name. The id is the place in the listing, from 1.
app_launch::RunningWindow running_window(std::size_t index, std::string_view title, std::string_view app_id);

// The window of a fresh listing that stands for one listed earlier: same title and app id, the one at
// the same place when several are alike.
std::optional<std::size_t> find_again(std::span<const app_launch::RunningWindow> listing,
                                      const app_launch::RunningWindow& wanted);

// The compositor's windows in the order it announced them; the reason when it lists none.
Sentence<std::vector<app_launch::RunningWindow>> list_toplevels();

// Asks the compositor to activate the window (on the default seat); false when it is gone or the
// request could not be made.
bool activate_toplevel(const app_launch::RunningWindow& window);

}  // namespace velto::platform::wayland
