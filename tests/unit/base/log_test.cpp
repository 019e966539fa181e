#include "base/log.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace velto;

TEST(LogLine, HasTheFixedFormatWithAndWithoutColour) {
    auto when = std::chrono::sys_days{std::chrono::year{2025} / 1 / 2} + std::chrono::hours(3) +
                std::chrono::minutes(4) + std::chrono::seconds(5) + std::chrono::microseconds(123456);
    std::chrono::system_clock::time_point tp(when);
    EXPECT_EQ(log::format_line(tp, spdlog::level::warn, "同步未完成：x op=1", false),
              "2025-01-02T03:04:05.123456Z  WARN 同步未完成：x op=1");
    EXPECT_EQ(log::format_line(tp, spdlog::level::err, "m", false), "2025-01-02T03:04:05.123456Z ERROR m");
    EXPECT_EQ(log::format_line(tp, spdlog::level::info, "m", false), "2025-01-02T03:04:05.123456Z  INFO m");
    std::string coloured = log::format_line(tp, spdlog::level::debug, "m", true);
    EXPECT_NE(coloured.find('\x1b'), std::string::npos);
    EXPECT_EQ(std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), ""), "2025-01-02T03:04:05.123456Z DEBUG m");
}

TEST(LogFilter, ParsesDirectivesOrGivesUp) {
    auto f = log::parse_filter("warn,velto_client::ops=debug");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_for("velto_client::ops"), spdlog::level::debug);
    EXPECT_EQ(f->level_for("velto_client::opsx"), spdlog::level::warn);
    EXPECT_EQ(f->level_for("velto_client::tray"), spdlog::level::warn);
    auto prefix = log::parse_filter("velto_client=trace");
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->level_for("velto_client::hub"), spdlog::level::trace);
    EXPECT_EQ(prefix->level_for("other"), spdlog::level::info);
    EXPECT_FALSE(log::parse_filter("loud"));
    EXPECT_FALSE(log::parse_filter("x=loud"));
    EXPECT_FALSE(log::parse_filter(""));
}
