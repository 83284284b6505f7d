// Echoes on the real kernel, inside namespaces the tests make. Each test's thread enters its
// namespace (setns), so the echo service under test sends from there and nothing leaves it.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "network/modPingICMP2.h"
#include "platform/linux/LinuxAddressTables.h"
#include "platform/linux/LinuxIcmp.h"
#include "tests/harness/SimWorld.h"
#include "tests/network/Netns.h"
#include "tests/network/TunPeer.h"

namespace vt::network {
namespace {

using testkit::Netns;
using Clock = std::chrono::steady_clock;

constexpr platform::Ipv4 kLoopback = 0x7F000001;
const platform::EchoRequest kRequest{255, std::string(32, 'A'), 200};

// Fractions are kept, so a look at the socket that takes a few microseconds does not show as 0 ms.
double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// SetUp only makes the namespace. Each test first changes it through ns->ip, then hands the real
// echo service to the simulated program with rewire, and calls enter() before the first echo,
// which would otherwise leave from the namespace the tests were started in.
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
        // An end of a veth pair has a carrier only while the other end is up too, so vb is raised
        // although nothing uses it.
        ASSERT_EQ(ns->ip("link set vb up"), 0);
    }
    std::unique_ptr<Netns> ns;
    linuxos::LinuxIcmp icmp;
    // Declared after icmp and so destroyed before it: the world never outlives the service it was
    // rewired to.
    testkit::SimWorld w;
    support::Core& core = w.prog().core;
    // A text no echo would give, so that a failed PingIP can be seen to have left the caller's
    // string alone.
    std::string reply = "untouched";
};

TEST_F(Echo, TheLoopbackAnswersWithItsAddress) {
    w.rewire(icmp);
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
    w.rewire(icmp);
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
    w.rewire(icmp);
    ASSERT_TRUE(ns->enter());
    auto t0 = Clock::now();
    EXPECT_FALSE(PingIP(core, "10.92.0.5", reply));
    // The time goes to the log only; the test rests on the result and on the reply left as it was.
    std::cout << "PingIP into a blackhole: " << msSince(t0) << " ms\n";
    EXPECT_EQ(reply, "untouched");
}

TEST_F(Echo, ATextOf65CharactersIsFalseAndAddressZeroIsNeverAnswered) {
    w.rewire(icmp);
    ASSERT_TRUE(ns->enter());
    EXPECT_FALSE(PingIP(core, std::string(65, '1'), reply));
    EXPECT_EQ(icmp.echo(0, kRequest).outcome, platform::EchoOutcome::NoReply);
    EXPECT_EQ(icmp.resolve("127.0.0.1"), kLoopback);
    // No name server can be reached from the namespace, so this name has to come from the
    // computer's own files.
    EXPECT_EQ(icmp.resolve("localhost"), kLoopback);
    EXPECT_EQ(reply, "untouched");
}

TEST(EchoErrors, AnErrorFromARouterIsAReplyWithAFailedStatus) {
    VT_NEED_NAMESPACES();
    // client (10.95.0.1) -- router (10.95.0.2) that knows 10.96.0.0/24 to be unreachable
    Netns client("cli"), router("rtr");
    ASSERT_TRUE(client.ok() && router.ok());
    // The peer b0 is made straight in the router's namespace, so the router's own commands below
    // can configure it.
    ASSERT_EQ(client.ip("link add a0 type veth peer name b0 netns " + router.name()), 0);
    ASSERT_EQ(client.ip("addr add 10.95.0.1/24 dev a0"), 0);
    ASSERT_EQ(client.ip("link set a0 up"), 0);
    ASSERT_EQ(client.ip("route add default via 10.95.0.2"), 0);
    ASSERT_EQ(router.ip("addr add 10.95.0.2/24 dev b0"), 0);
    ASSERT_EQ(router.ip("link set b0 up"), 0);
    // An unreachable route makes the router send back an ICMP host unreachable error, where a
    // blackhole route would drop the packet without a word.
    ASSERT_EQ(router.ip("route add unreachable 10.96.0.0/24"), 0);
    // Without forwarding the router would drop packets meant for others and send no error. With
    // the usual rate limit, it could keep back the errors for the second and third echoes, which
    // follow the first closely.
    ASSERT_EQ(router.exec("sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0"), 0);
    // The range holds group 0 alone, the group the test runs under as root. Without it the kernel
    // may refuse the datagram socket of the loop's second turn.
    ASSERT_EQ(client.exec("sysctl -qw 'net.ipv4.ping_group_range=0 0'"), 0);
    ASSERT_TRUE(client.enter());
    for (auto sockets : {linuxos::LinuxIcmp::Sockets::RawWhenPrivileged,
                         linuxos::LinuxIcmp::Sockets::DatagramOnly}) {
        const char* kind =
            sockets == linuxos::LinuxIcmp::Sockets::DatagramOnly ? "datagram" : "raw";
        auto r = linuxos::LinuxIcmp(sockets).echo(0x0A600005, kRequest);
        EXPECT_EQ(r.outcome, platform::EchoOutcome::Replied) << kind;
        EXPECT_EQ(r.status, platform::kIpDestHostUnreachable) << kind;
        EXPECT_EQ(r.from, 0x0A5F0002u) << kind;
    }
    linuxos::LinuxIcmp icmp;
    testkit::SimWorld w;
    w.rewire(icmp);
    std::string reply = "untouched";
    // The same echo counted as Replied above, but with a failed status: PingIP must look at both
    // before it says yes or writes the address.
    EXPECT_FALSE(PingIP(w.prog().core, "10.96.0.5", reply));
    EXPECT_EQ(reply, "untouched");
    EXPECT_TRUE(PingIP(w.prog().core, "10.95.0.2", reply)) << "the router itself answers";
    EXPECT_EQ(reply, "10.95.0.2");
}

