/*
 * Checks how the stored settings become control states and flags when the program starts, and how
 * the INI functions and the disconnection log treat long, absent or repeated entries. The tests of
 * the load write the settings text first and then call start(), which does the reading, so text
 * written later would have no effect on them. The last three never start the program: they call
 * the INI and log functions directly on a core and look at the returned text or at the files.
 */
#include <gtest/gtest.h>

#include "supervisor/Settings.h"
#include "support/Cp1252.h"
#include "support/IniFiles.h"
#include "support/ProfileFile.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
using testkit::SimWorld;

namespace {
// Applications are numbered from 1 but their checkboxes from 0, so Checkbox0 belongs to
// Application1. Application2 has no checkbox key at all.
const char* kTwoApps =
    "[Paramètres des applications]\r\n"
    "Nombre d'applications=2\r\n"
    "Application1=C:\\A\\one.exe\r\n"
    "Application2=C:\\B\\two.tool.exe\r\n"
    "Checkbox0=1\r\n";
}

TEST(Settings, SlotsFollowTheStoredApplications) {
    SimWorld w;
    w.writeSettings(kTwoApps);
    ASSERT_FALSE(w.start().has_value());
    auto& m = w.main();
    struct Want {
        // The tag is the file name without its folder, and the caption drops the last extension
        // alone: C:\B\two.tool.exe gives the tag two.tool.exe and the caption two.tool.
        const char* caption;
        const char* tag;
        bool visible;
        // The second slot is used but has no stored checkbox and reads 0, while the free slots,
        // which are hidden, stand at 1.
        int value;
    } want[6] = {{"one", "one.exe", true, 1}, {"two", "two.tool.exe", true, 0},
                 {"Libre2", "", false, 1},    {"Libre3", "", false, 1},
                 {"Libre4", "", false, 1},    {"Libre5", "", false, 1}};
    for (int i = 0; i < 6; ++i) {
        auto& slot = m("chkApplicationSupporte", i);
        EXPECT_EQ(slot.caption(), want[i].caption) << i;
        EXPECT_EQ(slot.tag(), want[i].tag) << i;
        EXPECT_EQ(slot.visible(), want[i].visible) << i;
        EXPECT_EQ(slot.value(), want[i].value) << i;
    }
    EXPECT_EQ(m("chkApplicationSupporte", 1).toolTip(), "C:\\B\\two.tool.exe");
    EXPECT_TRUE(w.desktop.boxes.empty());
}

TEST(Settings, ZeroOrNonNumericCountLeavesEverySlotFree) {
    // Application1 is stored in all three cases, so it is the count that decides: a text that is
    // no number, or an empty one, acts like 0.
    for (const char* count : {"0", "deux", ""}) {
        SimWorld w;
        w.writeSettings(std::string("[Paramètres des applications]\r\nNombre d'applications=") +
                        count + "\r\nApplication1=/usr/bin/x\r\n");
        ASSERT_FALSE(w.start().has_value());
        for (int i = 0; i < 6; ++i) {
            EXPECT_FALSE(w.main()("chkApplicationSupporte", i).visible()) << count;
            EXPECT_EQ(w.main()("chkApplicationSupporte", i).tag(), "") << count;
        }
    }
}

TEST(Settings, CountAboveSixIsReportedAndTheLaterReadsAreSkipped) {
    SimWorld w;
    w.writeSettings(
        "[Paramètres des applications]\r\nNombre d'applications=7\r\n"
        "[Paramètres du VPN]\r\nAdresse IP=10.8.0.6\r\n");
    // Registered before start(), because the error window is shown modally during the load and has
    // to be closed from within it.
    w.desktop.whenShownModal("frmMessageErreur", [](forms::Form& f) { f("cmdQuitter").click(); });
    ASSERT_FALSE(w.start().has_value());
    ASSERT_FALSE(w.desktop.shownForms.empty());
    // The procedure and the line number are part of the expected text, so a change to the
    // numbering used in reports shows up here.
    EXPECT_NE(w.prog().core.report.sErreur.find("de la procédure FichierINI à la ligne 30"),
              std::string::npos)
        << w.prog().core.report.sErreur;
    EXPECT_EQ(w.prog().settings.sVpnIP, "") << "the reads after the failure are not done";
    EXPECT_TRUE(w.main()("txtPremierLancement").visible()) << "a failed load shows the prompt";
    // acknowledged: the main window is minimised with the reminder balloon
    EXPECT_EQ(w.main().windowState(), forms::WindowState::Minimized);
    ASSERT_FALSE(w.tray.balloons().empty());
    EXPECT_EQ(w.tray.balloons().back().title, support::kReminderTitle);
}

