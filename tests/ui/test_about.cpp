// The about box on the simulated computer: modal from the main window, not from the tray, the
// tray held off while it is open, its title and its links.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Tray.h"
#include "support/Translate.h"
#include "tests/ui/TileWorld.h"
#include "ui/FrmAbout.h"
#include "ui/FrmAboutLayout.h"

using namespace vt;
using testkit::TileWorld;

// Opens the about box by its two ways, the main window's button and the tray entry, and follows
// core.bFormModal, which is set while the box is open either way and makes the tray ignore the
// mouse until it is cleared on closing. The links are then clicked and compared with what the
// simulated desktop was asked to open. A link's target is held in its control, filled from
// settings or language, and is checked at the click, so the tests prepare settings and language
// before the box opens and alter a tag after it.
TEST(About, QuestionMarkShowsItModallyAndTheTrayIgnoresTheMouseMeanwhile) {
    TileWorld w;
    w.launch();
    bool modalWhileOpen = false;
    // Plays the user while the modal box is open, so it has to be registered before the click and
    // has to close the box itself.
    w.desktop.whenShownModal("frmAbout", [&](forms::Form& box) {
        modalWhileOpen = w.prog().core.bFormModal;
        w.tray.activate(platform::TrayActivation::ContextMenu);
        w.tray.activate(platform::TrayActivation::DoubleClick);
        box("cmdQuit").click();
    });
    // Hidden first, so that a double click on the tray that got through would be seen by the
    // window coming back.
    w.main().setVisible(false);
    w.main()("cmdAbout").click();
    EXPECT_EQ(w.desktop.shownForms.back(), "frmAbout (modal)");
    EXPECT_TRUE(modalWhileOpen);
    EXPECT_TRUE(w.desktop.poppedMenus.empty());
    EXPECT_FALSE(w.main().visible()) << "the double click was ignored too";
    EXPECT_FALSE(w.box().loaded());
    EXPECT_FALSE(w.prog().core.bFormModal);
    // The same tray action now opens the menu, which shows that the empty list above was due to
    // the open box.
    w.tray.activate(platform::TrayActivation::ContextMenu);
    EXPECT_EQ(w.desktop.poppedMenus, (std::vector<std::string>{"mnuPopup"}));
}

TEST(About, QuestionMarkDoesNothingWhileADialRuns) {
    TileWorld w;
    w.launch();
    // Set by hand in place of a running dial; the button then neither loads the box nor touches
    // the modal flag.
    w.prog().state.bRasdialEnCours = true;
    w.main()("cmdAbout").click();
    EXPECT_FALSE(w.box().loaded());
    EXPECT_FALSE(w.prog().core.bFormModal);
}

TEST(About, TrayEntryShowsItWithoutBlockingUntilItIsClosed) {
    TileWorld w;
    w.launch();
    w.main()("mnuPopupAbout").click();
    // Listed without "(modal)": the click returns with the box still open, so the test closes it
    // from outside instead of from a callback.
    EXPECT_EQ(w.desktop.shownForms.back(), "frmAbout");
    ASSERT_TRUE(w.box().loaded());
    // The flag is set although the box does not block, since the tray goes by the flag and not by
    // the way the box was shown.
    EXPECT_TRUE(w.prog().core.bFormModal);
    w.tray.activate(platform::TrayActivation::ContextMenu);
    EXPECT_TRUE(w.desktop.poppedMenus.empty());
    w.box()("cmdQuit").click();
    EXPECT_FALSE(w.box().loaded());
    EXPECT_FALSE(w.prog().core.bFormModal);
    w.tray.activate(platform::TrayActivation::ContextMenu);
    EXPECT_EQ(w.desktop.poppedMenus.size(), 1u);
}

TEST(About, TitleNamesTheVersionAndThePortablePackage) {
    for (bool portable : {false, true}) {
        TileWorld w;
        // The marker's presence is enough, its content is empty. It is written before launch()
        // because the start decides whether the program is portable.
        if (portable) w.folder.write(support::kPortableMarker, "");
        w.launch();
        w.main()("mnuPopupAbout").click();
        EXPECT_EQ(w.box()("lblTitle").caption(),
                  portable ? "VPN Tessavon 1.4.14 portable" : "VPN Tessavon - 1.4.14");
    }
}

