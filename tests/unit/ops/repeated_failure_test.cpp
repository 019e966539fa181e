// A failure repeated at every tick: said with its whole cause when it starts and when the cause
// changes, once when it ends, and not while it only repeats.
#include "ops/repeated_failure.hpp"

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