// A computer with a VPN-like tunnel vtt0 (our address 10.8.0.2/24, the far end 10.8.0.1 played
// by the test) and a link va to a LAN host 10.91.0.2 in a namespace of its own, which the
// tunnel's far end knows nothing of.
struct Tunnel : ::testing::Test {
    static constexpr platform::Ipv4 kOwn = 0x0A080002, kFarEnd = 0x0A080001, kLanHost = 0x0A5B0002;
    void SetUp() override {
        VT_NEED_NAMESPACES();
        me = std::make_unique<Netns>("me");
        lan = std::make_unique<Netns>("lan");
        ASSERT_TRUE(me->ok() && lan->ok());
        ASSERT_EQ(me->ip("link add va type veth peer name vb netns " + lan->name()), 0);
        ASSERT_EQ(me->ip("addr add 10.91.0.1/24 dev va"), 0);
        ASSERT_EQ(me->ip("link set va up"), 0);
        ASSERT_EQ(lan->ip("addr add 10.91.0.2/24 dev vb"), 0);
        ASSERT_EQ(lan->ip("link set vb up"), 0);
        // This has to come before TunPeer is made: the device appears in the namespace of the
        // calling thread, and the ip commands below look for vtt0 in this one.
        ASSERT_TRUE(me->enter());
        peer = std::make_unique<testkit::TunPeer>("vtt0", kFarEnd);
        if (!peer->ok()) GTEST_SKIP() << "tun devices cannot be made here (/dev/net/tun)";
        ASSERT_EQ(me->ip("addr add 10.8.0.2/24 dev vtt0"), 0);
        ASSERT_EQ(me->ip("link set vtt0 up"), 0);
        // root's group may open datagram sockets, so both kinds of socket can be tried
        ASSERT_EQ(me->exec("sysctl -qw 'net.ipv4.ping_group_range=0 0'"), 0);
        // A new TunPeer has no rule and answers nothing, so every test starts from a far end that
        // answers all.
        peer->answer([](int) { return true; });
    }
    void TearDown() override {
        // Destroying the peer joins its reader thread and closes the tun descriptor, which removes
        // the device. This is done while the thread is still in the namespace.
        peer.reset();
        // TearDown runs after a skipped SetUp too, and then me may never have been made.
        if (me) me->leave();
    }
    // Takes the watch's replies as the program's looks do, until one came or ms passed.
    static std::vector<platform::EchoArrival> repliesWithin(platform::EchoWatch& watch,
                                                            int ms = 200,
                                                            double* longestLookMs = nullptr) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        // The first look happens whatever ms is. The loop returns with the first look that brings
        // something, so replies that come later stay for the next call.
        do {
            auto t0 = Clock::now();
            auto got = watch.replies();
            // Keeps the maximum over all looks, starting from the caller's value, which must
            // therefore be set beforehand.
            if (longestLookMs) *longestLookMs = std::max(*longestLookMs, msSince(t0));
            if (!got.empty()) return got;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (Clock::now() < until);
        return {};
    }
    // A reply counts whenever it comes, so a look takes in every reply its echoes may have (or
    // waits its whole time): one left on the socket would answer the next look, however that
    // look's own echoes fared.
    static bool answered(platform::EchoWatch* watch, int echoes = 3) {
        // A service that gave no watch counts as no answer, so callers may pass the result of
        // watchEchoes unchecked.
        if (!watch) return false;
        // The result of send() is not looked at: an echo that could not leave, as when the device
        // is gone, simply brings no reply.
        for (int i = 0; i < echoes; ++i) watch->send();
        std::size_t got = 0;
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        // With 3 echoes and 3 replies the loop ends early; with 1 reply it waits the full 200 ms
        // and still returns true.
        while (got < static_cast<std::size_t>(echoes) && Clock::now() < until) {
            got += watch->replies().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got > 0;
    }
    std::unique_ptr<Netns> me, lan;
    std::unique_ptr<testkit::TunPeer> peer;
};

using Sockets = linuxos::LinuxIcmp::Sockets;
const std::pair<Sockets, const char*> kSocketKinds[] = {{Sockets::RawWhenPrivileged, "raw"},
                                                        {Sockets::DatagramOnly, "datagram"}};

TEST_F(Tunnel, OnlyTheFarEndThroughTheDeviceAnswersAnEchoBoundToIt) {
    struct Case {
        const char* device;
        platform::Ipv4 target;
        bool answered;
        const char* what;
    } cases[] = {
        {"vtt0", kFarEnd, true, "the far end, through the tunnel"},
        {"vtt0", kOwn, false, "our own address on the tunnel, which the computer answers itself"},
        {"vtt0", 0x7F000001, false, "the loopback"},
        {"vtt0", kLanHost, false, "a host reachable only outside the tunnel"},
        {"va", kLanHost, true, "that host through its own link"},
        {"vtt9", kFarEnd, false, "a device that is not there"},
        {"", kOwn, true, "no device: the computer's own answer counts, as for a single echo"},
    };
    // Should an echo for another address come out of vtt0, the peer counts it as stray and sends
    // nothing back, so only kFarEnd can be answered through the tunnel.
    for (auto [sockets, kind] : kSocketKinds) {
        linuxos::LinuxIcmp icmp(sockets);
        for (const auto& c : cases) {
            auto watch = icmp.watchEchoes(c.target, c.device, kRequest);
            // This holds for vtt9 as well: a missing device still gives a watch, one whose echoes
            // are never answered. Null is left for the lack of a socket.
            ASSERT_TRUE(watch) << kind;
            EXPECT_EQ(answered(watch.get()), c.answered) << kind << ": " << c.what;
        }
    }
}

TEST_F(Tunnel, AReplyCountsWheneverItComesAndCarriesItsOwnRoundTrip) {
    for (auto [sockets, kind] : kSocketKinds) {
        linuxos::LinuxIcmp icmp(sockets);
        // The peer numbers requests over its whole life. The raw turn sends 3 + 1 + 3 = 7 echoes,
        // so the datagram turn starts at 7 and has the request with index 8 answered.
        const std::size_t before = peer->requests().size();
        // Only the second of the three echoes is answered. The rule must stand before the first
        // send, as the peer applies it when a request arrives.
        peer->answer([before](int i) { return i == static_cast<int>(before) + 1; });
        double longestLookMs = 0;
        auto watch = icmp.watchEchoes(kFarEnd, "vtt0", kRequest);
        ASSERT_TRUE(watch) << kind;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(watch->send()) << kind;
        EXPECT_EQ(repliesWithin(*watch, 200, &longestLookMs).size(), 1u) << kind;
        std::cout << "[ figure ] " << kind << ": longest look " << longestLookMs << " ms\n";
        // The reply to the second may come back before the peer has taken in the third.
        auto seen = peer->requests();
        for (int i = 0; i < 100 && seen.size() < before + 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seen = peer->requests();
        }
        ASSERT_EQ(seen.size(), before + 3) << kind;
        // A sequence number used twice would make the set smaller than 3. Requests of the earlier
        // turn are left out by starting at before.
        EXPECT_EQ(std::set<std::uint16_t>(seen.begin() + before, seen.end()).size(), 3u)
            << kind << ": each with its own sequence number";

        // A far line: the answer comes after 700 ms and is read a second later still.
        peer->answer([](int) { return true; });
        // The peer holds an answer by sleeping in its only reader thread, so it takes in no other
        // packet meanwhile; a single echo is sent here for that reason.
        peer->delay(700);
        ASSERT_TRUE(watch->send());
        std::this_thread::sleep_for(std::chrono::milliseconds(1700));
        auto late = watch->replies();
        // Left at 700, the delay would put the next socket kind's answer beyond the 200 ms that
        // repliesWithin waits.
        peer->delay(0);
        ASSERT_EQ(late.size(), 1u) << kind << ": late, and counted";
        EXPECT_GE(late[0].roundTripMs, 690) << kind;
        // The reply arrives at about 700 ms and is read at about 1700. A round trip measured when
        // read would exceed 1000; agoMs should be near 1000, and 700 leaves room for a slow
        // machine.
        EXPECT_LE(late[0].roundTripMs, 1000) << kind << ": the kernel's time of arrival";
        EXPECT_GE(late[0].agoMs, 700) << kind << ": it came long before it was read";

        peer->answer([](int) { return false; });
        EXPECT_FALSE(answered(watch.get())) << kind << ": a silent far end";
    }
}

TEST_F(Tunnel, TheDeviceWatchSeesTrafficOurAddressLeavingAndTheDeviceGoing) {
    linuxos::LinuxAddressTables tables;
    linuxos::LinuxIcmp icmp;
    auto device = tables.watchDevice(kOwn, "vtt0");
    EXPECT_EQ(device->addressStands(), true);
    const auto before = device->receivedPackets();
    // A missing counter must stop the test here, because before is dereferenced below.
    ASSERT_TRUE(before) << "the counter of the device's file";
    // The temporary watch lives until the end of the whole expression, so the bare pointer stays
    // valid throughout answered().
    EXPECT_TRUE(answered(icmp.watchEchoes(kFarEnd, "vtt0", kRequest).get()));
    // If the counter cannot be read, value_or gives 0, which is below any *before + 1, so the
    // check fails instead of throwing.
    EXPECT_GE(device->receivedPackets().value_or(0), *before + 1) << "the answers came in on it";

    ASSERT_EQ(me->ip("addr del 10.8.0.2/24 dev vtt0"), 0);
    // There is no retry: the ip command has finished, so the very first question after it must get
    // the new state.
    EXPECT_EQ(device->addressStands(), false) << "told by the kernel's notice";
    ASSERT_EQ(me->ip("addr add 10.8.0.2/24 dev vtt0"), 0);
    EXPECT_EQ(device->addressStands(), true);
    // The device is not persistent, so closing its descriptor removes it together with its
    // address.
    peer.reset();
    EXPECT_EQ(device->addressStands(), false) << "the device is gone";
    EXPECT_EQ(device->receivedPackets(), std::nullopt);
    // A watch made when the device is already missing must still be an object, as it is used at
    // once, and must say false from the start.
    EXPECT_EQ(tables.watchDevice(kOwn, "vtt0")->addressStands(), false) << "and stays gone";
}

// Takes CAP_NET_RAW out of this thread's effective set for its lifetime, as the program runs
// without it: such a thread may bind a socket to a device once, but never change the binding.
class WithoutRawRight {
  public:
    // The header's pid stays 0, which means the calling thread: other threads keep their rights,
    // and the object must be destroyed on the thread that made it.
    WithoutRawRight() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        __user_cap_data_struct less[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(saved_), std::end(saved_), less);
        // Version 3 splits each set into 32-bit words. CAP_NET_RAW is 13, so this clears bit 13 of
        // word 0. The permitted set keeps it, which is what lets the destructor raise it again.
        less[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
        // If capget failed, saved_ is all zeroes, and setting it would strip every capability; the
        // && prevents that.
        ok_ = ok_ && ::syscall(SYS_capset, &header_, less) == 0;
    }
    ~WithoutRawRight() {
        // Restores only after a successful drop; otherwise the thread's sets were never changed.
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
    bool ok_ = false;
};

TEST_F(Tunnel, AWatchMadeAfterTheTunnelCameBackWithANewIndexGoesThroughIt) {
    for (bool right : {true, false}) {
        for (auto [sockets, kind] : kSocketKinds) {
            const std::string what = std::string(kind) + (right ? "" : ", without the raw right");
            // Declared before the service and its watch, so it is destroyed after them: both spend
            // their whole life without the right. The right is back before the next turn.
            std::optional<WithoutRawRight> without;
            if (!right) {
                without.emplace();
                ASSERT_TRUE(without->ok()) << what;
                ASSERT_FALSE(linuxos::holdsRawSocketRight()) << what;
            }
            linuxos::LinuxIcmp icmp(sockets);
            auto watch = icmp.watchEchoes(kFarEnd, "vtt0", kRequest);
            EXPECT_TRUE(answered(watch.get())) << what;
            EXPECT_TRUE(answered(watch.get())) << what << ": the next look";

            // Kept to prove below that the device made anew under the same name has another index;
            // with the same index the old watch could work again and the test would show nothing.
            const int before = Netns::index("vtt0");
            peer.reset();
            EXPECT_FALSE(answered(watch.get())) << what << ": the device is gone";
            EXPECT_FALSE(answered(icmp.watchEchoes(kFarEnd, "vtt0", kRequest).get()))
                << what << ": a watch of a device that is not there";
            // Making a tun device takes CAP_NET_ADMIN, which WithoutRawRight leaves in place. The
            // new peer knows nothing of the old one: address, link state and answering rule must
            // all be set again.
            peer = std::make_unique<testkit::TunPeer>("vtt0", kFarEnd);
            ASSERT_TRUE(peer->ok());
            ASSERT_EQ(me->ip("addr add 10.8.0.2/24 dev vtt0"), 0);
            ASSERT_EQ(me->ip("link set vtt0 up"), 0);
            peer->answer([](int) { return true; });
            ASSERT_NE(Netns::index("vtt0"), before);
            // The kernel keeps a socket's binding as an interface index, not as a name, so the
            // return of the name does not revive it.
            EXPECT_FALSE(answered(watch.get()))
                << what << ": the old watch, bound to the old index";
            // The new watch is made before the assignment destroys the old one, so for a moment
            // both exist and the new one cannot depend on the old one's end.
            watch = icmp.watchEchoes(kFarEnd, "vtt0", kRequest);
            EXPECT_TRUE(answered(watch.get())) << what << ": through the device that came back";
            EXPECT_TRUE(answered(watch.get())) << what << ": and the look after";
        }
    }
}

// The program as a desktop user starts it: uid and gid 65534, no group, no capability in any set.
struct OrdinaryUser : Tunnel {
    void SetUp() override {
        Tunnel::SetUp();
        // A skip or failed assertion in Tunnel::SetUp returns from that function only, so it has
        // to be asked for here. dir then stays empty and TearDown removes nothing.
        if (IsSkipped() || HasFatalFailure()) return;
        // A copy any user may run, wherever the build folder lies.
        dir = std::filesystem::temp_directory_path() / ("vtprobe" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
        // A copy left by an earlier process with the same pid is replaced instead of making the
        // copy fail.
        std::filesystem::copy_file(VT_ECHO_PROBE, dir / "echo_probe",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
        Tunnel::TearDown();
    }
    // Gives the probe's exit status, or -1 when the command did not end by exiting, a value that
    // matches no expected outcome.
    int probe(const std::string& args) const {
        int status = me->exec(
            "setpriv --reuid 65534 --regid 65534 --clear-groups "
            "--bounding-set=-all --no-new-privs " +
            (dir / "echo_probe").string() + " " + args);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::path dir;
};

TEST_F(OrdinaryUser, EchoesGoThroughTheDatagramSocketWhereTheSystemAllowsAndAreRefusedElsewhere) {
    // These mirror the exit statuses of echo_probe. Its 3, for a capability still held, and 64,
    // for wrong arguments, are left out, so either fails the comparison.
    enum { kAnswered = 0, kUnanswered = 1, kNoSocket = 2 };
    // A fresh namespace's own value, kept by Debian 12: no group at all.
    ASSERT_EQ(me->exec("sysctl -qw 'net.ipv4.ping_group_range=1 0'"), 0);
    EXPECT_EQ(probe("127.0.0.1"), kNoSocket);
    // With a device the probe goes another way: status 2 comes from watchEchoes giving null, not
    // from echo reporting NoSocket.
    EXPECT_EQ(probe("10.8.0.1 vtt0"), kNoSocket);
    // What desktop systems ship, and setup installs.
    ASSERT_EQ(me->exec("sysctl -qw 'net.ipv4.ping_group_range=0 2147483647'"), 0);
    EXPECT_EQ(probe("127.0.0.1"), kAnswered);
    // The probe makes three watches in turn and gives 0 only if each had a reply.
    EXPECT_EQ(probe("10.8.0.1 vtt0"), kAnswered) << "bound to the tunnel without a capability";
    // The first watch waits its full second, then the probe leaves with 1 without trying the other
    // two.
    EXPECT_EQ(probe("10.8.0.2 vtt0"), kUnanswered) << "our own address never answers";
}

}  // namespace
}  // namespace vt::network

namespace vt::network {
namespace {

// Another user of the computer who holds every free identifier of ICMP datagram sockets (a few
// processes binding them) cannot silence echoes whose sockets the program already holds: the box
// would then seem silent, and a tunnel dead.
TEST(EchoSquatted, SocketsKeptFromTheFirstEchoStillEchoOnceEveryIdentifierIsTaken) {
    VT_NEED_NAMESPACES();
    testkit::Netns ns("squat");
    ASSERT_TRUE(ns.ok());
    ASSERT_EQ(ns.exec("sysctl -qw 'net.ipv4.ping_group_range=0 2147483647'"), 0);
    ASSERT_TRUE(ns.enter());
    // Datagram sockets only, since they are the ones for which the kernel hands out identifiers
    // that can run out.
    linuxos::LinuxIcmp program(linuxos::LinuxIcmp::Sockets::DatagramOnly);
    const platform::EchoRequest request{255, std::string(32, 'A'), 200};
    // This must come before the squatters: it is what makes the program open the sockets it keeps.
    ASSERT_EQ(program.echo(kLoopback, request).outcome, platform::EchoOutcome::Replied);

    // As the squatter does it: processes of its own, each holding as many as it may open.
    struct Squatters : std::vector<pid_t> {
        // Runs on every way out of the test, failed assertions included. All children are killed
        // before the first is waited for, and the waiting makes sure their sockets are closed when
        // the test ends.
        ~Squatters() {
            for (pid_t c : *this) ::kill(c, SIGKILL);
            for (pid_t c : *this) ::waitpid(c, nullptr, 0);
        }
    } squatters;
    std::size_t taken = 0;
    // Eight processes reach the 65000 asked for below only if each can hold 65000 / 8 = 8125
    // sockets on average, so the limit on open files matters here.
    for (int p = 0; p < 8; ++p) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child has its own copy of squatters and must leave by _exit: a return from the test
        // body would destroy that copy and kill the children made before it.
        if (child == 0) {
            ::close(ready[0]);
            std::uint32_t held = 0;
            std::uint32_t full = 0;
            for (;;) {
                const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
                if (fd < 0) break;  // this process may open no more
                sockaddr_in any{};
                any.sin_family = AF_INET;
                // The port is 0, which asks the kernel to choose any free identifier. The
                // descriptor is not stored; it stays open, with its identifier, until the process
                // dies.
                if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
                    full = 1;  // no identifier left on the computer
                    break;
                }
                ++held;
            }
            const std::uint32_t report[2] = {held, full};
            // The report is also the sign that this child has finished taking, so the children
            // work one after the other and never compete.
            if (::write(ready[1], report, sizeof report) != sizeof report) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        // Noted before the report is read, so that a failed read still gets the child killed.
        squatters.push_back(child);
        std::uint32_t report[2] = {0, 0};
        // Blocks until the child reports. The parent has closed its own writing end, so a child
        // that dies early gives an end of file and a failed assertion, not an endless wait.
        ASSERT_EQ(::read(ready[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
        ::close(ready[0]);
        taken += report[0];
        // Once a child has found no identifier left, more children would take nothing.
        if (report[1]) break;
    }
    std::cout << "identifiers taken by the squatter: " << taken << "\n";
    // An identifier has 16 bits, so there are at most 65535 besides 0; the bound leaves some for
    // sockets held by others.
    EXPECT_GE(taken, 65000u);
    {
        // The counter-check: a service with no socket from before must fail now, or the successes
        // below would prove nothing.
        linuxos::LinuxIcmp late(linuxos::LinuxIcmp::Sockets::DatagramOnly);
        EXPECT_NE(late.echo(kLoopback, request).outcome, platform::EchoOutcome::Replied)
            << "a socket opened now gets no identifier: the squat works";
    }
    EXPECT_EQ(program.echo(kLoopback, request).outcome, platform::EchoOutcome::Replied)
        << "the box check's socket";
    // No watch was made before the squat, so the first round already needs a socket kept since the
    // first echo. Each watch ends with its round and must give its socket back for the next.
    for (int round = 0; round < 3; ++round) {
        auto watch = program.watchEchoes(kLoopback, "", request);
        ASSERT_NE(watch, nullptr) << round;
        ASSERT_TRUE(watch->send()) << "a watch's socket, borrowed again, round " << round;
        bool answered = false;
        // At most 50 looks 10 ms apart, about half a second.
        for (int i = 0; i < 50 && !answered; ++i) {
            answered = !watch->replies().empty();
            if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(answered) << round;
    }
}

}  // namespace
}  // namespace vt::network
