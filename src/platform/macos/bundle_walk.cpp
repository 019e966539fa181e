#include "platform/macos/bundle_walk.hpp"

#include "base/home.hpp"
#include "launch/app_walk.hpp"

namespace velto::platform::macos {

namespace fs = std::filesystem;

std::vector<fs::path> bundle_roots(const std::optional<fs::path>& home) {
    std::vector<fs::path> roots{"/Applications", "/System/Applications"};
    if (home) roots.push_back(*home / "Applications");
    return roots;
}

std::vector<app_launch::AppEntry> discover_bundle_entries(const std::vector<fs::path>& roots) {
    return app_launch::discover_entries(roots, {"app"});
}

std::vector<app_launch::AppEntry> discover_bundle_entries() {
    return discover_bundle_entries(bundle_roots(home_folder()));
}

}  // namespace velto::platform::macos
