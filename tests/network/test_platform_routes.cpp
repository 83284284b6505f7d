// The default-route switches and the address window on the real system: routes inside a
// namespace the test makes, the window with a stand-in terminal emulator the test writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "network/ExclusiveRoute.h"
#include "platform/linux/LinuxAddressTables.h"
#include "platform/linux/LinuxRouteSwitch.h"
#include "tests/flow/SimWorld.h"
#include "tests/network/Netns.h"

namespace vt::network {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testkit::Netns;

constexpr const char* kBox = "10.91.0.254";
// This and the next text must match the output of "ip route show default" word for word, apart
// from the trailing blanks that defaults() removes.
constexpr const char* kBoxRoute = "default via 10.91.0.254 dev va metric 100";
constexpr const char* kTunnelRoute = "default dev vb scope link metric 50";

// Stops at the first process that stays, so the pids after it are not waited for. An empty list
// counts as success, which is why tests that expect launches also check the routes themselves.
bool allVanish(const std::vector<int>& pids) {
    for (int pid : pids)
        if (!testkit::vanishes(pid)) return false;
    return true;
}

// Builds a veth pair inside a namespace of its own, with two default routes that differ in device
// and metric. The tests change routes through LinuxRouteSwitch and read the result back with the
// ip command, so what is compared is the kernel's table and not the switch's own idea of it.
struct Routes : ::testing::Test {
    void SetUp() override {
        VT_NEED_NAMESPACES();
        ns = std::make_unique<Netns>("routes");
        ASSERT_TRUE(ns->ok());
        ASSERT_EQ(ns->ip("link add va type veth peer name vb"), 0);
        ASSERT_EQ(ns->ip("addr add 10.91.0.1/24 dev va"), 0);
        ASSERT_EQ(ns->ip("link set va up"), 0);
        ASSERT_EQ(ns->ip("link set vb up"), 0);
        // The box's route as NetworkManager sets it, and the tunnel's in front of it.
        ASSERT_EQ(ns->ip("route add default via 10.91.0.254 dev va metric 100"), 0);
        // The lower metric wins in the kernel, so with 50 against 100 traffic takes the tunnel
        // while both routes exist.
        ASSERT_EQ(ns->ip("route add default dev vb metric 50"), 0);
        // No machine answers at this address, so its neighbour row is written by hand. A permanent
        // row neither expires nor waits for ARP.
        ASSERT_EQ(ns->ip("neigh add 10.91.0.254 lladdr 00:1a:2b:3c:4d:5e dev va nud permanent"), 0);
        // From here on the test itself works inside the namespace. The index of va is looked up
        // afterwards because interface indexes belong to a namespace.
        ASSERT_TRUE(ns->enter());
        va = Netns::index("va");
    }
    // Gives the default routes one per line. The ip command can end a line with a blank, which
    // would spoil the comparison with the constants above, so trailing blanks are cut.
    std::vector<std::string> defaults() const {
        std::istringstream in(ns->ipOutput("-4 route show default"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    std::unique_ptr<Netns> ns;
    // Made anew for each test, so launched() starts empty and no metric is carried over from
    // another test.
    linuxp::LinuxRouteSwitch routes;
    int va = 0;
};

TEST_F(Routes, DeletedTwiceAndPutBackTwiceTheRouteKeepsItsMetricBehindTheTunnel) {
    linuxp::LinuxAddressTables tables;
    // The simulated program is given the real route switch and the real tables by address. The
    // tables are declared before the world, so they outlive it.
    testkit::SimWorld w;
    w.platform->routes = &routes;
    w.platform->tables = &tables;
    auto& core = w.prog().core;
    core.settings.sPasserelleIP = kBox;

    // The second round deletes a route that is already gone. It must leave the tunnel's route
    // alone, although that is then the only default route left.
    for (int round = 0; round < 2; ++round) {
        DelAddRoute(core, kRouteDelete);
        EXPECT_TRUE(core.state.bRouteSupprimee);
        ASSERT_TRUE(allVanish(routes.launched())) << "a route command was left unreaped";
        EXPECT_THAT(defaults(), UnorderedElementsAre(kTunnelRoute)) << round;
    }
    // The second round adds a route that is already back, and the list must still hold just one
    // route through the box.
    for (int round = 0; round < 2; ++round) {
        DelAddRoute(core, kRouteAddBack);
        EXPECT_FALSE(core.state.bRouteSupprimee);
        ASSERT_TRUE(allVanish(routes.launched())) << "a route command was left unreaped";
        EXPECT_THAT(defaults(), UnorderedElementsAre(kTunnelRoute, kBoxRoute)) << round;
    }
    // launched() keeps adding up over the four calls, so the eight entries come to two commands
    // per call on average.
    EXPECT_EQ(routes.launched().size(), 8u);
    EXPECT_THAT(ns->ipOutput("route get 10.200.0.1"), HasSubstr("dev vb"));
}

// The metric is part of what makes a route distinct to the kernel, which would accept a second
// default route with metric 100 beside the one with 600. The test uses 600 so that such a doubled
// route would show up in the list.
TEST_F(Routes, PuttingBackARouteThatIsStillThereAddsNoSecondOne) {
    ASSERT_EQ(ns->ip("route del default via 10.91.0.254"), 0);
    ASSERT_EQ(ns->ip("route add default via 10.91.0.254 dev va metric 600"), 0);
    const char* box600 = "default via 10.91.0.254 dev va metric 600";
    // Adding succeeds even though nothing needs to change: the route with metric 600 stays as it
    // was.
    ASSERT_TRUE(routes.addDefaultRoute(kBox, va));
    ASSERT_TRUE(allVanish(routes.launched()));
    EXPECT_THAT(defaults(), UnorderedElementsAre(kTunnelRoute, box600));
    // Gone by someone else's hand: it comes back with NetworkManager's metric.
    ASSERT_EQ(ns->ip("route del default via 10.91.0.254"), 0);
    // This switch has deleted nothing itself, so it has no earlier metric to restore and the route
    // comes back with 100.
    ASSERT_TRUE(routes.addDefaultRoute(kBox, va));
    ASSERT_TRUE(allVanish(routes.launched()));
    EXPECT_THAT(defaults(), UnorderedElementsAre(kTunnelRoute, kBoxRoute));
}

// Unlike the test above, the deletion goes through the same switch object that later adds the
// route, and so the metric 600 returns in place of 100.
TEST_F(Routes, TheDeletedRoutesOwnMetricIsTheOneRestored) {
    ASSERT_EQ(ns->ip("route del default via 10.91.0.254"), 0);
    ASSERT_EQ(ns->ip("route add default via 10.91.0.254 dev va metric 600"), 0);
    ASSERT_TRUE(routes.deleteDefaultRoute(kBox));
    // The deletion has to be finished before the route is added, or the two commands could reach
    // the kernel in either order.
    ASSERT_TRUE(allVanish(routes.launched()));
    ASSERT_TRUE(routes.addDefaultRoute(kBox, va));
    ASSERT_TRUE(allVanish(routes.launched()));
    EXPECT_THAT(defaults(),
                UnorderedElementsAre(kTunnelRoute, "default via 10.91.0.254 dev va metric 600"));
}

TEST_F(Routes, BadGatewayTextsAndUnknownInterfacesLaunchNothing) {
    // Two of these texts begin with a well-formed address, so checking only the start of the text
    // would let them through.
    for (const char* bad :
         {"1.2.3.4; rm -rf /", "999.1.1.1", "", "10.91.0.254 dev lo", "$(ip route flush all)"}) {
        auto del = routes.deleteDefaultRoute(bad);
        EXPECT_FALSE(del) << bad;
        EXPECT_EQ(del.errorNumber, EINVAL) << bad;
        EXPECT_FALSE(routes.addDefaultRoute(bad, va)) << bad;
    }
    // The gateway is good here and only the interface index is unknown in this namespace, which
    // gives ENODEV and sets this failure apart from the EINVAL above.
    auto add = routes.addDefaultRoute(kBox, 99999);
    EXPECT_FALSE(add);
    EXPECT_EQ(add.errorNumber, ENODEV);
    // Refusal has to come before a process is started, not from a command that ran and failed.
    EXPECT_TRUE(routes.launched().empty());
    EXPECT_THAT(defaults(), UnorderedElementsAre(kTunnelRoute, kBoxRoute));
}

TEST_F(Routes, AProgramHoldingOnlyTheRouteRightPassesItToTheCommand) {
    // As the program runs from a file granted cap_net_admin: an ordinary user with that right.
    pid_t pid = ::fork();
    // The child leaves through _exit, so it runs neither the test framework's exit work nor the
    // fixture's cleanup, which belong to the parent. Its exit codes 10 to 14 tell the parent which
    // step failed.
    if (pid == 0) {
        // Without this flag, the change from root to an ordinary user id would clear the permitted
        // capabilities, and capset below could not raise the right again.
        if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) ::_exit(10);
        // The group goes first, because after setuid the process no longer has the right to change
        // its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(11);
        // Process id 0 means the caller itself. Version 3 of the interface takes the capability
        // sets as two 32-bit words, hence the array.
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct d[_LINUX_CAPABILITY_U32S_3]{};
        // Changing the user id clears the effective set even with the keep flag, so it is set
        // again here. CAP_NET_ADMIN is number 12, bit 12 of the first word. The inheritable set
        // stays empty, so an ordinary command would lose the right at exec unless the route switch
        // passes it on.
        d[0].effective = d[0].permitted = 1u << CAP_NET_ADMIN;
        if (::syscall(SYS_capset, &h, d) != 0) ::_exit(12);
        // A switch made after the fork holds only processes that this child started, and only
        // those can be waited for here.
        linuxp::LinuxRouteSwitch own;
        if (!own.deleteDefaultRoute(kBox)) ::_exit(13);
        ::_exit(allVanish(own.launched()) ? 0 : 14);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code means something only after a normal exit; a child killed by a signal fails
    // here first.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The fork shares the parent's network namespace, so the child's deletion is visible from
    // here.
    EXPECT_THAT(defaults(), UnorderedElementsAre(kTunnelRoute));
}

// A stand-in terminal emulator that writes down who ran it and with what.
struct IpConfigWindow : ::testing::Test {
    void SetUp() override {
        // One folder per process, so test programs running at the same time do not overwrite each
        // other's script or records.
        folder =
            std::filesystem::temp_directory_path() / ("vt-terminal-" + std::to_string(::getpid()));
        // Everyone gets write access below, as the script may run under user 65534 and creates its
        // records in this folder.
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
        terminal = (folder / "x-terminal-emulator").string();
        // Each argument goes on a line of its own, and the rename at the end means the record
        // appears under its final name only when it is whole. The user id goes to a second file
        // beside it.
        std::ofstream(terminal) << "#!/bin/sh\n"
                                   "id -u > \"$VT_RECORD.uid\"\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                   "\"$VT_RECORD.tmp\" && mv \"$VT_RECORD.tmp\" \"$VT_RECORD\"\n";
        ::chmod(terminal.c_str(), 0755);
        const char* p = std::getenv("PATH");
        savedPath = p ? p : "";
        ::setenv("PATH", (folder.string() + ":/usr/bin:/bin").c_str(), 1);
        ::unsetenv("SUDO_UID");
        ::unsetenv("PKEXEC_UID");
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("SUDO_UID");
        ::unsetenv("VT_RECORD");
        std::filesystem::remove_all(folder);
    }
    // Launches the window and returns the terminal's arguments (after its own name) and its user
    // id.
    std::pair<std::vector<std::string>, std::string> launch(const std::string& record) {
        const std::string path = (folder / record).string();
        ::setenv("VT_RECORD", path.c_str(), 1);
        auto r = routes.showIpConfig();
        EXPECT_TRUE(r) << r.description;
        if (!r) return {};
        // Waiting for the terminal to be gone comes before reading, since its record is written
        // while it runs.
        EXPECT_TRUE(testkit::vanishes(routes.launched().back()));
        std::ifstream in(path);
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        std::string uid;
        std::ifstream(path + ".uid") >> uid;
        return {args, uid};
    }
    std::filesystem::path folder;
    std::string terminal, savedPath;
    linuxp::LinuxRouteSwitch routes;
};

TEST_F(IpConfigWindow, TheTerminalFromPathRunsTheListingAsTheDesktopUser) {
    auto expected = linuxp::ipConfigTerminalArgs(terminal);
    ASSERT_EQ(expected.front(), terminal);
    // The shell's "$@" does not contain the script's own name, so that entry is taken off the
    // expected arguments.
    expected.erase(expected.begin());
    auto [args, uid] = launch("first");
    EXPECT_EQ(args, expected);
    EXPECT_EQ(uid, std::to_string(::geteuid()));
    // Only root may start a process as another user, so an ordinary run ends here with the first
    // launch already checked.
    if (::geteuid() != 0) GTEST_SKIP() << "starting it for the user behind sudo needs root";
    ::setenv("SUDO_UID", "65534", 1);
    auto [asUser, userId] = launch("second");
    EXPECT_EQ(asUser, expected);
    EXPECT_EQ(userId, "65534") << "never as root for the user behind sudo";
}

TEST_F(IpConfigWindow, WithoutATerminalEmulatorNothingIsLaunched) {
    ::setenv("PATH", (folder / "none").c_str(), 1);
    // The only folder on PATH does not exist, so no terminal can be found, and the failure must be
    // reported without a process having been started.
    auto r = routes.showIpConfig();
    EXPECT_FALSE(r);
    EXPECT_EQ(r.errorNumber, ENOENT);
    EXPECT_TRUE(routes.launched().empty());
}

}  // namespace
}  // namespace vt::network
