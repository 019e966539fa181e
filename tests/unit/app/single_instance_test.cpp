#include "app/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "test_env.hpp"

using namespace velto;
using namespace velto::single_instance;
using velto::testing::eventually;
using velto::testing::TempDir;

TEST(SingleInstance, SecondClaimIsHeldElsewhereAndItsShowReachesTheListener) {
    TempDir dir;
    auto first = claim_in(dir.path());
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<Guard>(*first));
    auto second = claim_in(dir.path());
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::holds_alternative<HeldElsewhere>(*second));

    std::atomic<int> shows{0};
    spawn_activate_listener(std::get<Guard>(*first), [&] { ++shows; });
    EXPECT_TRUE(request_activate_in(dir.path()));
    EXPECT_TRUE(eventually([&] { return shows == 1; }, std::chrono::seconds(2)));

    // Any datagram counts, whatever its content.
    int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir.path() / socket_file_name).string();
    strcpy(addr.sun_path, path.c_str());
    ::sendto(s, "a much longer datagram than sixteen bytes", 41, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::close(s);
    EXPECT_TRUE(eventually([&] { return shows == 2; }, std::chrono::seconds(2)));
}

TEST(SingleInstance, StaleSocketFileIsReplacedAndDroppingTheGuardReleasesEverything) {
    TempDir dir;
    std::ofstream(dir.path() / socket_file_name) << "stale";
    {
        auto first = claim_in(dir.path());
        ASSERT_TRUE(first && std::holds_alternative<Guard>(*first));
        EXPECT_TRUE(request_activate_in(dir.path()));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / socket_file_name));
    auto again = claim_in(dir.path());
    ASSERT_TRUE(again);
    EXPECT_TRUE(std::holds_alternative<Guard>(*again));
}

TEST(SingleInstance, ActivationWithoutAnInstanceFailsWithTheSentence) {
    TempDir dir;
    auto sent = request_activate_in(dir.path());
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().message().starts_with("无法通知已打开的 Velto："));
}
