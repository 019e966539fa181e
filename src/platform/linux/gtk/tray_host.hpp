#pragma once
// Whether a panel can show the tray icon: a StatusNotifier watcher on the session bus, and a host
// (the panel) registered with it. Watched for the whole run on the main thread.

#include <functional>
#include <memory>

namespace velto::gtk {

class TrayHost {
public:
    // Starts watching the session bus (GTK must be initialised; call on the main thread). A bus that
    // cannot be reached is said once and asked for again, less often each time; until then there is
    // no host.
    static std::shared_ptr<TrayHost> watch();
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool watcher_present() const;
    // A hidden window can be brought back through the icon only when this holds.
    bool host_available() const;
    // Called on the main thread each time the watcher appears (at once when it is there already);
    // one listener, nullptr to stop.
    void on_watcher(std::function<void()> appeared);

    struct State;

private:
    explicit TrayHost(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velto::gtk
