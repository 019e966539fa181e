#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/settings.hpp"

using namespace velto;

TEST(EnabledFromText, OffOnlyForAnObjectSayingFalse) {
    struct Case {
        std::string text;
        bool enabled;
    };
    for (const auto& [text, enabled] : std::vector<Case>{
             {R"({"enabled":false})", false},
             {R"( {"other":1,"enabled":false} )", false},
             {R"({"enabled":true})", true},
             {"", true},
             {"{", true},
             {R"({"enabled":null})", true},
             {R"({"enabled":0})", true},
             {R"({"enabled":"false"})", true},
             {R"([{"enabled":false}])", true},
             {R"({"enabled":false,"enabled":false})", true},  // a key twice is a broken file
         })
        EXPECT_EQ(settings::enabled_from_text(text), enabled) << text;
}
