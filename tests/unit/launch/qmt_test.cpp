#include "launch/qmt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velto;

TEST(Qmt, TitleTest) {
    struct Case {
        std::string title;
        bool expected;
    };
    for (const auto& [title, expected] : std::vector<Case>{
             {"", false},
             {" \u3000 ", false},
             {"QMT 交易端", true},
             {"  miniQMT  ", true},
             {"迅投极速策略交易系统", true},
             {"QMT - python console", false},
             {"xtquant 行情", false},
             {"Windows PowerShell: qmt", false},
             {"迅投 python", false},  // the exclusions win over the Chinese name too
             {"Terminal", false},
         }) {
        EXPECT_EQ(qmt::looks_like_qmt_title(title), expected) << title;
    }
}

TEST(Qmt, ProcessTest) {
    struct Case {
        std::string name;
        bool expected;
    };
    for (const auto& [name, expected] : std::vector<Case>{
             {"", false},
             {"QMT", true},
             {"qmt.exe.EXE", true},
             {"XtMiniQmt.exe", true},
             {"C:\\QMT\\bin.x64\\XtItClient.exe", true},
             {"/opt/迅投/client", false},  // only the last path part counts
             {"/opt/tools/迅投客户端", true},
             {"miniqmt-python", false},
             {"xtquant_worker", false},
             {"qmt-helper", false},  // "qmt" must be the whole name
             {"/usr/bin/qmt", true},
         }) {
        EXPECT_EQ(qmt::looks_like_qmt_process(name), expected) << name;
    }
}
