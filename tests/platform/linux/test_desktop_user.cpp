// The desktop user's entry files on the real system: where they go, that they are written whole,
// and, when the program runs as root, that they are written by that user and nobody else.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/LinuxDesktopUser.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
namespace fs = std::filesystem;

namespace {

// Used below as both the user id and the group id of the unprivileged account.
constexpr unsigned kNobody = 65534;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the entry tests a default-built identity, so they need no root; the root test further down
// fills in its own and has to clear asSelf.
linuxos::LinuxDesktopUser::IdentitySource self() {
    return [] { return std::optional<linuxos::StartIdentity>(linuxos::StartIdentity{}); };
}

}  // namespace

// A relative XDG value counts as unset: "cfg" with home "/home/moi/" falls back to
// "/home/moi/.config/autostart", with the trailing slash not doubled. When the home is empty or
// relative too, the answer is an empty string.
TEST(DesktopUserFolder, IsTheXdgConfigFolderWhenAbsoluteElseTheHomes) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {{"/home/moi/.cfg", "/home/moi", "/home/moi/.cfg/autostart"},
                 {"", "/home/moi", "/home/moi/.config/autostart"},
                 {"cfg", "/home/moi/", "/home/moi/.config/autostart"},
                 {nullptr, "/home/moi", "/home/moi/.config/autostart"},
                 {nullptr, "/", "/.config/autostart"},
                 {nullptr, "", ""},
                 {nullptr, "relative", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(linuxos::autostartFolderOf(c.xdg, c.home), c.folder)
            << (c.xdg ? c.xdg : "(root's)") << " " << c.home;
}

TEST(DesktopUserEntries, AsItsOwnUserTheFoldersAreMadeAndAnEntryIsReplacedWhole) {
    testkit::TempFolder tmp;
    linuxos::LinuxDesktopUser user(self());
    const std::string path = tmp.file("cfg/autostart/VPN Tessavon.desktop");
    EXPECT_FALSE(user.entryExists(path));
    // The first text is longer on purpose: a rewrite in place without truncation would leave its
    // tail after "second\n", and the comparison below would fail.
    ASSERT_TRUE(user.writeEntry(path, "premier, et bien plus long que le second\n"));
    ASSERT_TRUE(user.writeEntry(path, "second\n"));
    EXPECT_TRUE(user.entryExists(path));
    EXPECT_EQ(readFile(path), "second\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.file("cfg/autostart")), {}), 1)
        << "no temporary file left beside it";
    EXPECT_TRUE(user.removeEntry(path));
    EXPECT_FALSE(user.entryExists(path));
    // Removing an entry that is already gone reports false, so the result tells whether something
    // was removed.
    EXPECT_FALSE(user.removeEntry(path));
}

TEST(DesktopUserEntries, AsRootWithoutAUserWhoAskedNoFolderIsTold) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    ::unsetenv("SUDO_UID");
    ::unsetenv("PKEXEC_UID");
    // Built without an identity source, unlike in the other tests, so the two variables cleared
    // above must be absent first. They stay cleared for the rest of the process.
    linuxos::LinuxDesktopUser user;
    EXPECT_EQ(user.autostartFolder(), "");
    testkit::TempFolder tmp;
    EXPECT_FALSE(user.writeEntry(tmp.file("x.desktop"), "x"));
    EXPECT_FALSE(fs::exists(tmp.file("x.desktop")));
}

TEST(DesktopUserEntries, AsRootTheEntryIsTheUsersAndAPlantedLinkReachesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
    testkit::TempFolder tmp;
    const std::string home = tmp.file("home");
    fs::create_directories(home);
    // Nobody must own the home, since the entry's missing parent folders are to be created there
    // under that account.
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    // Something of root's that the user would like root to overwrite.
    const std::string secret = tmp.file("secret");
    { std::ofstream(secret) << "root only\n"; }
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);

    linuxos::StartIdentity nobody;
    nobody.asSelf = false;
    nobody.uid = kNobody;
    nobody.gid = kNobody;
    nobody.groups = {kNobody};
    nobody.user = "nobody";
    nobody.home = home;
    // The lambda holds its own copy of the identity, so later changes to the local would not reach
    // it.
    linuxos::LinuxDesktopUser user([nobody] { return std::optional(nobody); });
    ASSERT_EQ(user.autostartFolder(), home + "/.config/autostart");

    const std::string path = home + "/.config/autostart/VPN Tessavon.desktop";
    ASSERT_TRUE(user.writeEntry(path, "entrée\n"));
    struct stat st {};
    // The folders made on the way are checked as well as the entry; lstat looks at each name
    // itself and does not follow a link.
    for (const std::string& p : {home + "/.config", home + "/.config/autostart", path}) {
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_uid, kNobody) << p;
    }

    // The name has to be free first, because create_symlink fails on an existing path.
    ASSERT_TRUE(fs::remove(path));
    fs::create_symlink(secret, path);
    // lchown changes the link's owner; plain chown would follow it and hand the secret file to
    // nobody, spoiling the check.
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
    EXPECT_TRUE(user.writeEntry(path, "entrée\n"));
    EXPECT_EQ(readFile(secret), "root only\n");
    EXPECT_FALSE(fs::is_symlink(path)) << "the link itself was replaced";
    EXPECT_EQ(readFile(path), "entrée\n");

    // A folder the user may not write stays as it is, whatever root could do.
    const std::string rootOnly = tmp.file("rootonly");
    // Created by root and never handed over, so its mode under a usual umask keeps nobody from
    // writing there.
    fs::create_directories(rootOnly);
    EXPECT_FALSE(user.writeEntry(rootOnly + "/x.desktop", "x"));
    EXPECT_FALSE(fs::exists(rootOnly + "/x.desktop"));
}
