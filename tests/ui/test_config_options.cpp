// The options of the configuration dialog: the automatic start, the exclusive VPN and the
// blocking, the start-up entry, the help link and the update window.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/sim/SimDesktopUser.h"
#include "platform/sim/SimHttp.h"
#include "tests/ui/ConfigWorld.h"

using namespace vt;
using testkit::Config;
using What = sim::RouteLaunch::What;

// --- The options -----------------------------------------------------------------------------

TEST_F(Config, DemarrerAuLancementDecidesTheTwoBoxesBelowIt) {
    start();
    // Set in memory because the dialog takes these two flags from there and not from the file; the
    // settings written below could not tick them.
    core.settings.bAutoAppli = true;
    core.settings.bAutoReduire = true;
    settings("[Autodémarrage]\r\nDémarrer=1\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        auto& appli = f("CheckAutoAppli");
        auto& reduire = f("CheckAutoReduire");
        EXPECT_EQ(appli.value(), 1);
        EXPECT_EQ(reduire.value(), 1);
        // Unticking clears both boxes as well as disabling them, so ticking again cannot bring the
        // old choices back.
        f("CheckAutoWin", 1).click();  // unticked
        EXPECT_EQ(appli.value(), 0);
        EXPECT_EQ(reduire.value(), 0);
        EXPECT_FALSE(appli.enabled());
        EXPECT_FALSE(reduire.enabled());
        f("CheckAutoWin", 0).click();  // the other box runs the same rule
        EXPECT_FALSE(appli.enabled());
        f("CheckAutoWin", 1).click();  // ticked again
        EXPECT_TRUE(appli.enabled());
        EXPECT_TRUE(reduire.enabled());
        EXPECT_EQ(appli.value(), 0) << "enabled, not ticked";
        EXPECT_EQ(reduire.value(), 0);
        f("cmdFermer").click();
    });
    // The box was enabled at the close but not ticked, and it is the tick that gets written.
    EXPECT_EQ(ini("Autodémarrage", "Applications gérées"), "0");
}

TEST_F(Config, StartWithTheSessionNeverPointsIntoAFolderOthersMayChange) {
    start();
    settings("[Autodémarrage]\r\nWindows=1\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) { f("cmdFermer").click(); });
    ASSERT_EQ(w.desktopUser.entries().size(), 1u) << "from a folder of the user's";
    // The message after << is evaluated only if the check fails, so front() is not called on the
    // empty list of a passing run.
    EXPECT_TRUE(w.desktop.boxes.empty()) << boxTexts().front();

    // As when the program runs from /tmp: whoever puts a file there after a reboot would run
    // at the next log-on.
    w.system->owners[core.programFolder] = platform::Owner::Shared;
    // Nothing is changed in the dialog this time: "Windows=1" still stands in the file, and only
    // the owner of the folder differs from the first close.
    open([&](ui::FrmConfig&, forms::Form& f) { f("cmdFermer").click(); });
    EXPECT_TRUE(w.desktopUser.entries().empty()) << "the entry of the earlier close goes too";
    ASSERT_EQ(boxTexts(), std::vector<std::string>{lang("0092") + core.programFolder});
    // An empty text "0092" would let the comparison above succeed with the bare folder name,
    // leaving the user without an explanation.
    EXPECT_FALSE(lang("0092").empty());
    EXPECT_EQ(ini("Autodémarrage", "Windows"), "1") << "the choice itself is kept";
}

TEST_F(Config, WithoutTheAutomaticStartTheTwoBoxesAreDisabledAtActivation) {
    start();
    // Even with the flag set in memory the box must be disabled, which shows that the automatic
    // start, off here, decides and not the flag.
    core.settings.bAutoAppli = true;
    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_FALSE(f("CheckAutoAppli").enabled());
        EXPECT_FALSE(f("CheckAutoReduire").enabled());
        f("cmdFermer").click();
    });
}

TEST_F(Config, BlockingDuringTheReconnectionIsOfferedOnlyInExclusiveModeAndSaved) {
    start();
    const char* key = "Bloquer internet pendant la reconnexion";
    // Both options start ticked, so the clicks below take them off: the first on CheckSecuTunnel
    // disables the blocking and the second enables it again.
    settings(
        "[Sécurisation du tunnel VPN]\r\nActiver=1\r\nAdresse IP de la passerelle=192.168.1.1"
        "\r\nBloquer internet pendant la reconnexion=1\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        auto& block = f("CheckBloquerReconnexion");
        EXPECT_EQ(block.value(), 1);
        EXPECT_TRUE(block.enabled());
        f("CheckSecuTunnel").click();
        EXPECT_FALSE(block.enabled());
        f("CheckSecuTunnel").click();
        EXPECT_TRUE(block.enabled());
        // Clicked only now that the box is enabled again; the value 0 in the file comes from this
        // click, not from the disabling before.
        block.click();
        f("cmdFermer").click();
    });
    EXPECT_EQ(ini("Sécurisation du tunnel VPN", key), "0");
    // The second half starts from a saved file with the exclusive mode off, to see the box
    // disabled by the activation itself without any click.
    settings(
        "[Sécurisation du tunnel VPN]\r\nActiver=0\r\n"
        "Bloquer internet pendant la reconnexion=0\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_EQ(f("CheckBloquerReconnexion").value(), 0);
        EXPECT_FALSE(f("CheckBloquerReconnexion").enabled());
        f("cmdFermer").click();
    });
}

