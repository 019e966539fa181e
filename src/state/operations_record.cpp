#include "state/operations_record.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/system_reason.hpp"

namespace velto::oplog {

namespace {

namespace fs = std::filesystem;

std::string utc_text(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto whole = floor<seconds>(when);
    const auto millis = duration_cast<milliseconds>(when - whole).count();
    const std::time_t t = system_clock::to_time_t(whole);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

}  // namespace

std::string line_of(const Entry& entry) {
    json::OrderedJson object;
    object["time"] = utc_text(entry.started);
    object["operation_id"] = entry.operation_id;
    object["kind"] = entry.kind;
    object["outcome"] = entry.outcome;
    object["message"] = entry.message;
    object["duration_ms"] = entry.duration.count() < 0 ? 0 : entry.duration.count();
    if (entry.text_chars) object["text_chars"] = *entry.text_chars;
    return json::dump_compact(object) + "\n";
}

fs::path previous_file(const fs::path& file) {
    return fs::path(file.string() + ".1");
}

Result<void> append(const fs::path& file, const Entry& entry, std::uintmax_t rotate_at) {
    const std::string line = line_of(entry);
    if (auto made = files::create_private_dirs(file.parent_path()); !made) return fail(made.error());

    std::error_code ec;
    const std::uintmax_t size = fs::is_regular_file(fs::symlink_status(file, ec)) ? fs::file_size(file, ec) : 0;
    if (!ec && size > 0 && size + line.size() > rotate_at) {
        fs::rename(file, previous_file(file), ec);
        if (ec) return fail(Error("无法轮换本机操作记录", Error(system_reason::of(ec))));
    }

    auto fd = files::open_private_file(file, O_WRONLY | O_APPEND);
    // A link, FIFO or folder in the record's place is set aside once; the record starts afresh.
    if (!fd && files::holds_other_than_a_file(file)) {
        auto aside = files::set_aside(file);
        if (!aside) return fail(Error(fd.error().message() + "，也未能移开", aside.error()));
        log::get(log::target::ops).warn("{}，已移到 {}", fd.error().message(), aside->filename().string());
        fd = files::open_private_file(file, O_WRONLY | O_APPEND);
    }
    if (!fd) return fail(fd.error());
    // One write per line: a reader never sees half a line from this process. A write cut short (a full
    // disk) is taken back, so the next line never continues a torn one.
    const off_t before = ::lseek(fd->get(), 0, SEEK_END);
    auto written = files::write_all(fd->get(), line);
    if (!written && before >= 0 && ::ftruncate(fd->get(), before) != 0)
        log::get(log::target::ops).warn("无法撤回写了一半的本机操作记录：{}", system_reason::of_errno(errno));
    return written;
}

void append_or_warn(const fs::path& file, const Entry& entry) {
    if (auto written = append(file, entry); !written)
        log::get(log::target::ops).warn("无法写入本机操作记录：{}", written.error().chain());
}

}  // namespace velto::oplog
