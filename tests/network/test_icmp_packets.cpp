/*
 * Checks the building and reading of ICMP messages on byte arrays alone, with no socket. Packets
 * are put together from a minimal IP header and an ICMP message, then handed to parseRawIcmp with
 * the identifier and sequence number of the echo being waited for. A result must come only from a
 * reply to that echo or from an error quoting it.
 */
#include <gtest/gtest.h>

#include "platform/linux/LinuxIcmp.h"

namespace vt::linuxos {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the shortest IPv4 header: 0x45 means version 4 and five 32-bit words, 20 bytes. Addresses
// go in high byte first, so 0x0A600005 becomes 0A 60 00 05. Length and checksum stay zero, so the
// parser must not depend on them.
Bytes ipHeader(platform::Ipv4 from, platform::Ipv4 to, std::uint8_t protocol) {
    Bytes h(20, 0);
    h[0] = 0x45;
    h[8] = 64;
    h[9] = protocol;
    for (int i = 0; i < 4; ++i) {
        h[12 + i] = static_cast<std::uint8_t>(from >> (24 - 8 * i));
        h[16 + i] = static_cast<std::uint8_t>(to >> (24 - 8 * i));
    }
    return h;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr platform::Ipv4 kMe = 0x0A5F0001, kHost = 0x0A600005, kRouter = 0x0A5F0002;
constexpr std::uint8_t kIcmp = 1;

// The 40 bytes are the 8-byte ICMP header plus 32 of data.
TEST(IcmpPacket, AnEchoRequestCarriesItsNumbersDataAndAValidChecksum) {
    Bytes p = icmpEchoRequest(0x1234, 0xABCD, std::string(32, 'A'));
    ASSERT_EQ(p.size(), 40u);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[4], 0x12);
    EXPECT_EQ(p[5], 0x34);
    EXPECT_EQ(p[6], 0xAB);
    EXPECT_EQ(p[7], 0xCD);
    EXPECT_EQ(std::string(p.begin() + 8, p.end()), std::string(32, 'A'));
    // A message with its checksum in place sums to nothing.
    EXPECT_EQ(icmpChecksum(p.data(), p.size()), 0);
    // Eleven bytes in all, so the last one has no partner in the 16-bit sum.
    Bytes odd = icmpEchoRequest(1, 2, "ABC");
    EXPECT_EQ(icmpChecksum(odd.data(), odd.size()), 0);
}

TEST(IcmpPacket, AnEchoReplyToThisRequestIsASuccessFromItsSender) {
    // Only the type byte is changed afterwards, so the checksum is still the request's and the
    // parser has to accept the message regardless.
    Bytes reply = icmpEchoRequest(0x1234, 7, std::string(32, 'A'));
    reply[0] = 0;  // type: echo reply
    Bytes packet = cat(ipHeader(kHost, kMe, kIcmp), reply);
    auto r = parseRawIcmp(packet.data(), packet.size(), 0x1234, 7);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, platform::EchoOutcome::Replied);
    EXPECT_EQ(r->status, platform::kIpSuccess);
    EXPECT_EQ(r->from, kHost);
    EXPECT_FALSE(parseRawIcmp(packet.data(), packet.size(), 0x1234, 8)) << "another sequence";
    EXPECT_FALSE(parseRawIcmp(packet.data(), packet.size(), 0x1235, 7)) << "another process";
}

// Identifier and sequence both match here; only the type, 8 instead of 0, tells the request from
// its reply.
TEST(IcmpPacket, ARequestSeenOnTheWayOutIsNoAnswer) {
    Bytes packet = cat(ipHeader(kMe, kMe, kIcmp), icmpEchoRequest(0x1234, 7, "AAAA"));
    EXPECT_FALSE(parseRawIcmp(packet.data(), packet.size(), 0x1234, 7));
}

// The echo is recognised by the numbers in the quoted packet, while the sender is read from the
// outer header: the router, not the host that was pinged.
TEST(IcmpPacket, AnErrorQuotingThisRequestIsAFailedReplyFromTheReporter) {
    Bytes quoted = cat(ipHeader(kMe, kHost, kIcmp), icmpEchoRequest(0x1234, 7, ""));
    Bytes error = {3, 1, 0, 0, 0, 0, 0, 0};  // destination unreachable, host
    Bytes packet = cat(cat(ipHeader(kRouter, kMe, kIcmp), error), quoted);
    auto r = parseRawIcmp(packet.data(), packet.size(), 0x1234, 7);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, platform::kIpDestHostUnreachable);
    EXPECT_EQ(r->from, kRouter);
    EXPECT_FALSE(parseRawIcmp(packet.data(), packet.size(), 0x1234, 9)) << "someone else's echo";
    // cut inside the quoted echo header
    EXPECT_FALSE(parseRawIcmp(packet.data(), packet.size() - 2, 0x1234, 7));
    // the quoted packet was no ICMP
    Bytes udp = cat(cat(ipHeader(kRouter, kMe, kIcmp), error),
                    cat(ipHeader(kMe, kHost, 17), icmpEchoRequest(0x1234, 7, "")));
    EXPECT_FALSE(parseRawIcmp(udp.data(), udp.size(), 0x1234, 7));
}

// The least that can be read is 20 bytes of IP header plus 8 of ICMP: 27 gives nothing, 28 gives a
// reply.
TEST(IcmpPacket, TruncatedPacketsSayNothing) {
    Bytes reply = cat(ipHeader(kHost, kMe, kIcmp), Bytes{0, 0, 0, 0, 0x12, 0x34, 0, 7});
    for (std::size_t n : {0u, 10u, 20u, 27u})
        EXPECT_FALSE(parseRawIcmp(reply.data(), n, 0x1234, 7)) << n;
    EXPECT_TRUE(parseRawIcmp(reply.data(), 28, 0x1234, 7));
    Bytes badIhl = reply;
    badIhl[0] = 0x44;  // a header shorter than any IP header
    EXPECT_FALSE(parseRawIcmp(badIhl.data(), badIhl.size(), 0x1234, 7));
}

// Codes without a status of their own fall back: 3/13 to host unreachable, 5/0 to general failure.
TEST(IcmpPacket, ErrorsMapToTheirReplyStatus) {
    struct Case {
        int type, code;
        std::uint32_t status;
    } cases[] = {
        {3, 0, platform::kIpDestNetUnreachable},   {3, 1, platform::kIpDestHostUnreachable},
        {3, 2, platform::kIpDestProtUnreachable},  {3, 3, platform::kIpDestPortUnreachable},
        {3, 13, platform::kIpDestHostUnreachable}, {11, 0, platform::kIpTtlExpiredTransit},
        {12, 0, platform::kIpParamProblem},        {4, 0, platform::kIpSourceQuench},
        {5, 0, platform::kIpGeneralFailure}};
    for (auto& c : cases) {
        EXPECT_EQ(icmpErrorStatus(c.type, c.code), c.status) << c.type << "/" << c.code;
        // An error mapped to the success status would pass for an answered echo.
        EXPECT_NE(c.status, platform::kIpSuccess);
    }
}

}  // namespace
}  // namespace vt::linuxos
