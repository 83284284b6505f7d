// What the program trusts and how it writes: a second local user's folders, files and links
// change nothing of the user's, and root keeps to root's own folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/linux/LinuxSystem.h"
#include "platform/linux/OwnPaths.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "tests/harness/SimWorld.h"

using namespace vt::linuxos;
using vt::platform::Owner;
namespace fs = std::filesystem;

namespace {

// Someone who is neither this user nor root.
constexpr uid_t kOtherUser = 65534;

// Each test gets a fresh folder under the system's temporary folder, and the helpers fill it with
// files and folders whose owner and mode are set explicitly. The tests run as root, so owner 0
// stands for the user running the program and kOtherUser for somebody else. When SetUp skips, the
// test body does not run but TearDown still does, with base empty.
struct OwnFiles : ::testing::Test {
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "another user's files need root to make";
        // A name nobody had: a folder someone left under a name chosen in advance is not ours.
        std::string made = (fs::temp_directory_path() / "vt-own-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable buffer, and made holds the real path only after this call.
        ASSERT_NE(::mkdtemp(made.data()), nullptr);
        base = made;
        // mkdtemp makes the folder 0700. It is opened to 0755 because several tests fork a child
        // that becomes kOtherUser, and that child must be able to pass through base to reach its
        // files.
        fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        // The error code overload keeps a failed clean-up from throwing out of the fixture.
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    // Makes the folder if it is missing, then sets mode and owner whether or not it was there, so
    // the umask has no say in the last folder's mode. Parents created on the way keep default
    // modes and root as owner.
    fs::path folder(const std::string& name, fs::perms perms, uid_t owner = 0) const {
        const fs::path f = base / name;
        fs::create_directories(f);
        fs::permissions(f, perms);
        // The one number serves as both user and group id. EXPECT is used because ASSERT returns
        // without a value, which a function returning a path cannot do.
        EXPECT_EQ(::chown(f.c_str(), owner, owner), 0);
        return f;
    }
    static void put(const fs::path& file, const std::string& bytes, uid_t owner = 0) {
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the bytes are on file before the owner changes. An existing file is truncated and a link
        // is followed.
        std::ofstream(file, std::ios::binary) << bytes;
        EXPECT_EQ(::chown(file.c_str(), owner, owner), 0);
    }
    // A file that cannot be opened reads as an empty string, so a comparison with non-empty text
    // also proves that the file is there.
    static std::string bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static uid_t ownerId(const fs::path& p) {
        struct stat st {};
        // lstat looks at the name itself, so a link reports its own owner and not that of the file
        // it points to. A missing name gives uid_t(-1).
        return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
    }
    fs::path base;
};

// The four modes in octal are 0700 here, then 01777, 0770 and 0755. The second carries the sticky
// bit, as /tmp does.
constexpr fs::perms kPrivate = fs::perms::owner_all;
constexpr fs::perms kEveryone = fs::perms::all | fs::perms::sticky_bit;
constexpr fs::perms kGroup = fs::perms::owner_all | fs::perms::group_all;
constexpr fs::perms kReadable = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;

}  // namespace

TEST_F(OwnFiles, OnlyAFolderOfThisUsersAloneIsTheUsers) {
    struct Case {
        const char* what;
        fs::perms perms;
        uid_t owner;
        Owner want;
    } cases[] = {
        {"ours, private", kPrivate, 0, Owner::User},
        {"ours, readable by all", kReadable, 0, Owner::User},
        {"ours, but everyone may write (/tmp, /dev/shm)", kEveryone, 0, Owner::Shared},
        {"ours, but the group may write", kGroup, 0, Owner::Shared},
        {"another user's", kReadable, kOtherUser, Owner::OtherUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case text is also the folder name. The one with slashes in it becomes a chain of
        // nested folders, and only the last of them gets the mode and owner of the case.
        EXPECT_EQ(ownerOf(folder(c.what, c.perms, c.owner).string()), c.want);
    }
    const fs::path marker = base / "marker";
    put(marker, "", kOtherUser);
    EXPECT_EQ(ownerOf(marker.string()), Owner::OtherUser) << "a marker another user put there";
    // A path that does not exist is reported as Shared and not as User, so absence never counts as
    // ownership.
    EXPECT_EQ(ownerOf((base / "absent").string()), Owner::Shared);
}

// Each case plants something at the target or at the temporary's name, which is the target plus
// ".tmp", and then calls replaceFile as root. Root could write to all of these places, so a
// refusal comes from replaceFile's own checks and not from the kernel's permissions.
TEST_F(OwnFiles, AWriteNeverGoesThroughALinkNorIntoAFolderOfSomeoneElse) {
    const fs::path own = folder("own", kReadable);
    const fs::path victim = base / "victim.ini";
    struct Case {
        const char* attack;
        std::function<fs::path()> plant;  // the path the program then writes
        bool written;
    } cases[] = {
        {"the settings file is a link to a file of the attacker's choosing",
         [&] {
             fs::create_symlink(victim, own / "VPN Tessavon.ini");
             return own / "VPN Tessavon.ini";
         },
         false},
        {"a link to a folder in the final name",
         [&] {
             fs::create_symlink(base, own / "Déconnexions.log");
             return own / "Déconnexions.log";
         },
         false},
        {"the temporary is a link to the victim's file",
         [&] {
             // This is the one case that must succeed: the link waiting at the temporary's name is
             // neither followed nor a reason to refuse. The target ends up as a regular file with
             // the new bytes, and victim.ini keeps its own.
             fs::create_symlink(victim, own / "LangSetting.ini.tmp");
             return own / "LangSetting.ini";
         },
         true},
        {"a shared folder, another user's temporary waiting in it",
         [&] {
             const fs::path shared = folder("shared", kEveryone);
             put(shared / "VPN Tessavon.ini.tmp", "", kOtherUser);
             return shared / "VPN Tessavon.ini";
         },
         false},
        {"root writing into another user's tree",
         [&] { return folder("user", kReadable, kOtherUser) / "VPN Tessavon.ini"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attack);
        // The victim is written anew before each plant, so a change made in one case cannot hide
        // or cause a failure in the next.
        put(victim, "victim's own\n", kOtherUser);
        const fs::path target = c.plant();
        EXPECT_EQ(replaceFile(target.string(), "[A]\r\nk=v\r\n"), c.written);
        EXPECT_EQ(bytes(victim), "victim's own\n");
        EXPECT_EQ(ownerId(victim), kOtherUser);
        if (c.written) {
            // symlink_status does not follow links, so a target that had become a link to a
            // correct file would still fail here.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(bytes(target), "[A]\r\nk=v\r\n");
        }
        const fs::path tmp = target.string() + ".tmp";
        // A dangling link counts as present too. In the shared folder the other user's temporary
        // may remain, but the link planted by root for LangSetting.ini belongs to uid 0, so it
        // must be gone for this check to pass.
        if (fs::exists(fs::symlink_status(tmp))) {
            EXPECT_EQ(ownerId(tmp), kOtherUser) << "no temporary of ours is left";
        }
        // remove_all deletes a link and not what it points to. That matters after the second case,
        // where the link in own leads to base, the parent of everything here.
        fs::remove_all(own);
        fs::create_directories(own);
    }
}

// A new file made by root would belong to 0:0, so the checks on user, group and mode show that all
// three were carried over from the old file.
TEST_F(OwnFiles, ARewrittenFileKeepsItsOwnerAndPermissions) {
    const fs::path own = folder("own", kReadable);
    const fs::path file = own / "VPN Tessavon.ini";
    put(file, "[A]\r\nk=old\r\n", kOtherUser);
    // This is 0640, a mode unlike the usual default for new files, so finding it again afterwards
    // is not chance.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(replaceFile(file.string(), "[A]\r\nk=new\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser) << "root left the file its owner";
    EXPECT_EQ(st.st_gid, kOtherUser);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(bytes(file), "[A]\r\nk=new\r\n");
}

TEST_F(OwnFiles, RootStartedThroughSudoKeepsToItsOwnHome) {
    const fs::path userHome = folder("home-u", kReadable, kOtherUser);
    const fs::path userConfig = userHome / ".config";
    fs::create_directories(userConfig);
    ASSERT_EQ(::chown(userConfig.c_str(), kOtherUser, kOtherUser), 0);
    const char* savedHome = std::getenv("HOME");
    // The value is copied because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string restoreHome = savedHome ? savedHome : "";
    setenv("HOME", userHome.c_str(), 1);  // as sudo keeps it
    setenv("XDG_CONFIG_HOME", userConfig.c_str(), 1);
    // Both answers are taken while the variables point at the other user's home. The environment
    // belongs to the whole process, so it is put back before anything is checked.
    const std::string home = homeFolder();
    const std::string config = LinuxSystem().configHome();
    setenv("HOME", restoreHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_NE(home, userHome.string());
    EXPECT_FALSE(home.empty());
    // XDG_CONFIG_HOME named the other user's folder, so this equality shows that the variable was
    // passed over as well as HOME.
    EXPECT_EQ(config, home + "/.config") << "root's own configuration folder, not the user's";
}

TEST_F(OwnFiles, APrivateFileIsNewAndOurs) {
    const fs::path own = folder("own", kReadable);
    put(own / "version.ini", "someone else's", kOtherUser);
    const std::string a = makePrivateFile(own.string(), "version.ini");
    // The same arguments are used twice on purpose: the name given is only a basis, and each call
    // must return a path of its own.
    const std::string b = makePrivateFile(own.string(), "version.ini");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::path(a).parent_path(), own);
    struct stat st {};
    // lstat makes sure that the returned name is itself the regular file and not a link to one.
    ASSERT_EQ(::lstat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(bytes(own / "version.ini"), "someone else's") << "the shared name is not touched";
    // Refusal is reported as an empty path, here because everyone may write the folder.
    EXPECT_EQ(makePrivateFile(folder("shared", kEveryone).string(), "version.ini"), "");
}

TEST_F(OwnFiles, AFileRootLeftInTheUsersFolderIsNotTakenOverButRefused) {
    const fs::path own = folder("user", kReadable, kOtherUser);
    const fs::path file = own / "VPN Tessavon.ini";
    put(file, "[A]\r\nk=root's\r\n", 0);  // as a run through sudo left it
    // A process that gives up root cannot take it back, so the save runs in a child and the parent
    // stays root for the checks and the clean-up. The child leaves through _exit, which skips exit
    // handlers and the test framework's code. Its status is 0 for saved, 1 for refused and 2 when
    // the change of user failed, so a failed set-up is not mistaken for a refusal.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The user's own save, with the user's rights alone.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
        ::_exit(replaceFile(file.string(), "[A]\r\nk=mine\r\n") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save fails, to be told, rather than change owners";
    // The bytes and the owner are both checked: the user owns the folder and could replace the
    // file by renaming, which would change its owner even with a correct text.
    EXPECT_EQ(bytes(file), "[A]\r\nk=root's\r\n");
    EXPECT_EQ(ownerId(file), 0u);
}

// A copy made with sudo and then given to the user keeps a group the user is not in: the user's
// own file is saved all the same, with the user's group; root's and another user's stay refused.
TEST_F(OwnFiles, AFileOfTheUsersWhoseGroupTheUserIsNotInIsSavedWithTheUsersGroup) {
    constexpr gid_t kForeignGroup = 4242;  // no group of the user's
    constexpr uid_t kThirdUser = 65533;
    struct Case {
        const char* name;
        uid_t owner;
        bool saved;
    } cases[] = {
        {"the user's", kOtherUser, true},
        {"root's", 0, false},
        {"another user's", kThirdUser, false},
    };
    const fs::path own = folder("user", kReadable, kOtherUser);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = own / "VPN Tessavon.ini";
        // The previous case leaves a file with another owner and group, so each case starts from a
        // new one.
        fs::remove(file);
        put(file, "[A]\r\nk=old\r\n");
        // put sets user and group to the same number, so this second chown is what gives the file
        // an owner and a group that do not match.
        ASSERT_EQ(::chown(file.c_str(), c.owner, kForeignGroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The group is changed first, because after setuid the process no longer has the right
            // to call setgid for another group.
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
            ::_exit(replaceFile(file.string(), "[A]\r\nk=new\r\n") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.saved ? 0 : 1);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(bytes(file), c.saved ? "[A]\r\nk=new\r\n" : "[A]\r\nk=old\r\n");
        EXPECT_EQ(st.st_uid, c.owner);
        // kOtherUser is used here as a group id, the one the child took with setgid. A refused
        // file keeps 4242.
        EXPECT_EQ(st.st_gid, c.saved ? kOtherUser : kForeignGroup);
        EXPECT_EQ(st.st_mode & 0777, 0664u) << "the mode is kept";
    }
}

// A log entry is added to the end of the file only where a rewrite of it would have been allowed:
// the user's own regular file, or a new one, in a folder of the user's alone; never a link, a
// pipe, root's file, or a file someone has changed since the caller last appended.
TEST_F(OwnFiles, AnAppendGoesOnlyToAFileOfTheUsersInAFolderOfTheUsers) {
    const fs::path victim = base / "victim.log";
    struct Case {
        const char* name;
        std::function<fs::path()> plant;  // the path the user then appends to
        // When set, the child first appends once to learn a version, then changes the file behind
        // that version before the append under test.
        bool stale;                       // the file changed since the version the user knew
        bool written;
    } cases[] = {
        {"the user's own log",
         [&] {
             const fs::path f = folder("user", kReadable, kOtherUser) / "D\u00e9connexions.log";
             put(f, "[Log info]\r\n", kOtherUser);
             return f;
         },
         false, true},
        {"no log yet", [&] { return folder("user", kReadable, kOtherUser) / "new.log"; }, false,
         true},
        {"a log changed since",
         [&] {
             const fs::path f = folder("user", kReadable, kOtherUser) / "x.log";
             put(f, "[Log info]\r\n", kOtherUser);
             return f;
         },
         true, false},
        {"a link to a file the user may write",
         [&] {
             const fs::path f = folder("user", kReadable, kOtherUser) / "x.log";
             // The victim belongs to the user, so the kernel would allow the write through the
             // link. The refusal is due to the link alone.
             fs::create_symlink(victim, f);
             return f;
         },
         false, false},
        {"root's file in the user's folder, writable by all",
         [&] {
             const fs::path f = folder("user", kReadable, kOtherUser) / "x.log";
             put(f, "root's\n", 0);
             // All permissions less the three execute bits gives 0666, so the user could open the
             // file for writing. It is refused because root owns it.
             fs::permissions(f, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                    ~fs::perms::others_exec);
             return f;
         },
         false, false},
        {"a pipe under the name",
         [&] {
             const fs::path f = folder("user", kReadable, kOtherUser) / "x.log";
             // The pipe is given to the user on the next line, so its kind is what rules it out
             // and not its owner.
             EXPECT_EQ(::mkfifo(f.c_str(), 0666), 0);
             EXPECT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0);
             return f;
         },
         false, false},
        {"the user's file in a folder everyone may write",
         [&] {
             const fs::path f = folder("shared", kEveryone) / "x.log";
             put(f, "[Log info]\r\n", kOtherUser);
             return f;
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(victim, "victim's own\n", kOtherUser);
        const fs::path target = c.plant();
        // Only a regular file is read. Opening a pipe for reading would block with no writer, and
        // a link would bring in the victim's bytes. A log not there yet gives an empty string, so
        // the expected result is just the new line.
        const std::string before =
            fs::is_regular_file(fs::symlink_status(target)) ? bytes(target) : "";
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
            // No value means that the caller knows no earlier version, and an append to an
            // existing log or a new one is then accepted.
            std::optional<vt::platform::FileVersion> expected;
            if (c.stale) {
                // The append returns the version it left behind. The plain write below adds three
                // more bytes, so the version is out of date by the time it is passed back in. Exit
                // status 3 tells a failure of this first append apart from the refusal being
                // tested.
                expected = appendFile(target.string(), "a\r\n", std::nullopt);
                if (!expected) ::_exit(3);
                std::ofstream(target, std::ios::binary | std::ios::app) << "b\r\n";
            }
            ::_exit(appendFile(target.string(), "k=v\r\n", expected) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.written ? 0 : 1);
        EXPECT_EQ(bytes(victim), "victim's own\n");
        if (c.written) {
            EXPECT_EQ(bytes(target), before + "k=v\r\n");
            EXPECT_EQ(ownerId(target), kOtherUser);
        } else if (c.stale) {
            // For a starting text of "[Log info]\r\n" the file must end as that text, then "a",
            // then "b", with no "k=v" line.
            EXPECT_EQ(bytes(target), before + "a\r\nb\r\n") << "nothing after the other's change";
        } else if (fs::is_regular_file(fs::symlink_status(target))) {
            EXPECT_EQ(bytes(target), before);
        }
        // The cases reuse the same folder and file names, so both folders go before the next
        // plant.
        fs::remove_all(base / "user");
        fs::remove_all(base / "shared");
    }
}

TEST_F(OwnFiles, TheSameBytesAgainLeaveTheFileAsItIsWhereAWriteWouldHaveSucceeded) {
    const fs::path own = folder("own", kReadable);
    const fs::path file = own / "VPN Tessavon.ini";
    const std::string text = "[A]\r\nk=1\r\n";
    put(file, text);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(replaceFile(file.string(), text));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Replacing a file by renaming a new one over it gives the name a new inode, so an unchanged
    // inode number shows that the file was left in place.
    EXPECT_EQ(after.st_ino, before.st_ino) << "not renamed over itself";
    // Both texts are ten bytes long and differ in one digit, so a comparison by size alone would
    // wrongly skip this write.
    ASSERT_TRUE(replaceFile(file.string(), "[A]\r\nk=2\r\n"));
    EXPECT_EQ(bytes(file), "[A]\r\nk=2\r\n") << "bytes of the same length that differ are written";

    // Where the write is refused, the same bytes are refused too.
    const fs::path users = folder("user", kReadable, kOtherUser);
    const fs::path roots = users / "VPN Tessavon.ini";
    // The bytes already match what the child will ask for. The right to write must therefore be
    // settled before equal contents can count as success.
    put(roots, text, 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
        ::_exit(replaceFile(roots.string(), text) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "root's file in the user's folder stays refused";
}

// Only the outer folder varies. The two folders below it and the file are made by root, so any
// answer other than User comes from what lies above. Sticky matters because in such a folder only
// root, the folder's owner or an entry's owner may rename the entry: root's sticky folder passes,
// while another user's does not.
TEST_F(OwnFiles, AFolderIsTheUsersOnlyWhenNoFolderAboveLetsAnotherPutAnotherInItsPlace) {
    struct Case {
        const char* above;
        fs::perms perms;
        uid_t owner;
        Owner want;
    } cases[] = {
        {"root's, readable by all", kReadable, 0, Owner::User},
        {"everyone may write it, sticky, root's (/tmp)", kEveryone, 0, Owner::User},
        {"everyone may write it, not sticky", fs::perms::all, 0, Owner::Shared},
        {"the group may write it", kGroup, 0, Owner::Shared},
        {"another user's, who may rename what is in it", kReadable, kOtherUser, Owner::OtherUser},
        {"another user's, sticky", kEveryone, kOtherUser, Owner::OtherUser},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.above);
        // Numbered names are used because some of the case texts contain slashes, which would add
        // levels to the path.
        const fs::path mine =
            folder("above" + std::to_string(n++), c.perms, c.owner) / "a" / "mine";
        fs::create_directories(mine);
        put(mine / "VPN Tessavon.ini", "");
        EXPECT_EQ(ownerOf(mine.string()), c.want);
        EXPECT_EQ(ownerOf((mine / "VPN Tessavon.ini").string()), c.want);
        // A new LinuxSystem for each case means that no folder held earlier can affect the answer.
        LinuxSystem system;
        EXPECT_EQ(system.holdFolder(mine.string()), c.want);
        // Reading is refused only for Shared. A folder that belongs wholly to another user can
        // still be read, although it is not reported as the user's.
        EXPECT_EQ(system.readFile((mine / "VPN Tessavon.ini").string()).has_value(),
                  c.want != Owner::Shared)
            << "nothing is read from a folder others may change";
    }
}

namespace {

// The program's files, read as the program reads them, on this computer's file system.
struct OnDisk {
    // The body runs after the members are built, so the variable affects only what is looked up
    // later. The destructor unsets it, so an OnDisk must outlive the Core that uses its platform.
    explicit OnDisk(const fs::path& config) { ::setenv("XDG_CONFIG_HOME", config.c_str(), 1); }
    ~OnDisk() { ::unsetenv("XDG_CONFIG_HOME"); }
    vt::testkit::SimWorld w;
    LinuxSystem system;
    // Everything is simulated except system, which reaches the real disk. Members are built in the
    // order they are declared, so w and system must stay above platform.
    vt::platform::Platform platform{w.loop,      w.desktop, w.tray,       system,   *w.instance,
                                    w.vpn,       w.icmp,    w.tables,     w.routes, w.processes,
                                    w.trayIcons, w.http,    w.desktopUser};
};

// The accented letter is two bytes here, as in UTF-8, but the single byte E8 in the file that
// plant writes. A lookup with this name succeeds only if the two encodings are reconciled.
const char* kApplis = "Param\xC3\xA8tres des applications";

// Writes a settings file naming one program, a language choice, and the language file it selects.
// The language is called Mine whatever the text, so two plants differ only in the program and in
// string 0035.
void plant(const fs::path& folder, const std::string& program, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(folder / "VPN Tessavon.ini", std::ios::binary)
        << "[Param\xE8tres des applications]\r\nNombre d'applications=1\r\nApplication1=" << program
        << "\r\n";
    std::ofstream(folder / "LangSetting.ini", std::ios::binary)
        << "[Language]\r\nCurrentLanguage=Mine\r\n";
    std::ofstream(folder / "Mine.lng", std::ios::binary)
        << "[Strings]\r\n0035=\"" << text << "\"\r\n";
}

}  // namespace

TEST_F(OwnFiles, TheFilesBesideTheProgramAreReadFromTheFolderThatWasLookedAt) {
    const fs::path config = folder("config", kPrivate);
    OnDisk disk(config);
    const fs::path own = base / "vpn";
    plant(own, "/opt/mine/client", "Mine");
    vt::support::Core core(disk.platform, own.string());
    // settleFolders has to run before the lookups, as it decides which folders the core reads
    // from.
    core.settleFolders();
    ASSERT_EQ(core.readFolders, std::vector<std::string>{own.string()});
    EXPECT_EQ(vt::support::ReadINI(core, kApplis, "Application1"), "/opt/mine/client");
    EXPECT_EQ(vt::support::GetLangString(core, "0035"), "Mine");

    // The folder renamed away after the look, and another put in its place under its name.
    fs::rename(own, base / "vpn.old");
    plant(own, "/tmp/theirs", "Theirs");
    // Emptied so that the next string lookup cannot rest on a language name still held in the
    // core.
    core.lang.sCurrentLanguage.clear();
    EXPECT_EQ(vt::support::ReadINI(core, kApplis, "Application1"), "/opt/mine/client");
    EXPECT_EQ(vt::support::GetLangString(core, "0035"), "Mine");
}

TEST_F(OwnFiles, NothingIsReadFromAFolderOfTheUsersInsideOneEveryoneMayRenameIn) {
    const fs::path config = folder("config", kPrivate);
    OnDisk disk(config);
    // As a second user plants them: their settings start a program of theirs.
    const fs::path mine = folder("shared", fs::perms::all) / "vpn";
    plant(mine, "/tmp/theirs", "Theirs");
    vt::support::Core core(disk.platform, mine.string());
    core.settleFolders();
    // The user's folder falls back to one under the configuration folder, and the folder turned
    // down is kept in refusedFolder.
    EXPECT_EQ(core.userFolder, (config / "dureravoduv").string());
    EXPECT_EQ(core.refusedFolder, mine.string());
    EXPECT_EQ(vt::support::ReadINI(core, kApplis, "Application1"), "");
    // Only the planted text is ruled out, since a lookup without that language file may still
    // return some other text.
    EXPECT_NE(vt::support::GetLangString(core, "0035"), "Theirs");
}

TEST_F(OwnFiles, TheCopyIsNewAndOursOnlyInAHeldFolderOfOurs) {
    const fs::path own = folder("own", kReadable);
    const fs::path source = base / "DurEravoduv-1.4.15";
    put(source, "#!/bin/sh\necho mine\n");
    // The source is 0777, so a copy that simply took over its mode would be writable by everyone.
    // The copy must come out as 0755.
    fs::permissions(source, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    LinuxSystem system;
    // Holding the folder comes first: copyFile accepts a target only in a folder this same object
    // holds, as the case of a folder never held shows.
    ASSERT_EQ(system.holdFolder(own.string()), Owner::User);
    const fs::path copy = own / "DurEravoduv";
    ASSERT_TRUE(system.copyFile(source.string(), copy.string()));
    EXPECT_EQ(bytes(copy), "#!/bin/sh\necho mine\n");
    struct stat st {};
    ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "nobody else may write it";

    struct Case {
        const char* what;
        std::function<fs::path()> plant;  // where the copy is then asked for
    } cases[] = {
        {"a file already there", [&] { return copy; }},
        {"a link to another user's file",
         [&] {
             put(base / "theirs", "theirs", kOtherUser);
             fs::create_symlink(base / "theirs", own / "link");
             return own / "link";
         }},
        {"a folder never held", [&] { return folder("other", kReadable) / "DurEravoduv"; }},
        {"another user's folder",
         [&] {
             const fs::path theirs = folder("theirs-folder", kReadable, kOtherUser);
             // The folder has been passed to holdFolder here, so the refusal that follows is about
             // who owns it.
             EXPECT_EQ(system.holdFolder(theirs.string()), Owner::OtherUser);
             return theirs / "DurEravoduv";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path to = c.plant();
        // The state is recorded after the plant and before the call. A link counts as present, and
        // reading through it gives the bytes of the file it points to, so both the name and that
        // file are covered.
        const bool there = fs::exists(fs::symlink_status(to));
        const std::string before = there ? bytes(to) : "";
        EXPECT_FALSE(system.copyFile(source.string(), to.string()));
        EXPECT_EQ(fs::exists(fs::symlink_status(to)), there) << "nothing made, nothing removed";
        if (there) {
            EXPECT_EQ(bytes(to), before);
        }
    }
    EXPECT_EQ(bytes(base / "theirs"), "theirs");
}
