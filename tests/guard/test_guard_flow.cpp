// The managed applications on the simulated computer: what is ended, in which order, and what is
// started again.
#include <gtest/gtest.h>

#include "guard/DelIconSystray.h"
#include "guard/KillProcess.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimTrayIcons.h"
#include "supervisor/FrmMainHandlers.h"
#include "support/ErrorReport.h"
#include "support/Lang.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
using testkit::SimWorld;

namespace {

// Runs the guard's stop and relaunch against simulated processes and tray icons and checks what
// they did and in which order. GuardWorld writes the applications into a settings file, wires in
// the simulated services and starts the program; a test then creates processes, calls the guard
// with managedApps and reads the recordings in procs and icons. Work queued with loop.after(0,
// ...) runs when the guard lets pending events through, which lets a test step into the middle of
// a stop or a relaunch. Icon removal and name matching are also tested by themselves.
struct App {
    std::string path;
    bool ticked = true;
};

// A program whose settings name the applications, on a computer whose processes and
// notification area the test controls.
struct GuardWorld : SimWorld {
    sim::SimProcesses procs;
    // Takes the address of procs, so procs stays declared first. Through this link icon removals
    // enter procs.journal beside the terminations, which makes their relative order testable.
    sim::SimTrayIcons icons{&procs};

    explicit GuardWorld(const std::vector<App>& apps, bool withServices = true) {
        std::string ini = "[Paramètres des applications]\r\nNombre d'applications=" +
                          std::to_string(apps.size()) + "\r\n";
        // The two kinds of key count differently: the first program is Application1 with
        // Checkbox0.
        for (std::size_t i = 0; i < apps.size(); ++i) {
            ini += "Application" + std::to_string(i + 1) + "=" + apps[i].path + "\r\n";
            ini += "Checkbox" + std::to_string(i) + "=" + (apps[i].ticked ? "1" : "0") + "\r\n";
        }
        writeSettings(ini);
        if (withServices) {
            rewire(procs);
            rewire(icons);
        }
        EXPECT_FALSE(start().has_value());
    }
    support::Core& core() { return prog().core; }
    std::string label() { return main()("lblOperationEnCours").caption(); }
    std::string closing(const std::string& name) {
        return support::GetLangString(core(), "0037") + name;
    }
    std::string id(std::uint32_t pid) { return std::to_string(pid); }
};

}  // namespace

TEST(FermerAppli, EndsEveryInstanceOfATickedProgramEachRightAfterItsIcon) {
    GuardWorld w({{"/opt/qbittorrent/qbittorrent"}});
    auto first = w.procs.process("qbittorrent");
    auto browser = w.procs.process("firefox");
    auto second = w.procs.process("QBittorrent");         // letter case does not matter
    auto lookalike = w.procs.process("qbittorrent-nox");  // a longer name is another program
    w.icons.icon(browser, "/firefox");
    w.icons.icon(first, "/qbt");
    w.icons.icon(second, "/qbt2");
    ASSERT_FALSE(w.prog().state.bApplisFermees);

    guard::FermerAppli(w.core(), supervisor::managedApps(w.prog()));

    EXPECT_EQ(w.procs.terminated, (std::vector<std::uint32_t>{first, second}));
    // The journal must alternate between icon and kill. Removing both icons first and killing
    // afterwards would leave the terminated list above unchanged and fail only here.
    EXPECT_EQ(w.procs.journal,
              (std::vector<std::string>{
                  "icon-removed " + w.id(first) + " /qbt", "terminate " + w.id(first),
                  "icon-removed " + w.id(second) + " /qbt2", "terminate " + w.id(second)}));
    EXPECT_TRUE(w.procs.running(browser));
    EXPECT_TRUE(w.procs.running(lookalike));
    EXPECT_EQ(w.icons.shown().size(), 1u) << "the browser keeps its icon";
    EXPECT_EQ(w.icons.listings, 1) << "the notification area is read once for the whole stop";
    EXPECT_EQ(w.label(), w.closing("qbittorrent"));
    EXPECT_EQ(w.closing("qbittorrent"), "Fermeture de qbittorrent");
    EXPECT_TRUE(w.prog().state.bApplisFermees);
}

