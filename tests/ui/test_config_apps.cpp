// The managed applications in the configuration dialog, and the open-file dialog it browses with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "tests/ui/ConfigWorld.h"
#include "ui/CCommonDialog.h"

using namespace vt;
using testkit::Config;

namespace {
constexpr const char* kApplis = "Paramètres des applications";
}  // namespace

// --- The managed applications ------------------------------------------------------------------

TEST_F(Config, TheBrowseButtonSaysWhatItWillDo) {
    start();
    open([&](ui::FrmConfig&, forms::Form& f) {
        auto& count = f("ComboNombreApplications");
        // The items run from 0 in steps of one, so the index of an entry is also its count. Six is
        // the highest, which is why a stored 7 fails further down.
        EXPECT_EQ(count.items(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
        EXPECT_EQ(f("cmdAjouterAppli").caption(), lang("0057"));
        count.setListIndex(2);
        // The caption depends on whether the count is zero: 0057 for none, 0058 for one or more.
        // It changes with the choice, before any browsing.
        EXPECT_EQ(f("cmdAjouterAppli").caption(), lang("0058"));
        count.setListIndex(0);
        EXPECT_EQ(f("cmdAjouterAppli").caption(), lang("0057"));
        f("cmdFermer").click();
    });
}

TEST_F(Config, ABrowseCancelledHalfWayKeepsWhatWasPicked) {
    start();
    settings(
        "[Paramètres des applications]\r\nNombre d'applications=3\r\nApplication1=/old/one\r\n"
        "Application2=/old/two\r\nApplication3=/old/three\r\n");
    // Each open-file dialog uses up one queued answer, and nullopt is a cancel. With a count of 3,
    // the cancel at the second dialog means the third is never shown.
    w.desktop.pickNextFile("/opt/qbittorrent/qbittorrent");
    w.desktop.pickNextFile(std::nullopt);
    open([&](ui::FrmConfig& d, forms::Form& f) {
        EXPECT_EQ(f("ListAppli").items().size(), 3u);
        f("ComboNombreApplications").setListIndex(3);
        f("cmdAjouterAppli").click();
        // The three old paths are gone: browsing starts from an empty list and does not replace
        // entries one by one.
        EXPECT_EQ(f("ListAppli").items(), std::vector<std::string>{"/opt/qbittorrent/qbittorrent"});
        EXPECT_EQ(d.sFichierAppli(), "/opt/qbittorrent/qbittorrent");
        // The count follows the files really picked, 1, and not the 3 that was asked for.
        EXPECT_EQ(core.settings.sNombreApplications, "1");
        EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "1") << "written as each file is picked";
        EXPECT_EQ(ini(kApplis, "Application1"), "/opt/qbittorrent/qbittorrent");
        EXPECT_EQ(ini(kApplis, "Application2"), "/old/two") << "keys past the count stay";
        f("ComboNombreApplications").setListIndex(0);  // the close would write the list anyway
        f("cmdFermer").click();
    });
    // Fatal, because the lines below index both dialogs.
    ASSERT_EQ(w.desktop.fileDialogs.size(), 2u);
    // The title ends with the number of the application being picked, counted from 1.
    EXPECT_EQ(w.desktop.fileDialogs[0].title, lang("0055") + "1");
    EXPECT_EQ(w.desktop.fileDialogs[1].title, lang("0055") + "2");
    ASSERT_EQ(w.desktop.fileDialogs[0].filters.size(), 1u);
    EXPECT_EQ(w.desktop.fileDialogs[0].filters[0].description, "Programmes");
    EXPECT_EQ(w.desktop.fileDialogs[0].filters[0].pattern, "*");
    // Still 1, although the combo stood at 0 when the dialog closed: the number shown there is not
    // what gets stored.
    EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "1");
}

TEST_F(Config, BrowsingWithACountOfZeroOnlyEmptiesTheList) {
    start();
    settings("[Paramètres des applications]\r\nNombre d'applications=1\r\nApplication1=/a/b\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        f("ComboNombreApplications").setListIndex(0);
        f("cmdAjouterAppli").click();
        EXPECT_TRUE(f("ListAppli").items().empty());
        // With no file to pick, the click changes only the list on screen; the stored count waits
        // for the close.
        EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "1") << "nothing written before the close";
        f("cmdFermer").click();
    });
    EXPECT_TRUE(w.desktop.fileDialogs.empty());
    EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "0");
    // The old path stays in the file, but with a count of 0 it is no longer within the counted
    // applications.
    EXPECT_EQ(ini(kApplis, "Application1"), "/a/b");
}

TEST_F(Config, ACountWithAMissingPathListsAnEmptyLine) {
    start();
    settings("[Paramètres des applications]\r\nNombre d'applications=2\r\nApplication1=/a/b\r\n");
    open([&](ui::FrmConfig&, forms::Form& f) {
        // The count decides how many lines are listed, not the keys found: with 2 counted and only
        // Application1 present, the second line is empty and keeps its place.
        EXPECT_EQ(f("ListAppli").items(), (std::vector<std::string>{"/a/b", ""}));
        EXPECT_EQ(f("ComboNombreApplications").text(), "2");
        EXPECT_EQ(f("cmdAjouterAppli").caption(), lang("0058"));
        f("cmdFermer").click();
    });
    EXPECT_EQ(ini(kApplis, "Nombre d'applications"), "2");
}

