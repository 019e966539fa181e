#include "base/log.hpp"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/files.hpp"
#include "base/text.hpp"

namespace velto::log {

namespace {

const char* level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return "TRACE";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return " INFO";
        case spdlog::level::warn:
            return " WARN";
        default:
            return "ERROR";
    }
}

const char* level_colour(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return "\x1b[35m";
        case spdlog::level::debug:
            return "\x1b[34m";
        case spdlog::level::info:
            return "\x1b[32m";
        case spdlog::level::warn:
            return "\x1b[33m";
        default:
            return "\x1b[31m";
    }
}

// The log file's lines: the same format, never coloured; a bare line (no time, no level) for the
// messages that carry the bare marker as their logger name.
constexpr std::string_view bare_marker =
    "\x01"
    "bare";

class FileLineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        std::string_view payload(msg.payload.data(), msg.payload.size());
        std::string line = std::string_view(msg.logger_name.data(), msg.logger_name.size()) == bare_marker
                               ? std::string(payload)
                               : format_line(msg.time, msg.level, payload, false);
        line.push_back('\n');
        dest.append(line.data(), line.data() + line.size());
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<FileLineFormatter>(); }
};

// Standard error first, then the log file; one lock so that lines never interleave. The file is the
// logging library's rotating sink, which moves a full file aside and starts a new one.
class LineSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg& msg) override {
        std::string line =
            format_line(msg.time, msg.level, std::string_view(msg.payload.data(), msg.payload.size()), colour_);
        line.push_back('\n');
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        write_file(msg);
    }
    void append_to_file(std::string_view line) {
        std::lock_guard lock(mutex_);
        write_file(spdlog::details::log_msg(bare_marker, spdlog::level::info, line));
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

    void configure(bool colour, std::shared_ptr<spdlog::sinks::sink> file) {
        std::lock_guard lock(mutex_);
        colour_ = colour;
        file_ = std::move(file);
    }

private:
    // A file that cannot take the line (a full disk, a failed rotation) loses it; standard error has it.
    void write_file(const spdlog::details::log_msg& msg) {
        if (!file_) return;
        try {
            file_->log(msg);
            file_->flush();
        } catch (const spdlog::spdlog_ex&) {
        }
    }

    std::mutex mutex_;
    bool colour_ = false;
    std::shared_ptr<spdlog::sinks::sink> file_;
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<LineSink> sink = std::make_shared<LineSink>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    Filter filter;
    bool installed = false;
};

Registry& registry() {
    static Registry* r = new Registry();  // lives until exit; threads may log during shutdown
    return *r;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view word) {
    std::string w = text::ascii_lower(text::trim(word));
    if (w == "trace") return spdlog::level::trace;
    if (w == "debug") return spdlog::level::debug;
    if (w == "info") return spdlog::level::info;
    if (w == "warn" || w == "warning") return spdlog::level::warn;
    if (w == "error") return spdlog::level::err;
    if (w == "off") return spdlog::level::off;
    return std::nullopt;
}

// The rotating file sink, its files created private: log lines can name the account and the Hub.
Result<std::shared_ptr<spdlog::sinks::sink>> open_log_file(const std::filesystem::path& path, FileLimits limits) {
    if (path.has_parent_path())
        if (auto made = files::create_private_dirs(path.parent_path()); !made) return std::unexpected(made.error());
    if (auto opened = files::open_private_file(path, O_WRONLY | O_APPEND); !opened)
        return std::unexpected(opened.error());
    spdlog::file_event_handlers handlers;
    // A new file after a rotation is made by the library with the umask's mode: made private at once.
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { (void)::fchmod(::fileno(file), 0600); };
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path.string(), limits.max_bytes,
                                                                           limits.rotated_files, false, handlers);
        sink->set_formatter(std::make_unique<FileLineFormatter>());
        return sink;
    } catch (const spdlog::spdlog_ex& e) {
        return fail(e.what());
    }
}