TEST(FermerAppli, LetsPendingEventsRunAfterEachTermination) {
    GuardWorld w({{"/usr/bin/transmission-gtk"}});
    auto a = w.procs.process("transmission-gtk");
    auto b = w.procs.process("transmission-gtk");
    std::vector<std::size_t> seen;
    w.loop.after(0, [&] { seen.push_back(w.procs.terminated.size()); });
    // This event queues another one while it runs. The guard has to keep going until the queue is
    // empty: a single pass would leave the inner event until after the second kill, and seen would
    // read {1, 2}.
    w.loop.after(0, [&] { w.loop.after(0, [&] { seen.push_back(w.procs.terminated.size()); }); });
    guard::FermerAppli(w.core(), supervisor::managedApps(w.prog()));
    EXPECT_EQ(w.procs.terminated, (std::vector<std::uint32_t>{a, b}));
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 1})) << "events ran after the first kill";
}

TEST(FermerAppli, WithNothingToEndOnlyTheFlagChanges) {
    struct Case {
        const char* what;
        bool withServices;
        bool failSnapshot;
    } cases[] = {{"no instance runs", true, false},
                 {"the processes cannot be listed", true, true},
                 {"the host gives no process service", false, false}};
    for (auto& c : cases) {
        GuardWorld w({{"/opt/qbittorrent/qbittorrent"}}, c.withServices);
        w.procs.failSnapshot = c.failSnapshot;
        // A matching process does exist in this case, so the empty terminated list comes from the
        // failed listing and not from a lack of targets.
        if (c.failSnapshot) w.procs.process("qbittorrent");
        w.main()("lblOperationEnCours").setCaption("before");
        guard::FermerAppli(w.core(), supervisor::managedApps(w.prog()));
        EXPECT_EQ(w.label(), "before") << c.what;
        EXPECT_TRUE(w.procs.terminated.empty()) << c.what;
        // The notification area is not read at all when there is no process to end.
        EXPECT_EQ(w.icons.listings, 0) << c.what;
        EXPECT_TRUE(w.prog().state.bApplisFermees) << c.what;
    }
}

TEST(FermerAppli, AProcessThatIsGoneOrRefusesIsSkippedSilently) {
    GuardWorld w({{"/usr/bin/deluge"}});
    // The two that cannot be ended are created first, so the stop has to carry on past both to
    // reach the third.
    auto refuses = w.procs.process("deluge");
    auto gone = w.procs.process("deluge");
    auto ends = w.procs.process("deluge");
    w.procs.cannotBeKilled(refuses);
    w.procs.goneBeforeKill(gone);
    guard::FermerAppli(w.core(), supervisor::managedApps(w.prog()));
    EXPECT_EQ(w.procs.terminated, (std::vector<std::uint32_t>{ends}));
    EXPECT_TRUE(w.procs.running(refuses));
    // Neither a message box nor the error form may appear, and the closed flag is set below even
    // though one instance survives.
    EXPECT_TRUE(w.desktop.boxes.empty());
    for (auto& shown : w.desktop.shownForms)
        EXPECT_EQ(shown.find("frmMessageErreur"), std::string::npos);
    EXPECT_EQ(w.label(), w.closing("deluge"));
    EXPECT_TRUE(w.prog().state.bApplisFermees);
}

