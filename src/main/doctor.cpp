#include "main/doctor.hpp"

#include <sys/stat.h>

#include <chrono>
#include <vector>

#include "app/doctor.hpp"
#include "base/i18n.hpp"
#include "desktop/screen.hpp"
#include "hub/http.hpp"
#include "main/choose_desktop.hpp"
#include "platform/linux/doctor_probes.hpp"
#include "platform/linux/session_kind.hpp"
#include "platform/linux/x11/display.hpp"
#include "platform/linux/x11/stop_key.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "state/settings.hpp"

namespace velto::main_doctor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto hub_time_limit = std::chrono::milliseconds(5000);

long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A check the platform judged, in its words as they are logged.
doctor::Check in_reader_language(doctor::Check check) {
    check.name = i18n::tr(check.name);
    check.detail = i18n::tr(check.detail);
    check.advice = i18n::tr(check.advice);
    return check;
}

doctor::Check judge_monitors(desktop::Session& session) {
    auto monitors = session.monitors();
    std::optional<std::vector<doctor::MonitorFact>> facts;
    if (monitors) {
        facts.emplace();
        for (const auto& m : *monitors) facts->push_back({m.name, m.x, m.y, m.width, m.height, m.primary});
    }
    return doctor::judge_monitors(facts, monitors ? std::string() : monitors.error());
}

// The display, its monitors and one real capture, on one connection of the backend this process
// would choose.
void check_desktop(std::vector<doctor::Check>& checks, const platform::SessionFacts& session_facts,
                   const app::ChosenDesktop& chosen) {
    // The session line already says what the desktop lacks; nothing here could be measured.
    if (chosen.no_way_in) return;
    auto& backend = chosen.desktop->host().backend;
    auto session = backend.open_session();
    if (chosen.asks_consent) {
        // Input and capture would show the portal's dialog and wait for someone to answer it: the
        // report says what the first operation will ask instead, and lists the monitors.
        checks.push_back(
            doctor::Check{i18n::tr("远程输入"), doctor::Status::Ok,
                          i18n::tr("经由桌面门户：第一次操作时在弹出的对话框中确认后可用（体检不弹出对话框）"), ""});
        checks.push_back(judge_monitors(*session));
        checks.push_back(doctor::Check{i18n::tr("截屏"), doctor::Status::Warn,
                                       i18n::tr("经由桌面门户截屏需要先确认，体检没有测量"),
                                       i18n::tr("执行一次截屏操作并在对话框中确认，即可验证。")});
        checks.push_back(doctor::judge_takeover_check(session->sees_pointer()));
        return;
    }
    auto input = session->check_input();
    if (chosen.kind == platform::SessionKind::GnomeWayland) {
        checks.push_back(
            input ? doctor::Check{i18n::tr("远程输入"), doctor::Status::Ok, i18n::tr("GNOME 的远程桌面会话可用"), ""}
                  : doctor::Check{i18n::tr("远程输入"), doctor::Status::Fail, i18n::tr(input.error()),
                                  i18n::tr("请确认 GNOME 允许本应用使用远程桌面接口。")});
    } else if (platform::is_wayland(session_facts)) {
        checks.push_back(
            input ? doctor::Check{i18n::tr("虚拟输入"), doctor::Status::Ok, i18n::tr("虚拟指针和虚拟键盘可用"), ""}
                  : doctor::Check{i18n::tr("虚拟输入"), doctor::Status::Fail, i18n::tr(input.error()),
                                  i18n::tr("请确认 Wayland 合成器允许本应用使用虚拟指针和虚拟键盘。")});
    } else {
        checks.push_back(doctor::judge_display(platform::x11::display_name(),
                                               input ? std::nullopt : std::optional<std::string>(input.error())));
    }

    checks.push_back(judge_monitors(*session));

    auto started = Clock::now();
    auto capture = desktop::capture_display(*session, std::nullopt);
    std::optional<doctor::CaptureFact> shot;
    if (capture) shot = doctor::CaptureFact{capture->image.width, capture->image.height, elapsed_ms(started)};
    checks.push_back(doctor::judge_capture(shot, capture ? std::string() : capture.error()));
    if (input) checks.push_back(doctor::judge_takeover_check(session->sees_pointer()));
}

