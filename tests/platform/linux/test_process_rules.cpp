// The rules of the Linux process backend that need no process of their own: whom programs are
// started as, whose processes are listed, which names a process answers to, and how a watcher's
// registration reads.
#include <gtest/gtest.h>

#include <set>

#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/SniTrayIcons.h"

using namespace vt::linuxos;

// Only root needs another identity; any other euid gives asSelf, even with SUDO_UID set. For root,
// a sudo uid of 0 is passed over and pkexec's is used if it names a user. An unusable uid leaves
// no identity, but an unusable group such as "x" only falls back to the account's own. The
// expected name and home are read from the host's accounts, so 65534 must be nobody there and
// 3999999 must not exist.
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
        // ASSERT ends the test on a mismatch, so below this line a missing identity is an expected
        // refusal and can be skipped.
        ASSERT_EQ(id.has_value(), c.starts) << c.what;
        if (!id) continue;
        EXPECT_EQ(id->asSelf, c.asSelf) << c.what;
        // With asSelf the uid and gid in the table are placeholders and are not compared.
        if (c.asSelf) continue;
        EXPECT_EQ(id->uid, c.uid) << c.what;
        EXPECT_EQ(id->gid, c.gid) << c.what;
        EXPECT_EQ(id->user, "nobody") << c.what;
        EXPECT_EQ(id->home, "/nonexistent") << c.what;
        // Without this check an empty group list would pass the loop below unnoticed.
        EXPECT_FALSE(id->groups.empty()) << c.what;
        for (unsigned g : id->groups) EXPECT_NE(g, 0u) << c.what << ": no root group";
    }
}

// The " (deleted)" that Linux appends to the link of a removed executable is cut off. The command
// name counts only when the path is empty, and is taken whole: "kworker/0:1" keeps its slash,
// though a path would be cut there.
TEST(ProcessExeName, TheExecutablesFileNameElseTheCommandName) {
    struct Case {
        const char *exe, *comm, *name;
    } cases[] = {{"/usr/bin/qbittorrent", "qbittorrent", "qbittorrent"},
                 {"/usr/bin/qbittorrent (deleted)", "", "qbittorrent"},
                 {"/opt/My App/my.app.bin", "", "my.app.bin"},
                 {"", "kworker/0:1", "kworker/0:1"},
                 {"", "", ""}};
    for (auto& c : cases) EXPECT_EQ(processExeName(c.exe, c.comm), c.name) << c.exe;
}

