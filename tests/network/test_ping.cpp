/*
 * Runs PingIP against a simulated world: a test scripts the fake echo service in w.icmp, calls
 * PingIP, then checks the result, the reply string, the echoes recorded in sent and the message
 * boxes on w.desktop. The fixture's reply starts as "untouched", so a failed ping can be seen to
 * leave the caller's string alone. Scripting has to come before the call, because an unscripted
 * host stays silent.
 */
#include <gtest/gtest.h>

#include "network/NetworkTiming.h"
#include "network/modPingICMP2.h"
#include "platform/Absent.h"
#include "support/Lang.h"
#include "tests/network/NetWorld.h"

namespace vt::network {
namespace {

struct Ping : ::testing::Test {
    testkit::NetWorld w;
    support::Core& core = w.core();
    std::string reply = "untouched";
};

TEST_F(Ping, AnAnsweringHostGivesTrueAndItsAddress) {
    w.icmp.hostAnswers("10.8.0.2");
    EXPECT_TRUE(PingIP(core, "10.8.0.2", reply));
    EXPECT_EQ(reply, "10.8.0.2");
    ASSERT_EQ(w.icmp.sent.size(), 1u);
    const auto& e = w.icmp.sent[0];
    // The first octet sits in the highest byte: 0x0A, 0x08, 0x00, 0x02 is 10.8.0.2.
    EXPECT_EQ(e.target, 0x0A080002u);
    EXPECT_EQ(e.ttl, 255);
    EXPECT_EQ(e.data, std::string(32, 'A'));
    EXPECT_EQ(e.timeoutMs, 200);
    EXPECT_TRUE(w.desktop.boxes.empty());
}

TEST_F(Ping, TheLoopbackAnswersAsOnAnyComputer) {
    EXPECT_TRUE(PingIP(core, "127.0.0.1", reply));
    EXPECT_EQ(reply, "127.0.0.1");
    EXPECT_TRUE(PingIP(core, "localhost"));
}

TEST_F(Ping, ASilentHostSpendsTheTimeOutAndLeavesTheReplyAddress) {
    const auto before = w.loop.nowMs();
    EXPECT_FALSE(PingIP(core, "192.168.1.1", reply));
    EXPECT_EQ(reply, "untouched");
    // Exact equality works because the wait is measured on the world's own loop clock.
    EXPECT_EQ(w.loop.nowMs() - before, kPingTimeoutMs);
    EXPECT_EQ(w.icmp.sent.size(), 1u);
}

TEST_F(Ping, AReplyWithAnErrorStatusIsFalse) {
    w.icmp.hostReportsError("10.96.0.5", platform::kIpDestHostUnreachable, "10.95.0.2");
    EXPECT_FALSE(PingIP(core, "10.96.0.5", reply));
    EXPECT_EQ(reply, "untouched");
}

TEST_F(Ping, WithoutASocketTheUserIsToldAndTheResultIsFalse) {
    w.icmp.hostAnswers("10.8.0.2");
    // The host would answer, so the false result can come from the missing socket alone.
    w.icmp.noSocket(true);
    EXPECT_FALSE(PingIP(core, "10.8.0.2", reply));
    EXPECT_EQ(reply, "untouched");
    ASSERT_EQ(w.desktop.boxes.size(), 1u);
    EXPECT_EQ(w.desktop.boxes[0].text, support::GetLangString(core, "0053"));
    EXPECT_FALSE(w.desktop.boxes[0].text.empty());
    EXPECT_EQ(w.desktop.boxes[0].style, platform::kOkOnly);
    EXPECT_EQ(w.desktop.boxes[0].caption, support::kAppTitle);
}

TEST_F(Ping, WithoutAnEchoServiceAtAllTheUserIsToldToo) {
    platform::AbsentIcmp none;
    w.rewire(none);
    EXPECT_FALSE(PingIP(core, "10.8.0.2"));
    EXPECT_EQ(w.desktop.boxes.size(), 1u);
}

TEST_F(Ping, ANameLongerThan64CharactersIsNeverSent) {
    const std::string name64(64, 'b');
    w.icmp.nameResolvesTo(name64, "10.8.0.2");
    w.icmp.hostAnswers("10.8.0.2");
    EXPECT_TRUE(PingIP(core, name64, reply));
    // Characters count, not bytes: 64 of them with one of two bytes still go out.
    w.icmp.sent.clear();
    PingIP(core, std::string(63, 'b') + "\xC3\xA9", reply);
    EXPECT_EQ(w.icmp.sent.size(), 1u);
    w.icmp.sent.clear();
    EXPECT_FALSE(PingIP(core, std::string(65, 'b'), reply));
    // 64 letters and one two-byte character make 65 characters, one too many.
    EXPECT_FALSE(PingIP(core, std::string(64, 'b') + "\xC3\xA9", reply));
    EXPECT_TRUE(w.icmp.sent.empty());
    EXPECT_TRUE(w.desktop.boxes.empty());
}

TEST_F(Ping, AHostNameIsResolvedAndAnUnknownOneIsProbedAtAddressZero) {
    w.icmp.nameResolvesTo("box.lan", "192.168.1.1");
    w.icmp.hostAnswers("192.168.1.1");
    EXPECT_TRUE(PingIP(core, "box.lan", reply));
    EXPECT_EQ(reply, "192.168.1.1");
    reply = "untouched";
    // An unresolved name still costs one echo, which is why sent holds two entries below.
    EXPECT_FALSE(PingIP(core, "nowhere.lan", reply));
    EXPECT_EQ(reply, "untouched");
    ASSERT_EQ(w.icmp.sent.size(), 2u);
    EXPECT_EQ(w.icmp.sent[1].target, 0u);
}

}  // namespace
}  // namespace vt::network
