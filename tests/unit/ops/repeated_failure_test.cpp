// A failure repeated at every tick: said with its whole cause when it starts and when the cause
// changes, once when it ends, and not while it only repeats.
#include "ops/repeated_failure.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace velto;

TEST(RepeatedFailure, SaysTheStartTheChangesAndTheEndWithTheirCauses) {
    const Error unknown_host("同步在线状态失败", Error("无法连接到 Hub", Error("Could not resolve host: hub.invalid")));
    const Error refused("同步在线状态失败", Error("无法连接到 Hub", Error("Connection refused")));
    struct Round {
        const Error* failure;
        std::optional<std::string> line;  // nullopt: nothing logged
        bool warning = true;
    };
    const std::vector<Round> rounds{
        {nullptr, std::nullopt},
        {&unknown_host, "同步未完成：同步在线状态失败: 无法连接到 Hub: Could not resolve host: hub.invalid"},
        {&unknown_host, std::nullopt},
        {&unknown_host, std::nullopt},
        {&refused, "同步未完成：同步在线状态失败: 无法连接到 Hub: Connection refused"},
        {&refused, std::nullopt},
        {nullptr, "同步已恢复（此前连续 5 次失败）", false},
        {nullptr, std::nullopt},
        {&refused, "同步未完成：同步在线状态失败: 无法连接到 Hub: Connection refused"},
    };
    ops::RepeatedFailure failures("同步未完成", "同步已恢复");
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        SCOPED_TRACE(i);
        auto line = failures.observe(rounds[i].failure);
        ASSERT_EQ(line.has_value(), rounds[i].line.has_value());
        if (!line) continue;
        EXPECT_EQ(line->text, *rounds[i].line);
        EXPECT_EQ(line->warning, rounds[i].warning);
    }
}

TEST(RepeatedFailure, TheSameFailureTakingAnotherTimeIsNotAChange) {
    auto connect_failed = [](std::string_view after) {
        return Error("同步在线状态失败",
                     Error(fmt::format("Failed to connect to 127.0.0.1 port 58033 after {}: Couldn't connect", after)));
    };
    ops::RepeatedFailure failures("同步未完成", "同步已恢复");
    const Error first = connect_failed("1 ms");
    auto said = failures.observe(&first);
    ASSERT_TRUE(said);
    EXPECT_NE(said->text.find("after 1 ms"), std::string::npos) << "the line keeps the figure it was told";
    for (const char* after : {"0 ms", "12 ms", "1002 ms"}) {
        const Error again = connect_failed(after);
        EXPECT_FALSE(failures.observe(&again)) << after;
    }
    const Error other_port("同步在线状态失败",
                           Error("Failed to connect to 127.0.0.1 port 58034 after 0 ms: Couldn't connect"));
    EXPECT_TRUE(failures.observe(&other_port)) << "another address is another failure";
}