TEST_F(Config, UntickingVpnExclusifOrTheBlockingDuringABlockedReconnectionOpensTheBoxAgain) {
    start();
    // Either box alone must be enough, so each pass unticks one, leaves the other ticked and
    // builds the blocked state afresh.
    for (const char* box : {"CheckSecuTunnel", "CheckBloquerReconnexion"}) {
        SCOPED_TRACE(box);
        settings(
            "[Sécurisation du tunnel VPN]\r\nActiver=1\r\nAdresse IP de la passerelle=192.168.1.1"
            "\r\nBloquer internet pendant la reconnexion=1\r\n");
        // What a drop left: only the servers reachable, the redial based on the box's device.
        ASSERT_TRUE(routes.keepServersOnly("192.168.1.1", {"203.0.113.7"}));
        // Makes sure that the block is really in place; without it the checks after the close
        // would hold for a block that never existed.
        ASSERT_TRUE(routes.blockPresent);
        // The flag and the device go with the simulated routes: the program judges by its own
        // state, which has to tell the same story.
        w.prog().state.bRouteSupprimee = true;
        w.prog().state.sInterfaceBox = "eth0";
        open([&](ui::FrmConfig&, forms::Form& f) {
            f(box).click();
            f("cmdFermer").click();
        });
        // Only the last launch is looked at, since the list keeps those of the pass before and of
        // the preparation.
        EXPECT_EQ(routes.launches.back().what, What::AddDefault);
        EXPECT_TRUE(routes.defaultRoutePresent);
        EXPECT_TRUE(routes.serversRouted.empty());
        EXPECT_FALSE(routes.blockPresent);
        EXPECT_FALSE(w.prog().state.bRouteSupprimee);
        EXPECT_EQ(w.prog().state.sInterfaceBox, "") << "the next dial is an ordinary one";
    }
}

TEST_F(Config, UntickingVpnExclusifWhileTheRouteIsDeletedPutsItBackAtTheClose) {
    // The default route comes back only if three things meet: it was deleted, the box gets
    // unticked and a real gateway is known. The first row has all three and each of the others
    // lacks exactly one.
    struct Case {
        const char* name;
        const char* gateway;
        bool deleted;
        bool untick;
        bool putBack;
    } cases[] = {
        {"unticked while deleted", "192.168.1.1", true, true, true},
        {"still ticked", "192.168.1.1", true, false, false},
        {"route not deleted", "192.168.1.1", false, true, false},
        {"no gateway", "127.0.0.1", true, true, false},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(std::string("[Sécurisation du tunnel VPN]\r\nActiver=1\r\n") +
                 "Adresse IP de la passerelle=" + c.gateway + "\r\n");
        // The record grows over the whole test, and both the check before the close and the one
        // after it need to start from nothing.
        routes.launches.clear();
        w.prog().state.bRouteSupprimee = c.deleted;
        open([&](ui::FrmConfig&, forms::Form& f) {
            EXPECT_EQ(f("CheckSecuTunnel").value(), 1);
            if (c.untick) f("CheckSecuTunnel").click();
            // The click only changes the choice in the dialog; the route is touched when the close
            // applies it.
            EXPECT_TRUE(routes.launches.empty()) << "nothing before the close";
            f("cmdFermer").click();
        });
        if (c.putBack) {
            // The round brackets matter: they build a vector of two equal elements, so the same
            // launch for the same gateway is expected twice.
            EXPECT_EQ(routes.launches,
                      (std::vector<sim::RouteLaunch>(2, {What::AddDefault, "192.168.1.1", 2})));
            EXPECT_FALSE(w.prog().state.bRouteSupprimee);
        } else {
            EXPECT_TRUE(routes.launches.empty());
        }
    }
}

