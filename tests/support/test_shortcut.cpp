// The start-up entry on the simulated computer: made, replaced, removed, and quoted so that the
// session starts the program wherever its folder is.
#include <gtest/gtest.h>

#include "platform/sim/SimDesktopUser.h"
#include "support/Shortcut.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
using support::CShortcut;
using support::kCsidlStartup;

namespace {
// Creates, replaces and removes start-up entries through CShortcut and reads the outcome back from
// a simulated desktop user, which holds the entries and counts writes and removals. CreateShortcut
// looks at who may change the target's folder before it writes, so the folders used as targets
// need an owner here; without a suitable one a test would fail for that reason instead of its own.
// Tests that need another owner or a refusing desktop change the world after it is built and
// before the call.
struct StartupWorld : testkit::SimWorld {
    StartupWorld() {
        // The members are initialised before this body runs, so user exists by the time the
        // program is connected to it.
        rewire(user);
        // The programs the entries start, in folders only the user or root may change.
        system->owners["/opt/vpn"] = platform::Owner::System;
        system->owners["/srv/vpn"] = platform::Owner::System;
        system->owners["/home/moi/VPN Tessavon"] = platform::Owner::User;
    }
    // Both initialisers use the SimWorld base, which is complete before the members are built.
    sim::SimDesktopUser user{folder.file("home")};
    CShortcut shortcut{prog().core};
};
}  // namespace

TEST(StartupEntry, MadeTwiceIsOneEntryStartingTheLastTargetThenRemoved) {
    StartupWorld w;
    EXPECT_TRUE(w.shortcut.CreateShortcut("/opt/vpn/DurEravoduv", "VPN Tessavon", kCsidlStartup));
    // The same name with another target replaces the first entry, as the file is named after the
    // entry and not after the program it starts.
    EXPECT_TRUE(w.shortcut.CreateShortcut("/home/moi/VPN Tessavon/DurEravoduv", "VPN Tessavon",
                                          kCsidlStartup));
    const auto entries = w.user.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, "VPN Tessavon.desktop");
    EXPECT_EQ(entries.begin()->second,
              "[Desktop Entry]\nType=Application\nName=VPN Tessavon\n"
              "Exec=\"/home/moi/VPN Tessavon/DurEravoduv\"\n");

    EXPECT_TRUE(w.shortcut.DeleteShortcut("VPN Tessavon", kCsidlStartup));
    EXPECT_TRUE(w.user.entries().empty());
    // Removing an entry that is not there returns false and is not counted, hence the single
    // removal below.
    EXPECT_FALSE(w.shortcut.DeleteShortcut("VPN Tessavon", kCsidlStartup)) << "none left";
    EXPECT_EQ(w.user.removals, 1);
}

TEST(StartupEntry, TargetIsTheExecutableOfTheProgramFolder) {
    StartupWorld w;
    EXPECT_EQ(support::ShortcutTarget(w.prog().core), w.folder.file("DurEravoduv"));
}

TEST(StartupEntry, ExecArgumentIsQuotedAsTheLauncherReadsIt) {
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/VPN Tessavon/DurEravoduv", R"("/opt/VPN Tessavon/DurEravoduv")"},
        {"/opt/a$b/DurEravoduv", R"("/opt/a\\$b/DurEravoduv")"},
        {"/opt/a\"b/DurEravoduv", R"("/opt/a\\"b/DurEravoduv")"},
        {"/opt/a`b/DurEravoduv", R"("/opt/a\\`b/DurEravoduv")"},
        {"/opt/a\\b/DurEravoduv", R"("/opt/a\\\\b/DurEravoduv")"},
        {"/opt/100%/DurEravoduv", R"("/opt/100%%/DurEravoduv")"},
        {"/opt/Déjà vu/DurEravoduv", R"("/opt/Déjà vu/DurEravoduv")"},
    };
    for (const auto& c : cases) EXPECT_EQ(support::ExecArgument(c.path), c.exec) << c.path;
}

TEST(StartupEntry, NothingIsWrittenWithoutAPlaceOrWithWhatAnEntryCannotHold) {
    struct Case {
        const char* why;
        std::string target;
        std::string name;
        int folder;
        bool userKnown;
    } cases[] = {
        {"no desktop user", "/opt/vpn/DurEravoduv", "VPN Tessavon", kCsidlStartup, false},
        {"another folder", "/opt/vpn/DurEravoduv", "VPN Tessavon", 16, true},
        {"a name with a folder", "/opt/vpn/DurEravoduv", "../VPN Tessavon", kCsidlStartup, true},
        {"a line break in the target", "/opt/vpn\nTerminal=true/DurEravoduv", "VPN Tessavon",
         kCsidlStartup, true},
        {"no target", "", "VPN Tessavon", kCsidlStartup, true},
    };
    for (const auto& c : cases) {
        StartupWorld w;
        if (!c.userKnown) w.user.noDesktopUser();
        EXPECT_FALSE(w.shortcut.CreateShortcut(c.target, c.name, c.folder)) << c.why;
        // Zero writes means the call was turned down before it reached the desktop, not that a
        // write failed.
        EXPECT_EQ(w.user.writes, 0) << c.why;
        EXPECT_FALSE(w.shortcut.DeleteShortcut(c.name, c.folder)) << c.why;
    }
}

TEST(StartupEntry, AFailedWriteOrRemovalIsReportedAsSuch) {
    StartupWorld w;
    ASSERT_TRUE(w.shortcut.CreateShortcut("/opt/vpn/DurEravoduv", "VPN Tessavon", kCsidlStartup));
    w.user.refuseChanges(true);
    // StartupWorld makes /srv/vpn root's, so the owner check passes and the failure comes from the
    // refused write.
    EXPECT_FALSE(w.shortcut.CreateShortcut("/srv/vpn/DurEravoduv", "VPN Tessavon", kCsidlStartup));
    EXPECT_FALSE(w.shortcut.DeleteShortcut("VPN Tessavon", kCsidlStartup));
    ASSERT_EQ(w.user.entries().size(), 1u);
    // The first target is still in the entry: a failed replacement leaves the old one whole.
    EXPECT_NE(w.user.entries().begin()->second.find("/opt/vpn/"), std::string::npos);
}

TEST(StartupEntry, NeverStartsAProgramWhereOthersMayPutTheirsInItsPlace) {
    struct Case {
        const char* where;
        platform::Owner owner;
        bool written;
    } cases[] = {
        {"/tmp, or a folder everyone may write", platform::Owner::Shared, false},
        {"another user's folder", platform::Owner::OtherUser, false},
        {"root's folder", platform::Owner::System, true},
        {"the user's own folder", platform::Owner::User, true},
    };
    for (const auto& c : cases) {
        StartupWorld w;
        w.system->owners["/srv/dl"] = c.owner;
        // The function returns the folder that stands in the way, or an empty string when the
        // target may be started. Another user's folder counts as standing in the way, even if that
        // user alone can write to it.
        EXPECT_EQ(support::SharedTargetFolder(w.prog().core, "/srv/dl/DurEravoduv"),
                  c.written ? "" : "/srv/dl")
            << c.where;
        EXPECT_EQ(w.shortcut.CreateShortcut("/srv/dl/DurEravoduv", "VPN Tessavon", kCsidlStartup),
                  c.written)
            << c.where;
        EXPECT_EQ(w.user.entries().size(), c.written ? 1u : 0u) << c.where;
    }
}
