// Echoes on the real kernel, inside namespaces the tests make. Each test's thread enters its
// namespace (setns), so the echo service under test sends from there and nothing leaves it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>

#include "network/modPingICMP2.h"
#include "platform/linux/LinuxIcmp.h"
#include "tests/flow/SimWorld.h"
#include "tests/network/Netns.h"

namespace vt::network {
namespace {

using testkit::Netns;
using Clock = std::chrono::steady_clock;

constexpr platform::Ipv4 kLoopback = 0x7F000001;
const platform::EchoRequest kRequest{255, std::string(32, 'A'), 200};

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs fn in a child process as the unprivileged user nobody; fn's result is the exit code.
int asNobody(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Echo : ::testing::Test {
    void SetUp() override {
        VT_NEED_NAMESPACES();
        ns = std::make_unique<Netns>("echo");
        ASSERT_TRUE(ns->ok());
    }
    // A link whose far end has no address: echoes to its subnet go out and are never answered.
    void silentLink() {
        ASSERT_EQ(ns->ip("link add va type veth peer name vb"), 0);
        ASSERT_EQ(ns->ip("addr add 10.91.0.1/24 dev va"), 0);
        ASSERT_EQ(ns->ip("link set va up"), 0);
        ASSERT_EQ(ns->ip("link set vb up"), 0);
    }
    std::unique_ptr<Netns> ns;
    linuxp::LinuxIcmp icmp;
    testkit::SimWorld w;
    support::Core& core = w.prog().core;
    std::string reply = "untouched";
};

TEST_F(Echo, TheLoopbackAnswersWithItsAddress) {
    w.platform->icmp = &icmp;
    ASSERT_TRUE(ns->enter());
    auto t0 = Clock::now();
    bool up = PingIP(core, "127.0.0.1", reply);
    std::cout << "PingIP answered (127.0.0.1): " << msSince(t0) << " ms\n";
    EXPECT_TRUE(up);
    EXPECT_EQ(reply, "127.0.0.1");
    EXPECT_TRUE(w.desktop.boxes.empty());
}

TEST_F(Echo, ASilentHostGivesFalseAfterTheTimeOut) {
    silentLink();
    w.platform->icmp = &icmp;
    ASSERT_TRUE(ns->enter());
    auto t0 = Clock::now();
    bool up = PingIP(core, "10.91.0.77", reply);
    double ms = msSince(t0);
    std::cout << "PingIP unanswered (10.91.0.77): " << ms << " ms\n";
    EXPECT_FALSE(up);
    EXPECT_EQ(reply, "untouched");
    // The whole time-out is waited for, and not much more.
    EXPECT_GE(ms, 150.0);
    EXPECT_LT(ms, 1000.0);
}

TEST_F(Echo, ABlackholedSubnetGivesFalseAtOnce) {
    ASSERT_EQ(ns->ip("route add blackhole 10.92.0.0/24"), 0);
    w.platform->icmp = &icmp;
    ASSERT_TRUE(ns->enter());
    auto t0 = Clock::now();
    EXPECT_FALSE(PingIP(core, "10.92.0.5", reply));
    std::cout << "PingIP into a blackhole: " << msSince(t0) << " ms\n";
    EXPECT_EQ(reply, "untouched");
}

TEST_F(Echo, ATextOf65CharactersIsFalseAndAddressZeroIsNeverAnswered) {
    w.platform->icmp = &icmp;
    ASSERT_TRUE(ns->enter());
    EXPECT_FALSE(PingIP(core, std::string(65, '1'), reply));
    EXPECT_EQ(icmp.echo(0, kRequest).outcome, platform::EchoOutcome::NoReply);
    EXPECT_EQ(icmp.resolve("127.0.0.1"), kLoopback);
    EXPECT_EQ(icmp.resolve("localhost"), kLoopback);
    EXPECT_EQ(reply, "untouched");
}

TEST_F(Echo, TheDatagramSocketServesAnUnprivilegedUserWhereTheSystemAllowsIt) {
    ASSERT_TRUE(ns->enter());
    auto loopbackOutcome = [] {
        auto r = linuxp::LinuxIcmp().echo(kLoopback, kRequest);
        if (r.outcome == platform::EchoOutcome::NoSocket) return 2;
        return r.outcome == platform::EchoOutcome::Replied && r.status == 0 && r.from == kLoopback
                   ? 0
                   : 1;
    };
    ASSERT_EQ(ns->exec("sysctl -qw 'net.ipv4.ping_group_range=1 0'"), 0);
    EXPECT_EQ(asNobody(loopbackOutcome), 2) << "no raw socket and no datagram socket";
    ASSERT_EQ(ns->exec("sysctl -qw 'net.ipv4.ping_group_range=65534 65534'"), 0);
    EXPECT_EQ(asNobody(loopbackOutcome), 0) << "the datagram socket answers";
}

TEST(EchoErrors, AnErrorFromARouterIsAReplyWithAFailedStatus) {
    VT_NEED_NAMESPACES();
    // client (10.95.0.1) -- router (10.95.0.2) that knows 10.96.0.0/24 to be unreachable
    Netns client("cli"), router("rtr");
    ASSERT_TRUE(client.ok() && router.ok());
    ASSERT_EQ(client.ip("link add a0 type veth peer name b0 netns " + router.name()), 0);
    ASSERT_EQ(client.ip("addr add 10.95.0.1/24 dev a0"), 0);
    ASSERT_EQ(client.ip("link set a0 up"), 0);
    ASSERT_EQ(client.ip("route add default via 10.95.0.2"), 0);
    ASSERT_EQ(router.ip("addr add 10.95.0.2/24 dev b0"), 0);
    ASSERT_EQ(router.ip("link set b0 up"), 0);
    ASSERT_EQ(router.ip("route add unreachable 10.96.0.0/24"), 0);
    ASSERT_EQ(router.exec("sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0"), 0);
    ASSERT_EQ(client.exec("sysctl -qw 'net.ipv4.ping_group_range=0 0'"), 0);
    ASSERT_TRUE(client.enter());
    for (auto sockets :
         {linuxp::LinuxIcmp::Sockets::RawThenDatagram, linuxp::LinuxIcmp::Sockets::DatagramOnly}) {
        const char* kind = sockets == linuxp::LinuxIcmp::Sockets::DatagramOnly ? "datagram" : "raw";
        auto r = linuxp::LinuxIcmp(sockets).echo(0x0A600005, kRequest);
        EXPECT_EQ(r.outcome, platform::EchoOutcome::Replied) << kind;
        EXPECT_EQ(r.status, platform::kIpDestHostUnreachable) << kind;
        EXPECT_EQ(r.from, 0x0A5F0002u) << kind;
    }
    linuxp::LinuxIcmp icmp;
    testkit::SimWorld w;
    w.platform->icmp = &icmp;
    std::string reply = "untouched";
    EXPECT_FALSE(PingIP(w.prog().core, "10.96.0.5", reply));
    EXPECT_EQ(reply, "untouched");
    EXPECT_TRUE(PingIP(w.prog().core, "10.95.0.2", reply)) << "the router itself answers";
    EXPECT_EQ(reply, "10.95.0.2");
}

}  // namespace
}  // namespace vt::network
