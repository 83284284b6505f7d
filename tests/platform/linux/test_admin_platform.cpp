// The administrator test's echo socket for an ordinary user without any capability, in network
// namespaces whose ping_group_range the test sets.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/LinuxSystem.h"
#include "tests/network/Netns.h"

using namespace vt;

namespace {

constexpr uid_t kNobody = 65534;

// In a child that has entered the namespace and become nobody with no capability left:
// 0 administrator, 1 refused, 2 an unclear answer, 3 the child could not be made.
int asNobodyIn(const testkit::Netns& ns) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(3);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || setuid(0) == 0) _exit(3);
        // No bus is reachable from here: only a refusal that needs none can come out clear.
        const auto admin =
            linuxos::LinuxSystem("unix:path=/nonexistent/bus", 200).isAdministrator();
        _exit(!admin ? 2 : *admin ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 3;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(AdministratorPlatform, AnOrdinaryUserIsRefusedWithoutTheEchoSocketAndAsksOnWithIt) {
    if (auto why = testkit::whyNoNamespaces(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* range;
        int expected;
    } cases[] = {
        {"1 0", 1},           // the kernel's default: nobody may open it, refused at once
        {"0 100", 1},         // a range without nobody's group
        {"0 2147483647", 2},  // the socket opens; NetworkManager's word is then missing
        {"65534 65534", 2},
    };
    int n = 0;
    for (auto& c : cases) {
        testkit::Netns ns("adm" + std::to_string(n++));
        ASSERT_TRUE(ns.ok());
        ASSERT_EQ(ns.exec(std::string("sysctl -q -w net.ipv4.ping_group_range='") + c.range + "'"),
                  0);
        EXPECT_EQ(asNobodyIn(ns), c.expected) << c.range;
    }
}