TEST_F(Config, TheStartUpEntryFollowsLancerAvecWindowsAtEveryClose) {
    testkit::TempFolder home;
    sim::SimDesktopUser user(home.str());
    // Replaced before start(), so that the program works with this user from its first step and
    // the counters see all of its writes.
    w.rewire(user);
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        f("CheckAutoWin", 0).click();
        w.desktop.answerNextMessageBox(platform::kIdCancel);
        closeBox(f);  // refused, yet the entry is made
        // Counted while the dialog is still open, between the refused close and the accepted one.
        ASSERT_EQ(user.entries().size(), 1u);
        f("cmdFermer").click();
    });
    // One write for the refused close and one for the accepted one: the entry is written again
    // without a look at whether it is there already.
    EXPECT_EQ(user.writes, 2) << "once per close attempt";
    auto entries = user.entries();
    // Has to stop the test if the entry is missing, because the [] below would quietly insert an
    // empty one.
    ASSERT_EQ(entries.count("VPN Tessavon.desktop"), 1u);
    EXPECT_NE(entries["VPN Tessavon.desktop"].find(w.folder.file("DurEravoduv")),
              std::string::npos);
    EXPECT_EQ(ini("Autodémarrage", "Windows"), "1");

    open([&](ui::FrmConfig&, forms::Form& f) {
        EXPECT_EQ(f("CheckAutoWin", 0).value(), 1);
        // The box was ticked from the saved setting, so this click unticks it and the close has to
        // take the entry away.
        f("CheckAutoWin", 0).click();
        f("cmdFermer").click();
    });
    EXPECT_TRUE(user.entries().empty());
    EXPECT_EQ(user.removals, 1);
}

TEST_F(Config, TheHelpLinkOpensTheConfiguredPage) {
    start();
    settings("[Adresses]\r\nSite=https://aide.example.net\r\n");
    open([&](ui::FrmConfig& d, forms::Form& f) {
        auto& link = f("LabelTutoURL");
        EXPECT_EQ(link.toolTip(), "https://aide.example.net/p/aide.html");
        link.onMouseMove({});
        EXPECT_TRUE(d.linkUnderlined());
        EXPECT_EQ(w.desktop.handCursors, 1);
        // The underline goes when the mouse moves over the frame around the link, so the frame's
        // handler must keep clearing it.
        f("Frame2").onMouseMove({});
        EXPECT_FALSE(d.linkUnderlined());
        // The click opens the address held in the tool tip, which the next test uses to try other
        // targets.
        link.click();
        EXPECT_EQ(w.desktop.opened,
                  std::vector<std::string>{"https://aide.example.net/p/aide.html"});
        f("cmdFermer").click();
    });
}

TEST_F(Config, TheHelpLinkOfALanguageFileOpensOnlyAWebPage) {
    start();
    // A file address, a bare path and a script scheme: the link may come from a language file, and
    // opening one of these could start something on the user's machine.
    for (const char* link : {"file:///etc/passwd", "/tmp/theirs.desktop", "javascript:x"}) {
        SCOPED_TRACE(link);
        open([&](ui::FrmConfig&, forms::Form& f) {
            f("LabelTutoURL").setToolTip(link);  // as a language file's ToolTipText sets it
            f("LabelTutoURL").click();
            f("cmdFermer").click();
        });
        // The record is not cleared between the passes, so it has to stay empty through all three
        // links.
        EXPECT_TRUE(w.desktop.opened.empty());
    }
}

TEST_F(Config, AfterTheUpdateWindowEachListHoldsEachEntryOnce) {
    sim::SimHttp http{w.loop};
    w.rewire(http);
    // The reply must be ready before the update window asks for it. The text is in Windows-1252,
    // where \xE8 is "è"; the letter r after it is no hexadecimal digit, so the escape ends there.
    http.serve(
        "http://downloads.tessavon.example.org/project/dureravoduv/Windows/Version/version.ini",
        sim::SimResponse::ok("[Derni\xE8re version]\r\nv=1.4.14\r\n"));
    start();
    settings(
        "[Paramètres du VPN]\r\nAdresse IP=10.8.0.6\r\n"
        "[Sécurisation du tunnel VPN]\r\nAdresse IP de la passerelle=192.168.1.1\r\n"
        "[Paramètres des applications]\r\nNombre d'applications=1\r\nApplication1=/opt/a/app\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        f("CheckLog").click();  // an unsaved choice, replaced by the next activation
        // Returns when the update window has closed. The dialog is then activated a second time
        // and fills its lists again, which would double each entry if they were not emptied first.
        f("cmdUpdate").click();
        EXPECT_NE(std::find(w.desktop.shownForms.begin(), w.desktop.shownForms.end(),
                            "frmCheckUpdate (modal)"),
                  w.desktop.shownForms.end());
        EXPECT_EQ(f("ComboPasserelleIP").items(),
                  (std::vector<std::string>{"192.168.1.1", "127.0.0.1"}));
        EXPECT_EQ(f("ComboVpnIP").items(), std::vector<std::string>{"10.8.0.6"});
        // The counts from 0 to 6 make seven entries; a list filled twice would hold fourteen.
        EXPECT_EQ(f("ComboNombreApplications").items().size(), 7u);
        EXPECT_EQ(f("ComboNombreApplications").text(), "1");
        EXPECT_EQ(f("ListAppli").items(), std::vector<std::string>{"/opt/a/app"});
        EXPECT_EQ(f("ComboLang").items(), core.lang.colLangues);
        EXPECT_EQ(f("CheckLog").value(), 0);
        f("cmdFermer").click();
    });
}