TEST_F(Config, ACountPastTheListFailsTheActivationIntoAReport) {
    start();
    // One more than the last entry of the count combo, so no item matches it.
    settings("[Paramètres des applications]\r\nNombre d'applications=7\r\n");
    // Registered before the opening, because the report comes up modally during the activation and
    // has to be closed before the steps below can run.
    w.desktop.whenShownModal("frmMessageErreur", [](forms::Form& e) { e("cmdQuitter").click(); });
    open([&](ui::FrmConfig&, forms::Form& f) {
        // The report must name the window, the procedure and the line label, so renumbering the
        // steps of that procedure changes this text.
        EXPECT_NE(
            core.report.sErreur.find(
                "dans la fenêtre frmConfig de la procédure TimerStart_Timer à la ligne 50 : "),
            std::string::npos)
            << core.report.sErreur;
        EXPECT_TRUE(f("ComboLang").items().empty()) << "the rest of the activation is skipped";
        EXPECT_EQ(std::count(w.desktop.shownForms.begin(), w.desktop.shownForms.end(),
                             "frmMessageErreur (modal)"),
                  1)
            << "the report closing gives the activation back without running it again";
        EXPECT_FALSE(w.tray.balloons().empty()) << "the reminder balloon";
        // The error costs only the rest of the activation: the dialog stays open and can still be
        // closed by its button.
        EXPECT_TRUE(f.loaded());
        w.prog().state.bReseauxDisponibles = false;
        f("cmdFermer").click();
    });
}

// --- The open-file dialog ------------------------------------------------------------------------

TEST(CCommonDialog, TheFilterTextBecomesTheDialogsFilters) {
    using F = platform::Desktop::FileFilter;
    struct Case {
        // The text is read as pairs of description and pattern split at the bars. A last
        // description without a pattern is dropped, so "Programmes|*|Scripts" gives one filter. An
        // empty pattern yields no filter for its pair nor for the complete Scripts pair after it.
        std::string filter;
        std::vector<std::pair<std::string, std::string>> filters;
    } cases[] = {
        {"Programmes|*", {{"Programmes", "*"}}},
        {"Programmes|*|Scripts|*.sh;*.py", {{"Programmes", "*"}, {"Scripts", "*.sh;*.py"}}},
        {"", {}},
        {"Programmes", {}},
        {"Programmes|*|Scripts", {{"Programmes", "*"}}},
        {"Programmes||Scripts|*.sh", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        std::vector<std::pair<std::string, std::string>> got;
        for (const F& f : ui::CCommonDialog::parseFilter(c.filter))
            got.emplace_back(f.description, f.pattern);
        EXPECT_EQ(got, c.filters);
    }
}

TEST(CCommonDialog, ShowOpenGivesThePathAndItsNameOrChangesNothing) {
    sim::SimLoop loop;
    sim::SimDesktop desk{loop};
    ui::CCommonDialog d(desk);
    d.DialogTitle = "Choisissez";
    d.InitDir = "/opt";
    d.Filter = "Programmes|*";
    // The answer is queued first, since ShowOpen takes it during the call.
    desk.pickNextFile("/opt/app/bin/my.app");
    ASSERT_TRUE(d.ShowOpen());
    EXPECT_EQ(d.FileName, "/opt/app/bin/my.app");
    // The title is the part after the last slash, with its extension kept.
    EXPECT_EQ(d.FileTitle, "my.app");
    ASSERT_EQ(desk.fileDialogs.size(), 1u);
    EXPECT_EQ(desk.fileDialogs[0].title, "Choisissez");
    EXPECT_EQ(desk.fileDialogs[0].initialFolder, "/opt");

    // The same object is used again, so the path of the first call is there to be kept.
    desk.pickNextFile(std::nullopt);
    EXPECT_FALSE(d.ShowOpen());
    EXPECT_EQ(d.FileName, "/opt/app/bin/my.app") << "a cancel changes no property";

    // The path must fit the buffer with its end mark; a buffer is never below 260 characters.
    struct Case {
        std::int16_t maxFileSize;
        // Counted without the end mark. A size of 260 takes 259 characters, as 259 + 1 = 260, but
        // not 260. Sizes 0 and 100 are raised to 260, so 259 still fits with 0, while 1000 is used
        // as given and takes 999.
        std::size_t length;
        bool taken;
    } cases[] = {{260, 259, true},  {260, 260, false}, {0, 259, true},
                 {100, 260, false}, {1000, 999, true}, {1000, 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxFileSize) + " " + std::to_string(c.length));
        // A new dialog for each case, so that FileName starts empty and a refused path shows as
        // length 0.
        ui::CCommonDialog sized(desk);
        sized.MaxFileSize = c.maxFileSize;
        // The slash counts as one character, so the path has exactly the wanted length.
        desk.pickNextFile("/" + std::string(c.length - 1, 'a'));
        EXPECT_EQ(sized.ShowOpen(), c.taken);
        EXPECT_EQ(sized.FileName.size(), c.taken ? c.length : 0u);
    }
}