bool is_target_prefix(std::string_view prefix, std::string_view target) {
    if (!target.starts_with(prefix)) return false;
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

}  // namespace

spdlog::level::level_enum Filter::level_for(std::string_view target) const {
    std::size_t best = 0;
    auto level = fallback;
    for (const auto& [prefix, lvl] : targets) {
        if (is_target_prefix(prefix, target) && prefix.size() >= best) {
            best = prefix.size();
            level = lvl;
        }
    }
    return level;
}

std::optional<Filter> parse_filter(std::string_view text) {
    Filter filter;
    bool any = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string_view part =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (text::is_blank(part)) continue;
        std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(part);
            if (!level) return std::nullopt;
            filter.fallback = *level;
        } else {
            auto target = text::trim(part.substr(0, eq));
            auto level = parse_level(part.substr(eq + 1));
            if (target.empty() || !level) return std::nullopt;
            filter.targets[std::string(target)] = *level;
        }
        any = true;
    }
    if (!any) return std::nullopt;
    return filter;
}

std::string format_line(std::chrono::system_clock::time_point when, spdlog::level::level_enum level,
                        std::string_view message, bool colour) {
    auto micros = std::chrono::time_point_cast<std::chrono::microseconds>(when);
    auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(micros);
    auto fraction = (micros - seconds).count();
    std::string stamp = fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06}Z", seconds, fraction);
    if (!colour) return fmt::format("{} {} {}", stamp, level_name(level), message);
    return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m {}", stamp, level_colour(level), level_name(level), message);
}

spdlog::logger& get(std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loggers.find(target);
    if (it == r.loggers.end()) {
        auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sink);
        logger->set_level(r.filter.level_for(target));
        logger->flush_on(spdlog::level::trace);
        it = r.loggers.emplace(std::string(target), std::move(logger)).first;
    }
    return *it->second;
}

Result<void> init(const std::optional<std::filesystem::path>& file_path, FileLimits limits) {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (r.installed) return fail("Unable to install global subscriber");
        r.installed = true;

        const char* directives = std::getenv(filter_variable);
        auto filter = directives != nullptr ? parse_filter(directives) : std::nullopt;
        r.filter = filter.value_or(Filter{});
        for (auto& [name, logger] : r.loggers) logger->set_level(r.filter.level_for(name));
    }

    // Colour only for a person at a terminal; a redirected standard error gets plain lines like the file.
    const char* no_colour = std::getenv("NO_COLOR");
    bool colour = (no_colour == nullptr || no_colour[0] == '\0') && ::isatty(STDERR_FILENO) == 1;

    std::shared_ptr<spdlog::sinks::sink> file;
    std::optional<Error> not_opened;
    if (file_path) {
        if (auto opened = open_log_file(*file_path, limits))
            file = std::move(*opened);
        else
            not_opened = opened.error();
    }
    r.sink->configure(colour, file);
    // Without its file the log still reaches standard error, which is where this is said.
    if (not_opened)
        get(target::main).warn("无法打开日志文件 {}：{}；日志只写到标准错误", file_path->string(), not_opened->chain());
    else if (file != nullptr)
        get(target::main).info("日志文件：{}", file_path->string());
    return {};
}

void append_to_file(std::string_view line) {
    registry().sink->append_to_file(line);
}

namespace {

struct ExitNote {
    std::mutex mutex;
    std::optional<std::string> reason;
};

ExitNote& exit_note() {
    static ExitNote* note = new ExitNote();  // threads may note a reason while the process ends
    return *note;
}

}  // namespace

void note_exit_reason(std::string_view reason) {
    auto& note = exit_note();
    std::lock_guard lock(note.mutex);
    if (!note.reason) note.reason = std::string(reason);
}

void log_exit(int code) {
    std::optional<std::string> reason;
    {
        auto& note = exit_note();
        std::lock_guard lock(note.mutex);
        reason = note.reason;
    }
    get(target::main).info("velto-hand 退出（退出码 {}）：{}", code, reason.value_or("原因未记录"));
}

}  // namespace velto::log
