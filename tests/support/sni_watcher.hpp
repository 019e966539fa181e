#pragma once
// A minimal StatusNotifierWatcher on the current session bus, as a panel would run it: it records
// the tray items that register, and reads and clicks their exported menus (com.canonical.dbusmenu).

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::testing {

class SniWatcher {
public:
    // Owns org.kde.StatusNotifierWatcher on DBUS_SESSION_BUS_ADDRESS; host_registered is what it says
    // when asked whether a panel (host) is registered.
    explicit SniWatcher(bool host_registered = true);
    ~SniWatcher();
    SniWatcher(const SniWatcher&) = delete;
    SniWatcher& operator=(const SniWatcher&) = delete;

    // "bus-name/object-path" of every item registered so far.
    std::vector<std::string> items() const;
    // The labels of the first registered item's menu, separators as "-".
    std::optional<std::vector<std::string>> menu_labels();
    // The item's title property (the client's tooltip text).
    std::optional<std::string> item_title();
    // The item's icon name property (the icon it shows, looked up in its icon folder).
    std::optional<std::string> item_icon_name();
    // Sends "clicked" to the menu entry with this label.
    bool click(const std::string& label);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto::testing
