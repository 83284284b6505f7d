// The administrator test of the Linux platform: the rule, and NetworkManager's answer asked
// from a stand-in on a private bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>

#include "platform/linux/LinuxSystem.h"
#include "tests/flow/SimWorld.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the children
// inherit the environment of the test.
extern char** environ;

using namespace vt::linuxos;
using Clock = std::chrono::steady_clock;

TEST(AdministratorRule, RootOrNetworkControlWithoutAskingAndAnEchoSocket) {
    // Root passes whatever the other two say. Anyone else needs exactly yes and an echo socket:
    // auth would mean asking for a password, and YES, an empty text or no answer at all count as a
    // refusal.
    struct Case {
        bool root;
        std::optional<std::string> networkControl;
        bool echoSocket;
        bool admin;
    } cases[] = {
        {true, std::nullopt, false, true}, {false, "yes", true, true},
        {false, "yes", false, false},      {false, "auth", true, false},
        {false, "no", true, false},        {false, std::nullopt, true, false},
        {false, "YES", true, false},       {false, "", true, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(administratorRule(c.root, c.networkControl, c.echoSocket), c.admin)
            << c.root << " " << c.networkControl.value_or("(none)") << " " << c.echoSocket;
}

namespace {

QCoreApplication& qtApp() {
    // QCoreApplication keeps referring to argc and argv as long as it lives, so they are static.
    // The application is created on the first call and shared by later ones, since a process may
    // have only one.
    static int argc = 1;
    static char name[] = "unit_linux_admin";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// A child whose first line of output the test waits for; killed when the test is done with it.
struct Child {
    // -1 means that no child is running. The destructor must not pass it to kill, where -1
    // addresses every process the user may signal.
    pid_t pid = -1;
    std::string firstLine;
    explicit Child(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // The pointers lead into the strings of args, which outlive the spawn call. The list must
        // end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up its own write end. Otherwise the read below would wait forever on a
        // child that ended without printing a line.
        close(fds[1]);
        // Reading byte by byte stops right at the newline, which is not stored. The constructor
        // blocks until the child prints a line or ends; in the second case firstLine holds what
        // came before, possibly nothing.
        char c;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') firstLine += c;
        close(fds[0]);
    }
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        // Waiting after the kill removes the process entry and ensures that the child is gone
        // before the destructor returns.
        waitpid(pid, nullptr, 0);
    }
};

struct PrivateBus {
    // Members are destroyed in reverse order, so the daemon is stopped before the folder that
    // holds its socket goes away. That is why dir comes first.
    vt::testkit::TempFolder dir;
    std::unique_ptr<Child> daemon;
    std::string address;
    PrivateBus() {
        // Without the daemon the address stays empty, which the tests take as the sign to skip.
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
        daemon = std::make_unique<Child>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
            "--address=unix:path=" + dir.file("bus"), "--print-address=1"});
        // The daemon prints its address on standard output, so waiting for that line also waits
        // until the bus can be reached.
        address = daemon->firstLine;
    }
};

constexpr int kTestTimeoutMs = 300;

}  // namespace

TEST(NetworkControlPermission, NetworkManagersAnswerOrNothingWithinTheTimeOut) {
    qtApp();
    PrivateBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "needs /usr/bin/dbus-daemon for a private bus";
    // An address of the right form with no socket behind it. It tests a failed connection, unlike
    // the case before it, where the bus works but nobody owns the name.
    vt::testkit::TempFolder nowhere;
    struct Case {
        const char* standIn;  // nullptr: no NetworkManager on the bus
        std::optional<std::string> answer;
        std::string address;
    } cases[] = {
        {"yes", "yes", bus.address},
        {"auth", "auth", bus.address},
        {"no", "no", bus.address},
        {"unlisted", std::nullopt, bus.address},
        {"mute", std::nullopt, bus.address},
        {nullptr, std::nullopt, bus.address},
        {nullptr, std::nullopt, "unix:path=" + nowhere.file("no-bus")},
    };
    for (auto& c : cases) {
        const std::string what = c.standIn                  ? c.standIn
                                 : c.address == bus.address ? "absent"
                                                            : "no bus";
        std::unique_ptr<Child> nm;
        if (c.standIn) {
            nm = std::make_unique<Child>(
                std::vector<std::string>{VT_NM_STAND_IN, bus.address, c.standIn});
            // Asking before the name is held would look the same as having no NetworkManager, and
            // the cases that expect no answer would pass for the wrong reason.
            ASSERT_EQ(nm->firstLine, "ready") << what;
        }
        const auto t0 = Clock::now();
        EXPECT_EQ(networkControlPermission(c.address, kTestTimeoutMs), c.answer) << what;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_LT(ms, 3 * kTestTimeoutMs) << what << ": no hang";
        std::cout << "[ figure ] " << what << ": answered in " << ms << " ms\n";
    }
}

TEST(LinuxSystem, AsAnOrdinaryUserNetworkManagersAnswerDecides) {
    if (geteuid() == 0) GTEST_SKIP() << "root is the administrator whatever NetworkManager says";
    // By the rule above, yes without an echo socket does not make an administrator, so the first
    // case of the loop could not hold here.
    if (!echoSocketOpens()) GTEST_SKIP() << "no ICMP datagram socket for this user here";
    qtApp();
    PrivateBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "needs /usr/bin/dbus-daemon for a private bus";
    // With nobody to answer, the result is empty and not false: not knowing is kept apart from a
    // refusal.
    EXPECT_EQ(LinuxSystem(bus.address, kTestTimeoutMs).isAdministrator(), std::nullopt) << "absent";
    for (auto [answer, admin] : {std::pair{"yes", true}, {"auth", false}, {"no", false}}) {
        Child nm({VT_NM_STAND_IN, bus.address, answer});
        ASSERT_EQ(nm.firstLine, "ready");
        EXPECT_EQ(LinuxSystem(bus.address, kTestTimeoutMs).isAdministrator(), admin) << answer;
    }
}