TEST(About, LinksOpenTheNoticeAndTheAddressesOfTheSettings) {
    TileWorld w;
    w.writeSettings(
        "[Adresses]\r\nSite=https://site.test\r\nPageDon=https://site.test/don\r\n"
        "SiteProjet=projets.test\r\n");
    w.launch();
    w.main()("mnuPopupAbout").click();
    auto& box = w.box();
    // SiteProjet is given as a bare host: the scheme is put in front and the project's path
    // behind. Site already has its scheme and is used as it stands.
    EXPECT_EQ(box("lblURL", 0).toolTip(), "https://projets.test/projects/dureravoduv");
    EXPECT_EQ(box("cmdSiteWeb").toolTip(), "https://site.test");
    // The expected list below follows this order of clicks. findKey takes the index as part of the
    // name, so "lblURL(1)" is the control that box("lblURL", 1) returns.
    for (const char* key : {"lblNotice", "lblURL(1)", "lblURL(0)", "cmdSiteWeb"})
        box.findKey(key)->click();
    EXPECT_EQ(w.desktop.opened,
              (std::vector<std::string>{w.folder.file("Lisez-moi.html"), "https://site.test/don",
                                        "https://projets.test/projects/dureravoduv",
                                        "https://site.test"}));
}

TEST(About, TheNoticeIsTheDocumentOfTheLanguageShippedBesideTheProgram) {
    for (const char* language : {"Français", "English"}) {
        SCOPED_TRACE(language);
        TileWorld w;
        w.launch();
        // Switched before the box opens, so the notice link carries the file name of the new
        // language in its tag.
        support::SwitchLanguage(w.prog().core, language);
        w.main()("mnuPopupAbout").click();
        w.box()("lblNotice").click();
        ASSERT_EQ(w.desktop.opened.size(), 1u);
        const std::string name = w.box()("lblNotice").tag();
        EXPECT_EQ(w.desktop.opened[0], w.folder.file(name));
        EXPECT_EQ(name, std::string(language) == "English" ? "ReadMe.html" : "Lisez-moi.html");
        // Reads the document from the source language folder. If it were missing, the text would
        // be empty and both searches below would fail.
        std::ifstream doc(std::filesystem::u8path(testkit::sourceLangDir() + "/" + name));
        std::stringstream text;
        text << doc.rdbuf();
        EXPECT_NE(text.str().find("ping_group_range"), std::string::npos) << "shipped: " << name;
        EXPECT_NE(text.str().find("VPN Tessavon.ini"), std::string::npos);
    }
}

// A tag is accepted as a plain file name and nothing more. A slash, a backslash, an empty text or
// the bare ".." falls back to Lisez-moi.html, so a language file cannot lead out of the program's
// folders.
TEST(About, ANoticeNameThatIsNoPlainFileNameOpensTheBuiltInOne) {
    TileWorld w;
    const struct {
        const char* tag;
        const char* opened;
    } cases[] = {
        {"ReadMe.html", "ReadMe.html"},
        {"", "Lisez-moi.html"},
        {"../../home/user/.bashrc", "Lisez-moi.html"},
        {"/usr/bin/xterm", "Lisez-moi.html"},
        {"..\\evil.desktop", "Lisez-moi.html"},
        {"..", "Lisez-moi.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::NoticePath(w.prog().core, c.tag), w.folder.file(c.opened)) << c.tag;
}

TEST(About, AnAddressThatIsNoWebPageIsNeverOpened) {
    struct Case {
        const char* address;
        bool opened;
    } cases[] = {{"HTTPS://site.test/don", true},
                 {"file:///etc/passwd", false},
                 {"/usr/bin/xterm", false},
                 {"javascript:alert(1)", false},
                 {"https://", false},
                 {"https:///etc", false},
                 {"https://site.test/a b", false},
                 {"https://site.test/\nExec=x", false}};
    for (const auto& c : cases) {
        TileWorld w;
        w.launch();
        w.main()("mnuPopupAbout").click();
        // Set after the box has opened, as opening it fills the links.
        w.box()("lblURL", 1).setTag(c.address);  // as a language file may set it
        w.box()("lblURL", 1).click();
        EXPECT_EQ(w.desktop.opened.size(), c.opened ? 1u : 0u) << c.address;
        EXPECT_TRUE(w.box().loaded()) << "nothing else happens";
    }
}

TEST(About, PointerOnALinkUnderlinesItAndTheBackgroundClearsIt) {
    TileWorld w;
    w.launch();
    w.main()("mnuPopupAbout").click();
    auto& box = w.box();
    auto underlined = [&](const char* key) { return box.findKey(key)->font().underline; };
    const forms::MouseArgs move{};
    box("lblURL", 0).onMouseMove(move);
    EXPECT_TRUE(underlined("lblURL(0)"));
    EXPECT_FALSE(underlined("lblNotice"));
    EXPECT_EQ(w.desktop.handCursors, 1);
    box("lblNotice").onMouseMove(move);
    EXPECT_TRUE(underlined("lblNotice"));
    // A move over the form itself means that the pointer has left the links, so the underline goes
    // from all three at once.
    box.onMouseMove(move);
    for (const char* key : {"lblNotice", "lblURL(0)", "lblURL(1)"})
        EXPECT_FALSE(underlined(key)) << key;
    // Compared with a newly made form, so the whole font has to be restored and not just the
    // underline.
    EXPECT_EQ(box("lblNotice").font(), forms::makeFrmAbout()->find("lblNotice")->font())
        << "back to the link's own font";
}
