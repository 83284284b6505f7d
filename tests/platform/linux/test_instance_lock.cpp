/*
 * Checks that, of several LocalInstanceLock objects given the same title, the first holds the lock
 * and a later one is turned away after asking the holder to come forward. The fixture points
 * XDG_RUNTIME_DIR and HOME into a temporary tree, where the tests then look for the lock, the
 * socket and the fallback folder. Holder and newcomer live in one process here, so the tests run
 * the Qt event loop by hand while they wait for a raise. The tests that need files of another user
 * change owners with chown and are skipped unless they run as root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/linux/LocalInstanceLock.h"

using vt::linuxos::LocalInstanceLock;
namespace fs = std::filesystem;

namespace {

// Someone who is neither this user nor root.
constexpr uid_t kOtherUser = 65534;

struct InstanceLock : ::testing::Test {
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and the argv pointer for as long as it lives,
        // so all three are static. The application is made once and left alive for every later
        // test.
        static int argc = 1;
        static char name[] = "unit_instance";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        run = fs::path(tmp.path().toStdString()) / "run";
        home = fs::path(tmp.path().toStdString()) / "home";
        fs::create_directories(run);
        fs::create_directories(home);
        // The mode becomes exactly 0700, whatever the umask gave. The cases below show that a
        // runtime folder open to everyone is passed over for the fallback under HOME, so the mode
        // decides where the lock goes.
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        // A lock of this test's own, never a user's.
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        // Gives the owner's rights back, so that tmp can delete the folder when the fixture goes.
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::add);
    }
    // Returns when the condition holds or the time is up without telling which, so the caller
    // checks the result afterwards. The condition is read first: if it already holds, no event is
    // processed.
    static void waitFor(const std::function<bool()>& done, int ms = 3000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    static bool root() { return ::geteuid() == 0; }

    QTemporaryDir tmp;
    fs::path run, home;
    const std::string title =
        "VPN Tessavon test " + std::to_string(QCoreApplication::applicationPid());
};

}  // namespace

TEST_F(InstanceLock, SecondStartAsksTheFirstToComeForward) {
    int raised = 0;
    LocalInstanceLock first;
    ASSERT_TRUE(first.acquire(title, [&] { ++raised; }));
    EXPECT_TRUE(fs::exists(run / (title + ".lock")));

    LocalInstanceLock second;
    EXPECT_FALSE(second.acquire(title, [] { FAIL() << "the second start never holds the lock"; }));
    // The request to come forward reaches the first lock through the event loop, so nothing would
    // be counted without running it.
    waitFor([&] { return raised > 0; });
    EXPECT_EQ(raised, 1);

    LocalInstanceLock other;
    EXPECT_TRUE(other.acquire(title + " other", [] {})) << "another title is another program";
}

// Each case plants something hostile, then expects the program to start all the same, with a lock
// file of its own in lockedIn and a second start refused. A runtime folder that cannot be relied
// on sends the lock to ~/.cache/<title>; a bad lock file in a good folder is replaced where it is.
TEST_F(InstanceLock, WhatAnotherUserLeftIsNeitherObeyedNorFollowed) {
    if (!root()) GTEST_SKIP() << "making another user's files needs root";
    const fs::path shared = fs::path(tmp.path().toStdString()) / "shared";
    fs::create_directories(shared);
    // The ASSERT in a lambda needs a void return, and a failure leaves only the lambda, not the
    // test.
    const auto plantLock = [&](const fs::path& folder, uid_t owner, const char* text) {
        const fs::path lock = folder / (title + ".lock");
        std::ofstream(lock) << text;
        ASSERT_EQ(::chown(lock.c_str(), owner, owner), 0);
    };
    struct Case {
        const char* attack;
        std::function<void()> plant;
        fs::path lockedIn;  // where the program then holds its lock
    } cases[] = {
        {"an empty lock in a runtime folder that everyone may write",
         [&] {
             // Mode 01777, as /tmp has: everyone may write, and the sticky bit keeps users from
             // removing each other's files.
             fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
             setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
             plantLock(shared, kOtherUser, "");
         },
         home / ".cache" / title},
        {"a runtime folder that belongs to another user",
         [&] {
             // The mode is the right one here, 0700, so the owner alone is what disqualifies the
             // folder.
             fs::permissions(shared, fs::perms::owner_all, fs::perm_options::replace);
             ASSERT_EQ(::chown(shared.c_str(), kOtherUser, kOtherUser), 0);
             setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
         },
         home / ".cache" / title},
        {"a lock of another user's in our own folder",
         [&] { plantLock(run, kOtherUser, "1\nDurEravoduv\nelsewhere\n"); }, run},
        {"a lock of ours that names another host",
         [&] { plantLock(run, ::geteuid(), "1\nx\nelsewhere\n"); }, run},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.attack);
        // The first two cases point the variable at the shared folder, so each round puts it back
        // before planting.
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        c.plant();
        {
            // The inner block ends before the clean-up, so both locks are released before their
            // files are removed.
            LocalInstanceLock victim;
            EXPECT_TRUE(victim.acquire(title, [] {})) << "the program starts";
            struct stat st {};
            // lstat describes a symbolic link itself rather than its target, so a planted link
            // would not pass for our file.
            ASSERT_EQ(::lstat((c.lockedIn / (title + ".lock")).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, ::geteuid());
            LocalInstanceLock second;
            EXPECT_FALSE(second.acquire(title, [] {})) << "and holds its lock";
        }
        // The folder goes back to root and is made anew, which clears the owner, the mode and the
        // planted lock before the next case.
        ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
        fs::remove_all(shared);
        fs::create_directories(shared);
        fs::remove(run / (title + ".lock"));
    }
    struct stat st {};
    ASSERT_EQ(::stat((home / ".cache" / title).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the fallback is private";
}

TEST_F(InstanceLock, ASocketNameTakenByAnotherUserHearsNothing) {
    if (!root()) GTEST_SKIP() << "making another user's socket needs root";
    LocalInstanceLock first;
    int raised = 0;
    ASSERT_TRUE(first.acquire(title, [&] { ++raised; }));
    const QString socketPath = QString::fromStdString((run / (title + ".socket")).string());
    // Unlinks the first program's socket file, so that the impostor can listen under the very same
    // path. The first program still holds its lock file, which is what turns the second one away.
    QLocalServer::removeServer(socketPath);
    QLocalServer attacker;
    ASSERT_TRUE(attacker.listen(socketPath));
    ASSERT_EQ(::chown(socketPath.toLocal8Bit().constData(), kOtherUser, kOtherUser), 0);
    int heard = 0;
    QObject::connect(&attacker, &QLocalServer::newConnection, [&] { ++heard; });

    LocalInstanceLock second;
    EXPECT_FALSE(second.acquire(title, [] {})) << "the running program still holds the lock";
    // Success here means that nothing arrives, so a passing run waits out the whole 300 ms.
    waitFor([&] { return heard > 0; }, 300);
    EXPECT_EQ(heard, 0) << "nothing is sent to a socket that is not ours";
    EXPECT_EQ(raised, 0);
}
