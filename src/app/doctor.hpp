#pragma once
// `velto-hand doctor`: the checks' records, the judgements that turn measured facts into records, the
// report text and the exit code. Pure: the probes that measure live in the platform, the wiring in main.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/session_env.hpp"

namespace velto::doctor {

enum class Status { Ok, Warn, Fail };

struct Check {
    std::string name;
    Status status = Status::Ok;
    std::string detail;
    std::string advice;  // one sentence of what to do; set for failures
};

// One line per check ("✓ 通过  name：detail"), an indented advice line under each failure, and a summary.
std::string render(std::span<const Check> checks);
// 0 when the client can do its job (warnings allowed), 1 when any check failed.
int exit_code(std::span<const Check> checks);

// ---- Judgements ---------------------------------------------------------------------------------
// A reason or refusal arrives as the layer that made it logs it; the judgement shows it in the
// reader's language.

// X11, Wayland with X11 applications (XWayland), or Wayland without any X display.
Check judge_session(const desktop::SessionEnv& env, const std::optional<std::string>& display);

// The X display and its XTest extension: the reason either failed, or nothing.
Check judge_display(const std::string& display_name, const std::optional<std::string>& input_refusal);

struct MonitorFact {
    std::string name;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    bool primary = false;
};
Check judge_monitors(const std::optional<std::vector<MonitorFact>>& monitors, const std::string& reason);

struct CaptureFact {
    std::uint32_t width = 0, height = 0;
    long milliseconds = 0;
};
Check judge_capture(const std::optional<CaptureFact>& capture, const std::string& reason);

enum class TrayHost { NoBus, NoWatcher, NotRegistered, Registered };
Check judge_tray_host(TrayHost host, const std::string& reason);

// The session bus: its address (unset: nullopt) and the reason connecting failed, if it did.
Check judge_session_bus(const std::optional<std::string>& address, const std::optional<std::string>& failure);

Check judge_webkit(unsigned major, unsigned minor, unsigned micro);

struct HubConfigFact {
    std::string path;
    bool file_exists = false;
    std::string hub_url;                 // the configured one, or the default that would be used
    std::optional<std::string> failure;  // the file exists but cannot be read
};
// Where an address without the user's own file comes from.
struct HubSource {
    std::string system_file;   // set when it comes from the administrator's file
    bool placeholder = false;  // it reaches nothing: no address was ever set
};
Check judge_hub_config(const HubConfigFact& fact, const HubSource& source = {});

// The Hub's answer to one bounded request: its HTTP status, or the transport failure.
struct HubAnswer {
    std::optional<long> status;
    std::string failure;
    long milliseconds = 0;
};
Check judge_hub_reachable(const std::string& hub_url, const HubAnswer& answer);

// The session file: absent (nullopt) or present with its permission bits.
Check judge_session_file(const std::string& path, std::optional<unsigned> mode);

Check judge_enabled(bool enabled);
Check judge_log_file(const std::optional<std::string>& path);

// Whether the desktop backend can read the pointer, which the stop on a person's takeover needs.
Check judge_takeover_check(bool sees_pointer);
// The stop key: its chord when it can be had, otherwise why not.
Check judge_stop_key(std::string_view chord, const std::optional<std::string>& refusal);
// Where the local record of carried-out operations is kept (nullopt: no home directory).
Check judge_operations_record(const std::optional<std::string>& path);

}  // namespace velto::doctor