// The flags are the ninth field of the stat line, and the name before them may itself contain
// brackets and spaces. Fields must be counted from the last closing bracket: in the third case the
// first bracket would lead to 2129984, the last one leads to 4194560. A line without a closing
// bracket, or an empty one, is no kernel thread.
TEST(KernelThread, OnlyTheKernelsFlagMakesOne) {
    struct Case {
        const char* stat;
        bool kernel;
    } cases[] = {
        {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 7 0 0 20 0 1 0 37", true},
        {"1980 (cat) R 1976 1976 12154 0 -1 4194304 123 0 0 0 0 0 0 0 20 0 1 0", false},
        // A name of its own choosing that spells a kernel thread's fields.
        {"2 (x) S 0 0 0 0 -1 2129984 0) S 1 1 1 0 -1 4194560 0 0 0 0", false},
        {"2 (kthreadd S 0 0 0 0 -1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isKernelThreadStat(c.stat), c.kernel) << c.stat;
}

// The first slash divides the text and stays with the path. Without a slash the path defaults to
// "/StatusNotifierItem". The pid stays 0 even where the service name contains a number such as
// 812.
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
        EXPECT_EQ(e.pid, 0u) << c.item;
    }
}

// The same variables as for startIdentity, but there is always an answer: where that gives no
// identity, as for root by itself or uid 3999999, this gives 0. For an ordinary user the variables
// are ignored and the euid is the owner.
TEST(ProcessOwner, TheProgramsOwnUserOrAsRootTheDesktopUser) {
    struct Case {
        const char* what;
        unsigned euid;
        const char *sudoUid, *pkexecUid;
        unsigned owner;
    } cases[] = {
        {"an ordinary user", 1000, nullptr, nullptr, 1000},
        {"an ordinary user with a stray SUDO_UID", 1000, "65534", nullptr, 1000},
        {"root under sudo", 0, "65534", nullptr, 65534},
        {"root under pkexec", 0, nullptr, "65534", 65534},
        {"root by itself", 0, nullptr, nullptr, 0},
        {"root with a SUDO_UID that names nobody's account", 0, "3999999", nullptr, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(processOwner(c.euid, c.sudoUid, nullptr, c.pkexecUid), c.owner) << c.what;
}

// A process that runs from the image's mount point, or whose interpreter runs a script there, gets
// the image's file name, so AppRun is not reported. Having image and mount set is not enough:
// firefox, outside the mount, gives an empty name.
TEST(ScriptNameOf, TheScriptOfAKnownInterpreterOrTheAppImageAProcessRunsFrom) {
    // Stands in for the disk, with exact matches only. notes.txt and client.py are listed so that
    // gedit and shotwell fail for not being interpreters, not for a missing file. app.jar is
    // listed too, yet after -cp it is a class path and not the program.
    const std::set<std::string> files = {
        "/home/u/bin/deluge-client.py",  "client.py",        "/home/u/launch.sh", "/opt/x/app.jar",
        "/tmp/.mount_DelugeAb12/AppRun", "/home/u/notes.txt"};
    auto isFile = [&](const std::string& p) { return files.count(p) > 0; };
    const std::string image = "/home/u/Apps/Deluge-2.1.AppImage", mount = "/tmp/.mount_DelugeAb12";
    // Cases without an image leave the last two members of ProcessFacts empty.
    struct Case {
        const char* what;
        ProcessFacts facts;
        const char* script;
    } cases[] = {
        {"python3 and a script",
         {"/usr/bin/python3.11", {"python3", "/home/u/bin/deluge-client.py"}},
         "deluge-client.py"},
        {"options before the script",
         {"/usr/bin/python3.11",
          {"/usr/bin/python3", "-u", "-X", "dev", "/home/u/bin/deluge-client.py"}},
         "deluge-client.py"},
        {"a relative script", {"/usr/bin/python3.11", {"python3", "client.py"}}, "client.py"},
        {"python -m: a module is no file",
         {"/usr/bin/python3.11", {"python3", "-m", "http.server"}},
         ""},
        {"sh and a launcher", {"/usr/bin/dash", {"sh", "/home/u/launch.sh"}}, "launch.sh"},
        {"bash -c: a command is no file", {"/usr/bin/bash", {"bash", "-c", "sleep 9"}}, ""},
        {"perl", {"/usr/bin/perl", {"perl", "-w", "/home/u/launch.sh"}}, "launch.sh"},
        {"node", {"/usr/bin/node", {"node", "client.py"}}, "client.py"},
        {"zsh", {"/usr/bin/zsh", {"zsh", "client.py"}}, "client.py"},
        {"java -jar",
         {"/usr/lib/jvm/java-17/bin/java", {"java", "-Xmx1g", "-jar", "/opt/x/app.jar"}},
         "app.jar"},
        {"java and a class",
         {"/usr/lib/jvm/java-17/bin/java", {"java", "-cp", "/opt/x/app.jar", "Main"}},
         ""},
        {"not an interpreter", {"/usr/bin/gedit", {"gedit", "/home/u/notes.txt"}}, ""},
        {"a name that only begins like one", {"/usr/bin/shotwell", {"shotwell", "client.py"}}, ""},
        {"the image's own program",
         {mount + "/usr/bin/deluge", {"deluge"}, image, mount},
         "Deluge-2.1.AppImage"},
        {"the image's launcher run by the system's shell",
         {"/usr/bin/bash", {"bash", mount + "/AppRun"}, image, mount},
         "Deluge-2.1.AppImage"},
        {"a program started from the image, outside it",
         {"/usr/bin/firefox", {"firefox"}, image, mount},
         ""},
        {"a mount point that is not absolute", {"/usr/bin/deluge", {"deluge"}, image, "usr"}, ""},
    };
    for (auto& c : cases) EXPECT_EQ(scriptNameOf(c.facts, isFile), c.script) << c.what;
}