TEST(Settings, FlagsReadTheirKeysAndKeepTheirValueOnOddText) {
    SimWorld w;
    // The numbers 1 and -1 and the word True all read as true and 0 as false, and spaces around
    // the equals sign are accepted.
    w.writeSettings(
        "[autodémarrage]\r\nDÉMARRER=1\r\nréduire = True\r\nWindows=oui\r\n"
        "[Sécurisation du tunnel VPN]\r\nActiver=-1\r\nAdresse IP de la passerelle=192.168.1.1\r\n"
        "[Divers]\r\nLog de déconnexions=0\r\n");
    ASSERT_FALSE(w.start().has_value());
    auto& s = w.prog().settings;
    EXPECT_TRUE(s.bAutoDemarrer);
    EXPECT_TRUE(s.bAutoReduire);
    EXPECT_FALSE(s.bAutoWin) << "oui is no flag: the start value stays";
    EXPECT_TRUE(s.bSecuTunnel);
    EXPECT_FALSE(s.bLog);
    EXPECT_EQ(s.sPasserelleIP, "192.168.1.1");
}

TEST(Settings, LongValuesReadBackCutAndWritesCreateTheFile) {
    SimWorld w;
    auto& core = w.prog().core;
    // The write reports success as the text 1. The file does not exist beforehand, and the write
    // makes it.
    EXPECT_EQ(support::WriteINI(core, "Paramètres du VPN", "Adresse IP", std::string(300, 'x')),
              "1");
    // 300 characters go in and 254 come back, without any sign that the value was cut.
    EXPECT_EQ(support::ReadINI(core, "Paramètres du VPN", "Adresse IP"), std::string(254, 'x'));
    EXPECT_EQ(support::ReadINI(core, "Paramètres du VPN", "absent"), "");
}

TEST(Settings, MissingFolderLeavesValuesEmptyAndCreatesNothing) {
    SimWorld w;
    // Even the parent of this folder is missing. The check at the end looks at the parent, so
    // creating any part of the path would be noticed.
    support::Core core(*w.platform, w.folder.file("gone/away"));
    EXPECT_EQ(support::WriteINI(core, "A", "b", "c"), "0");
    EXPECT_EQ(support::ReadINI(core, "A", "b"), "");
    support::WriteLog(core, support::kLogDisconnections, "x");
    EXPECT_FALSE(std::filesystem::exists(w.folder.file("gone")));
}

TEST(Settings, LogEntriesWithinOneSecondAreAllKept) {
    SimWorld w;
    auto& core = w.prog().core;
    support::WriteLog(core, support::kLogDisconnections, "first");
    w.loop.advance(400);
    support::WriteLog(core, support::kLogDisconnections, "second");
    w.loop.advance(100);
    support::WriteLog(core, support::kLogDisconnections, "third");
    w.loop.advance(1000);
    support::WriteLog(core, support::kLogDisconnections, "fourth");
    auto path = w.folder.file("Déconnexions.log");
    auto keys = support::profileKeys(path, "Log info");
    // The time to the second is the key, and two equal keys in one section could not be told
    // apart, hence the numbered suffix. The writes fall at 0, 400, 500 and 1500 ms: the first
    // three share 09:00:00 and the fourth falls in 09:00:01, where it needs no suffix.
    ASSERT_EQ(keys, (std::vector<std::string>{"22/12/2026 09:00:00", "22/12/2026 09:00:00 (2)",
                                              "22/12/2026 09:00:00 (3)", "22/12/2026 09:00:01"}));
    const char* texts[] = {"first", "second", "third", "fourth"};
    // The assertion above fixes the number of keys at four, which keeps the index within texts.
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(*support::profileRead(path, "Log info", keys[i]), texts[i]);
    EXPECT_NE(w.folder.read("Déconnexions.log").find("[Log info]\r\n"), std::string::npos);
}