TEST(Guard, UntickedAndFreeSlotsAreNeitherEndedNorStarted) {
    GuardWorld w({{"/usr/bin/transmission-gtk"}, {"/usr/bin/deluge", false}});
    auto kept = w.procs.process("deluge");
    auto nameless = w.procs.process("");  // would match a free slot's empty name
    auto ended = w.procs.process("transmission-gtk");
    // Free slots are ticked as well, so the tick alone cannot select a slot; an empty name has to
    // rule it out.
    ASSERT_EQ(w.main()("chkApplicationSupporte", 3).value(), 1) << "free slots stay ticked";

    guard::FermerAppli(w.core(), supervisor::managedApps(w.prog()));
    EXPECT_EQ(w.procs.terminated, (std::vector<std::uint32_t>{ended}));
    EXPECT_TRUE(w.procs.running(kept));
    EXPECT_TRUE(w.procs.running(nameless));

    // A slot is started only while the VPN counts as connected, so each relaunch test sets this
    // before the call.
    w.prog().state.bVpnConnecte = true;
    guard::RelancerAppli(w.core(), supervisor::managedApps(w.prog()));
    ASSERT_EQ(w.procs.started.size(), 1u);
    EXPECT_EQ(w.procs.started[0].path, "/usr/bin/transmission-gtk");
}

TEST(RelancerAppli, StartsEveryTickedProgramAgainEvenWhileItRuns) {
    GuardWorld w({{"/opt/qbittorrent/qbittorrent"}, {"/home/u/bin/my.app"}});
    w.procs.process("qbittorrent");
    w.prog().state.bVpnConnecte = true;
    std::size_t startedWhenEventsRan = 0;
    // The value 1 places the event between the two starts; if events ran only at the end it would
    // record 2.
    w.loop.after(0, [&] { startedWhenEventsRan = w.procs.started.size(); });

    guard::RelancerAppli(w.core(), supervisor::managedApps(w.prog()));
    ASSERT_EQ(w.procs.started.size(), 2u);
    EXPECT_EQ(w.procs.started[0].path, "/opt/qbittorrent/qbittorrent");
    EXPECT_EQ(w.procs.started[1].path, "/home/u/bin/my.app");
    EXPECT_EQ(w.procs.started[0].workingFolder, w.folder.str());
    EXPECT_EQ(w.procs.pids("qbittorrent").size(), 2u) << "a running program is started again";
    EXPECT_EQ(startedWhenEventsRan, 1u) << "events run after each start";

    // The link monitor runs it twice in one tick when both of its reasons hold.
    guard::RelancerAppli(w.core(), supervisor::managedApps(w.prog()));
    // Two slots in two calls make 4 starts. The count of qbittorrent is 3 because one instance was
    // running before the first call.
    EXPECT_EQ(w.procs.started.size(), 4u);
    EXPECT_EQ(w.procs.pids("qbittorrent").size(), 3u);
}

TEST(RelancerAppli, AProgramThatDoesNotStartIsNoFailure) {
    GuardWorld w({{"/gone/qbittorrent"}, {"/usr/bin/deluge"}});
    w.procs.cannotStart("/gone/qbittorrent");
    w.prog().state.bVpnConnecte = true;
    guard::RelancerAppli(w.core(), supervisor::managedApps(w.prog()));
    // A failed start leaves no entry in started, so the single entry is the second slot and shows
    // that the loop went on.
    ASSERT_EQ(w.procs.started.size(), 1u);
    EXPECT_EQ(w.procs.started[0].path, "/usr/bin/deluge");
    EXPECT_TRUE(w.prog().core.report.sErreur.empty());
}

