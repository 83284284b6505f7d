// The rules of the Linux process backend that need no process of their own: whom programs are
// started as, which name a process answers to, and how a watcher's registration reads.
#include <gtest/gtest.h>

#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/SniTrayIcons.h"

using namespace vt::linuxp;

// Checks three functions of the Linux backend with tables of inputs and expected results.
// startIdentity turns the effective uid and the sudo and pkexec variables into the user to start
// programs as, or into nothing; processExeName picks the name a process is known by; splitItem
// parts a registration into owner and object path. The first table relies on the account database:
// uid 65534 must be nobody with home /nonexistent, and uid 3999999 must be unassigned.
TEST(StartIdentity, RootStartsForTheUserWhoAskedAndNeverForRoot) {
    struct Case {
        const char* what;
        unsigned euid;
        const char *sudoUid, *sudoGid, *pkexecUid;
        bool starts;
        bool asSelf;
        unsigned uid, gid;
    } cases[] = {
        {"not root: itself", 1000, "65534", "65534", nullptr, true, true, 0, 0},
        {"sudo", 0, "65534", "65534", nullptr, true, false, 65534, 65534},
        {"sudo with another group", 0, "65534", "4", nullptr, true, false, 65534, 4},
        {"sudo without a group: the account's", 0, "65534", nullptr, nullptr, true, false, 65534,
         65534},
        {"pkexec", 0, nullptr, nullptr, "65534", true, false, 65534, 65534},
        {"sudo by root, then pkexec by a user", 0, "0", "0", "65534", true, false, 65534, 65534},
        {"root by itself", 0, nullptr, nullptr, nullptr, false, false, 0, 0},
        {"sudo by root", 0, "0", "0", nullptr, false, false, 0, 0},
        {"not a number", 0, "65534; rm", nullptr, nullptr, false, false, 0, 0},
        {"negative", 0, "-1", nullptr, nullptr, false, false, 0, 0},
        {"the invalid uid", 0, "4294967295", nullptr, nullptr, false, false, 0, 0},
        {"empty", 0, "", nullptr, "", false, false, 0, 0},
        {"no such account", 0, "3999999", nullptr, nullptr, false, false, 0, 0},
        {"a group that is not a number: the account's", 0, "65534", "x", nullptr, true, false,
         65534, 65534},
    };
    for (auto& c : cases) {
        auto id = startIdentity(c.euid, c.sudoUid, c.sudoGid, c.pkexecUid);
        ASSERT_EQ(id.has_value(), c.starts) << c.what;
        if (!id) continue;
        EXPECT_EQ(id->asSelf, c.asSelf) << c.what;
        // A program that is not root keeps its own identity, so that row has no uid, gid or
        // account to compare.
        if (c.asSelf) continue;
        EXPECT_EQ(id->uid, c.uid) << c.what;
        EXPECT_EQ(id->gid, c.gid) << c.what;
        EXPECT_EQ(id->user, "nobody") << c.what;
        EXPECT_EQ(id->home, "/nonexistent") << c.what;
        EXPECT_FALSE(id->groups.empty()) << c.what;
        // Root's supplementary groups would keep their file rights after the uid has changed, so
        // gid 0 must not be among the groups.
        for (unsigned g : id->groups) EXPECT_NE(g, 0u) << c.what << ": no root group";
    }
}

TEST(ProcessExeName, TheExecutablesFileNameElseTheCommandName) {
    struct Case {
        const char *exe, *comm, *name;
    } cases[] = {{"/usr/bin/qbittorrent", "qbittorrent", "qbittorrent"},
                 {"/usr/bin/qbittorrent (deleted)", "", "qbittorrent"},
                 {"/opt/My App/my.app.bin", "", "my.app.bin"},
                 {"", "kworker/0:1", "kworker/0:1"},
                 {"", "", ""}};
    // Linux appends " (deleted)" to the exe link once the file is removed or replaced; without
    // stripping it, a program upgraded while running would no longer match its slot.
    for (auto& c : cases) EXPECT_EQ(processExeName(c.exe, c.comm), c.name) << c.exe;
}

TEST(SplitItem, ServiceAndPathOfAWatchersRegistration) {
    struct Case {
        const char *item, *owner, *id;
    } cases[] = {
        {":1.42/org/ayatana/NotificationItem/nm", ":1.42", "/org/ayatana/NotificationItem/nm"},
        {"org.kde.StatusNotifierItem-812-1/StatusNotifierItem", "org.kde.StatusNotifierItem-812-1",
         "/StatusNotifierItem"},
        {"org.kde.StatusNotifierItem-812-2", "org.kde.StatusNotifierItem-812-2",
         "/StatusNotifierItem"}};
    for (auto& c : cases) {
        auto e = splitItem(c.item);
        EXPECT_EQ(e.owner, c.owner) << c.item;
        EXPECT_EQ(e.id, c.id) << c.item;
        // The registration text carries no pid, so it stays 0 here. The owner ends at the first
        // slash, and an item without one gets the path /StatusNotifierItem.
        EXPECT_EQ(e.pid, 0u) << c.item;
    }
}
