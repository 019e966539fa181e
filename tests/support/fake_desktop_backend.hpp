#pragma once
// A desktop backend that records what it is asked, in order, and answers from a script: the monitor
// list, the colour of every capture, and a failure for any call the test names.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/backend.hpp"
#include "launch/launch_platform.hpp"

namespace velto::testing {

class FakeDesktopBackend final : public desktop::Backend {
public:
    // The calls, in order: "open", "check_input", "check_capture", "monitors", "capture NAME", "move X Y",
    // "pointer", "click left|right|middle COUNT", "scroll DOWN RIGHT", "press 0xKEYSYM", "tap 0xKEYSYM", "release
    // 0xKEYSYM", "type TEXT", "uri ADDRESS", and at a session's end "release-held 0xKEYSYM" per held key, then "close".
    std::vector<std::string> calls;
    int sessions_opened = 0;
    int sessions_closed = 0;

    std::vector<desktop::Monitor> monitor_list{{"FAKE-0", 0, 0, 640, 480, true}};
    std::uint32_t capture_rgb = 0x336699;  // every captured pixel
    desktop::Point pointer{0, 0};
    bool sees_pointer = true;

    // Given each call before it runs: a reason fails it (for the checks, the user's whole sentence).
    std::function<std::optional<std::string>(const std::string& call)> fail_when;

    std::unique_ptr<desktop::Session> open_session() override;
    Sentence<void> open_uri(std::string_view uri) override;

    // The calls that are not "open"/"close", for tests that only care about the actions.
    std::vector<std::string> actions() const;

    // Records the call; the scripted failure, if any.
    Sentence<void> record(std::string call);
};

// A launcher on a machine with no applications and no windows; it records what it is asked to start.
class FakeLaunchPlatform final : public app_launch::LaunchPlatform {
public:
    std::vector<std::string> started;

    std::vector<app_launch::AppEntry> installed_entries() override { return {}; }
    std::vector<app_launch::RunningWindow> list_windows() override { return {}; }
    bool activate_window(const app_launch::RunningWindow&) override { return false; }
    bool launch_entry(const app_launch::AppEntry&) override { return false; }
    std::optional<std::filesystem::path> find_program(std::string_view) override { return std::nullopt; }
    bool launch_program(const std::filesystem::path& program) override {
        started.push_back(program.string());
        return false;
    }
};

}  // namespace velto::testing