TEST(RelancerAppli, AStopKeepsWhatItStoppedStopped) {
    // A user's Stop can run inside the events the relaunch lets through; once it has ended the
    // applications and hung up, the slots after it must not bring them back.
    struct Case {
        const char* what;
        bool stopRunningAtCall;
        bool stopInsideRelaunch;
        bool stopStillRunning;
        // Expected starts: 0 when the stop flag is set at the call, 1 when the stop arrives with
        // the events that follow the start of a.
        std::size_t started;
    } cases[] = {{"a stop runs when the relaunch is asked", true, false, false, 0},
                 {"a whole stop runs inside the relaunch", false, true, false, 1},
                 {"a stop is still running inside the relaunch", false, true, true, 1}};
    for (auto& c : cases) {
        GuardWorld w({{"/usr/bin/a"}, {"/usr/bin/b"}, {"/usr/bin/c"}});
        auto& s = w.prog().state;
        s.bVpnConnecte = true;
        s.bArretEnCours = c.stopRunningAtCall;
        if (c.stopInsideRelaunch)
            w.loop.after(0, [&] {
                // This runs after a has started and ends it again. If the stop then completes, its
                // own flag is cleared and only the lost connection is left to hold back b and c;
                // if it is still running, only its flag does. The relaunch therefore has to look
                // at both flags again before each slot.
                s.bArretEnCours = true;
                guard::FermerAppli(w.core(), supervisor::managedApps(w.prog()));
                if (!c.stopStillRunning) {
                    s.bVpnConnecte = false;
                    s.bArretEnCours = false;
                }
            });
        guard::RelancerAppli(w.core(), supervisor::managedApps(w.prog()));
        EXPECT_EQ(w.procs.started.size(), c.started) << c.what;
        // This includes a: the inner stop ended the one program that had been started.
        EXPECT_TRUE(w.procs.pids("a").empty() && w.procs.pids("b").empty() &&
                    w.procs.pids("c").empty())
            << c.what;
    }
}

TEST(RelancerAppli, AFailureIsReportedFromTheMainWindowAndEndsIt) {
    GuardWorld w({{"/usr/bin/a"}, {"/usr/bin/b"}});
    w.prog().state.bVpnConnecte = true;
    // Hidden first, so that visible() below shows the error path at work.
    w.main().setVisible(false);
    // The exception comes out of an event, so it reaches the relaunch between the two starts. Its
    // handler reports the failure and leaves the loop, which is why b is not started.
    w.loop.after(0, [] { throw support::Failure(13, "Type mismatch"); });
    // The error form is modal, so the click that closes it is arranged before the call.
    w.desktop.whenShownModal("frmMessageErreur", [](forms::Form& f) { f("cmdQuitter").click(); });
    guard::RelancerAppli(w.core(), supervisor::managedApps(w.prog()));
    EXPECT_EQ(w.procs.started.size(), 1u);
    // The reported text names the window, the procedure and its line number 30, so a change to any
    // of these in RelancerAppli has to be repeated here.
    EXPECT_NE(w.prog().core.report.sErreur.find(
                  "fenêtre frmMain de la procédure RelancerAppli à la ligne 30 : Type mismatch"),
              std::string::npos)
        << w.prog().core.report.sErreur;
    EXPECT_TRUE(w.main().visible()) << "the main-window variant shows it again";
    EXPECT_EQ(w.main().windowState(), forms::WindowState::Minimized);
}

TEST(CDelIconSystray, RemovesOnlyTheFirstIconOfTheProcess) {
    struct Case {
        const char* what;
        int iconsOfProcess;
        bool absent;
        bool found;
    } cases[] = {{"no icon", 0, false, false},
                 {"two icons", 2, false, true},
                 {"no notification area", 1, true, false}};
    for (auto& c : cases) {
        GuardWorld w({});
        auto pid = w.procs.process("qbittorrent");
        auto other = w.icons.icon(w.procs.process("firefox"));
        std::vector<platform::TrayIconEntry> own;
        for (int i = 0; i < c.iconsOfProcess; ++i) own.push_back(w.icons.icon(pid));
        // Set after the icon was created, so the third row has an icon of the process but no area
        // to find it in.
        w.icons.absent = c.absent;
        auto before = w.icons.shown();

        guard::CDelIconSystray remover(w.core());
        EXPECT_EQ(remover.DelIconByPID(pid), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(w.icons.removed, (std::vector<platform::TrayIconEntry>{own[0]})) << c.what;
            // The browser's icon was added first, then own[0] and own[1]; taking out own[0] leaves
            // the other two in that order.
            EXPECT_EQ(w.icons.shown(), (std::vector<platform::TrayIconEntry>{other, own[1]}));
        } else {
            EXPECT_EQ(w.icons.shown(), before) << c.what;
        }
        EXPECT_TRUE(w.procs.running(pid)) << "removing the icon leaves the process alone";
    }
}