void check_session_bus(std::vector<doctor::Check>& checks) {
    auto bus = platform::probes::probe_session_bus();
    checks.push_back(doctor::judge_tray_host(bus.tray, bus.tray_reason));
    checks.push_back(doctor::judge_session_bus(bus.address, bus.failure));
}

// One request with no cookie: any HTTP answer shows the Hub is there.
doctor::HubAnswer ask_hub(const std::string& hub_url) {
    doctor::HubAnswer answer;
    auto client = http::Client::create();
    if (!client) {
        answer.failure = i18n::tr_chain(client.error());
        return answer;
    }
    http::Request request;
    request.url = hub_url + "/api/auth/me";
    request.timeout = hub_time_limit;
    request.read_body = http::ReadBody::Never;
    auto started = Clock::now();
    auto response = client->perform(request);
    answer.milliseconds = elapsed_ms(started);
    if (response)
        answer.status = response->status;
    else
        answer.failure = i18n::tr_chain(response.error());
    return answer;
}

void check_hub(std::vector<doctor::Check>& checks) {
    doctor::HubConfigFact fact;
    doctor::HubSource source;
    auto path = paths::config_file_path();
    fact.path = path ? path->string() : "config.toml";
    auto existing = config::read_existing();
    auto resolved = config::peek();
    if (!existing || !resolved) {
        fact.file_exists = bool(!existing);
        fact.failure = i18n::tr_chain(!existing ? existing.error() : resolved.error());
    } else {
        fact.file_exists = existing->has_value();
        fact.hub_url = resolved->config.hub_url;
        if (!fact.file_exists && path && resolved->path != *path) source.system_file = resolved->path.string();
        source.placeholder = config::is_placeholder(fact.hub_url);
    }
    checks.push_back(doctor::judge_hub_config(fact, source));
    // The placeholder names no Hub: asking it would only repeat that.
    if (!fact.failure && !source.placeholder)
        checks.push_back(doctor::judge_hub_reachable(fact.hub_url, ask_hub(fact.hub_url)));
}

void check_local_files(std::vector<doctor::Check>& checks) {
    auto session_path = paths::session_file_path();
    std::optional<unsigned> mode;
    struct stat st {};
    if (session_path && ::stat(session_path->c_str(), &st) == 0) mode = static_cast<unsigned>(st.st_mode);
    checks.push_back(doctor::judge_session_file(session_path ? session_path->string() : "session.json", mode));
    checks.push_back(doctor::judge_enabled(settings::Settings::load()));
    auto log_path = paths::log_file_path();
    checks.push_back(doctor::judge_log_file(log_path ? std::optional<std::string>(log_path->string()) : std::nullopt));
    auto record = paths::operations_record_path();
    checks.push_back(
        doctor::judge_operations_record(record ? std::optional<std::string>(record->string()) : std::nullopt));
}

}  // namespace

int run(std::FILE* out) {
    std::vector<doctor::Check> checks;
    auto session_facts = platform::probe_session();
    auto chosen = app::choose_desktop(session_facts);
    if (platform::is_wayland(session_facts))
        checks.push_back(in_reader_language(platform::judge_wayland_session(session_facts, chosen.gnome)));
    else
        checks.push_back(doctor::judge_session(desktop::SessionEnv::from_process(), paths::env_text("DISPLAY")));
    check_desktop(checks, session_facts, chosen);
    // Grabbed and let go at once: whether the running client could have it.
    auto stop_key = platform::x11::watch_stop_key(platform::is_wayland(session_facts), nullptr);
    checks.push_back(doctor::judge_stop_key(platform::x11::stop_key_chord,
                                            stop_key ? std::nullopt : std::optional<std::string>(stop_key.error())));
    check_session_bus(checks);
    auto webkit = platform::probes::webkit_version();
    checks.push_back(doctor::judge_webkit(webkit.major, webkit.minor, webkit.micro));
    check_hub(checks);
    check_local_files(checks);

    std::string report = doctor::render(checks);
    std::fwrite(report.data(), 1, report.size(), out);
    std::fflush(out);
    return doctor::exit_code(checks);
}

}  // namespace velto::main_doctor
