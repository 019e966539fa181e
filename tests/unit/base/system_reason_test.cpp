// The system's reasons in our own sentences: the same bytes under every locale, Chinese for the Hub
// and the log, each one in the English catalogue for the reader.
#include "base/system_reason.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <future>

using namespace velto;

namespace {

// Sets the whole process's locale for one scope (as i18n::init does at start).
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, name); }
    ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool took(const char* name) const { return std::string(std::setlocale(LC_ALL, nullptr)) == name; }

private:
    std::string old_;
};

const int reasons[] = {ENOENT, EACCES, ENOSPC, EROFS, EOPNOTSUPP, ELOOP, ECONNREFUSED, ETIMEDOUT, EPIPE, 4095};

}  // namespace

TEST(SystemReason, TheSameBytesUnderEveryLocale) {
    std::vector<std::string> c_texts;
    for (int err : reasons) c_texts.push_back(system_reason::of_errno(err));
    for (const char* name : {"zh_CN.UTF-8", "en_US.UTF-8", "C.UTF-8"}) {
        ScopedLocale locale(name);
        if (!locale.took(name)) {
            ADD_FAILURE() << "locale " << name << " is not installed here";
            continue;
        }
        for (std::size_t i = 0; i < std::size(reasons); ++i)
            EXPECT_EQ(system_reason::of_errno(reasons[i]), c_texts[i]) << name << " " << reasons[i];
    }
    // Under Chinese, strerror itself would have said something else for some of them.
    ScopedLocale chinese("zh_CN.UTF-8");
    EXPECT_NE(system_reason::of_errno(EOPNOTSUPP), std::strerror(EOPNOTSUPP));
}

TEST(SystemReason, KnownReasonsAreSentencesAndTheRestAreNamedByNumber) {
    EXPECT_EQ(system_reason::of_errno(ENOSPC), "磁盘空间已满");
    EXPECT_EQ(system_reason::of_errno(EOPNOTSUPP), "不支持该操作");
    EXPECT_EQ(system_reason::of_errno(ENOTSUP), "不支持该操作");
    EXPECT_EQ(system_reason::of_errno(4095), "系统错误（错误码 4095）");
    EXPECT_EQ(system_reason::of(std::make_error_code(std::errc::no_such_file_or_directory)), "文件或文件夹不存在");
    EXPECT_EQ(system_reason::of(std::error_code(EACCES, std::system_category())), "没有访问权限");
    EXPECT_EQ(system_reason::of(std::make_error_code(std::future_errc::broken_promise)),
              "系统错误（future 错误码 " + std::to_string(int(std::future_errc::broken_promise)) + "）");
}