TEST(MatchesSlot, TheProgramsNameOrTheScriptItRunsWholeAndWithoutRegardToCase) {
    struct Case {
        const char *exe, *script, *tag;
        bool matches;
    } cases[] = {
        {"qbittorrent", "", "qbittorrent", true},
        {"QBITTORRENT", "", "qbittorrent", true},
        {"python3.11", "deluge-client.py", "deluge-client.py", true},
        {"python3.11", "Deluge-Client.PY", "deluge-client.py", true},
        {"bash", "vpn-launcher.sh", "vpn-launcher.sh", true},
        {"deluge", "Deluge-2.1.AppImage", "deluge-2.1.appimage", true},
        {"python3.11", "deluge-client.py", "python3.11", true},  // the interpreter itself named
        {"python3.11", "deluge-client.py", "deluge-client", false},
        {"python3.11", "", "deluge-client.py", false},
        {"python3.11", "deluge-client.py.bak", "deluge-client.py", false},
        {"", "", "deluge-client.py", false},
    };
    for (auto& c : cases) {
        // The list is made of parallel columns: executable names, pids and script names. Index 0
        // picks the only row. Each tag in the table is lower case, so the differences in case are
        // all on the process side.
        guard::ProcessList list{{c.exe}, {1234}, {c.script}};
        EXPECT_EQ(guard::MatchesSlot(list, 0, c.tag), c.matches)
            << c.exe << " / " << c.script << " / " << c.tag;
    }
}

TEST(FermerAppli, EndsTheUsersScriptsAndProgramsButNeverAnotherUsersProcessOfTheSameName) {
    GuardWorld w({{"/opt/qbittorrent/qbittorrent"}, {"/home/u/bin/Deluge-Client.py"}});
    auto ours = w.procs.process("qbittorrent");
    auto theirs = w.procs.foreignProcess("qbittorrent");
    auto script = w.procs.scriptProcess("python3.11", "deluge-client.py");
    auto otherScript = w.procs.scriptProcess("python3.11", "backup.py");
    auto theirScript = w.procs.foreignProcess("python3.11");

    guard::FermerAppli(w.core(), supervisor::managedApps(w.prog()));

    // Three python3.11 processes exist and only the user's one with the matching script ends: the
    // interpreter's name is no match for a slot that names a script.
    EXPECT_EQ(w.procs.terminated, (std::vector<std::uint32_t>{ours, script}));
    for (auto kept : {theirs, otherScript, theirScript}) EXPECT_TRUE(w.procs.running(kept)) << kept;
    for (auto& entry : w.procs.journal)
        EXPECT_EQ(entry.find(w.id(theirs)), std::string::npos) << "never tried, never reported";
    // Matching ignores case, but the label keeps the spelling of the settings.
    EXPECT_EQ(w.label(), w.closing("Deluge-Client.py"));
}

TEST(FermerAppli, APidGivenToANewProcessAfterTheListingIsNeverHit) {
    GuardWorld w({{"/opt/qbittorrent/qbittorrent"}});
    auto first = w.procs.process("qbittorrent");
    auto second = w.procs.process("qbittorrent");
    // While the events run after the first kill, the second instance exits and its pid goes to
    // the user's shell.
    w.loop.after(0, [&] { w.procs.reusePid(second, "bash"); });

    guard::FermerAppli(w.core(), supervisor::managedApps(w.prog()));

    EXPECT_EQ(w.procs.terminated, (std::vector<std::uint32_t>{first}));
    EXPECT_TRUE(w.procs.running(second)) << "the shell that has the pid now lives on";
    EXPECT_EQ(w.procs.pids("bash"), (std::vector<std::uint32_t>{second}));
}
