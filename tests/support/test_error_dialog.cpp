/*
 * Makes a guarded procedure fail and follows the error from the report text to the dialog and what
 * comes after it. Guarded() catches the Failure, and the text ends up in core.report, where the
 * tests read it. The dialog frmMessageErreur is modal, so a test that answers it registers its
 * handler before causing the failure. The answer decides whether the report is copied and the
 * contact form opened. The variant then decides whether the main window is minimised and a
 * reminder balloon shown.
 */
#include <gtest/gtest.h>

#include "support/ErrorReport.h"
#include "support/Lang.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
using namespace vt::support;
using testkit::SimWorld;

namespace {
struct Reported : SimWorld {
    Reported() { EXPECT_FALSE(start().has_value()); }
    // Returns what Guarded() returns, which is false after a failure. The defaults give an
    // ordinary error 13; silent401 is handed on to the guard.
    bool fail(Variant v, std::int32_t number = 13, bool silent401 = false) {
        return Guarded(prog().core, main(), "timerPing_Timer", {v, silent401}, [&](Step& step) {
            step(10);
            step(20);
            throw Failure(number, "Type mismatch");
        });
    }
};
}  // namespace

TEST(ErrorDialog, OkCopiesTheReportOpensTheContactFormAndRemindsByBalloon) {
    Reported w;
    w.desktop.whenShownModal("frmMessageErreur", [&](forms::Form& f) {
        EXPECT_EQ(f("txtEntete").text(), std::string(kReportHeader) + "\r\n\r\n");
        EXPECT_EQ(f.caption(), "VPN Tessavon");
        // The loop runs briefly before the check, so that a focus set by a queued event has
        // arrived.
        w.loop.run(5);
        EXPECT_EQ(w.desktop.focuses.back(), "frmMessageErreur.cmdQuitter") << "Enter confirms";
        f("cmdQuitter").click();
    });
    // Starting the program may already have shown balloons, so only the difference counts.
    auto balloonsBefore = w.tray.balloons().size();
    EXPECT_FALSE(w.fail(Variant::MainWindow));
    const std::string line = w.prog().core.report.sErreur;
    EXPECT_EQ(line,
              "Debian GNU/Linux 12 (bookworm) - 1.4.14 - L'erreur 13 s'est produite dans la "
              "fenêtre frmMain de la procédure timerPing_Timer à la ligne 20 : Type mismatch\r\n");
    // The report line already ends with one line break and the copy adds two, so the clipboard
    // text ends with three.
    EXPECT_EQ(w.desktop.clipboard, line + "\r\n\r\n") << "the header is not copied";
    EXPECT_EQ(w.desktop.opened,
              (std::vector<std::string>{"https://tessavon.example.org/p/formulaire.html"}));
    EXPECT_TRUE(w.prog().core.report.bErreurCopiee);
    EXPECT_EQ(w.main().windowState(), forms::WindowState::Minimized);
    auto balloons = w.tray.balloons();
    ASSERT_EQ(balloons.size(), balloonsBefore + 1);
    EXPECT_EQ(balloons.back().title, kReminderTitle);
    EXPECT_EQ(balloons.back().text, "VPN Tessavon");
}

TEST(ErrorDialog, CloseBoxAsksAndCancelKeepsTheDialogOpen) {
    Reported w;
    int attempts = 0;
    w.desktop.whenShownModal("frmMessageErreur", [&](forms::Form& f) {
        // Each answer is queued just before the close request that asks the question: Cancel for
        // the first, OK for the second.
        w.desktop.answerNextMessageBox(platform::kIdCancel);
        f.onCloseRequest(forms::kCloseFromControlMenu);
        ++attempts;
        EXPECT_TRUE(f.loaded()) << "Cancel keeps it open";
        w.desktop.answerNextMessageBox(platform::kIdOk);
        f.onCloseRequest(forms::kCloseFromControlMenu);
        EXPECT_FALSE(f.loaded());
    });
    auto balloonsBefore = w.tray.balloons().size();
    w.fail(Variant::MainWindow);
    // Proves that the handler ran, and only once. If the dialog never opened, the checks inside it
    // would be skipped without a failure.
    EXPECT_EQ(attempts, 1);
    ASSERT_EQ(w.desktop.boxes.size(), 2u);
    auto& core = w.prog().core;
    EXPECT_EQ(w.desktop.boxes[0].text,
              GetLangString(core, "0051") + "\r\n" + GetLangString(core, "0052"));
    EXPECT_EQ(w.desktop.boxes[0].style, platform::kQuestion | platform::kOkCancel);
    EXPECT_TRUE(w.desktop.clipboard.empty());
    EXPECT_TRUE(w.desktop.opened.empty());
    EXPECT_FALSE(core.report.bErreurCopiee);
    EXPECT_EQ(w.tray.balloons().size(), balloonsBefore) << "no reminder without the copy";
    EXPECT_TRUE(w.main().visible());
    // Even the MainWindow variant leaves the window alone when the report was not copied.
    EXPECT_NE(w.main().windowState(), forms::WindowState::Minimized);
}

TEST(ErrorDialog, TheOkButtonTooltipIsThatOfTheLanguageChosen) {
    const struct {
        const char* language;
        const char* tooltip;
    } cases[] = {
        {"Français", "Renvoie au formulaire de https://tessavon.example.org en copiant l'erreur"},
        {"English", "Takes you to the form of https://tessavon.example.org, copying the error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Reported w;
        // The language is changed after the start, so the tooltip has to follow the current choice
        // when the dialog appears.
        w.prog().core.lang.sCurrentLanguage = c.language;
        std::string shown;
        w.desktop.whenShownModal("frmMessageErreur", [&](forms::Form& f) {
            // Read before the click, because the click closes the dialog.
            shown = f("cmdQuitter").toolTip();
            f("cmdQuitter").click();
        });
        w.fail(Variant::ReportOnly);
        EXPECT_EQ(shown, c.tooltip);
    }
}

TEST(ErrorDialog, VariantsDecideWhatFollowsTheReport) {
    // The dialog is answered with its OK button for each variant, since closing it without the
    // copy would suppress the balloon and hide the difference between them.
    struct Case {
        Variant variant;
        bool minimised;
        bool balloon;
    } cases[] = {{Variant::MainWindow, true, true},
                 {Variant::Balloon, false, true},
                 {Variant::ReportOnly, false, false}};
    for (auto& c : cases) {
        Reported w;
        w.desktop.whenShownModal("frmMessageErreur",
                                 [](forms::Form& f) { f("cmdQuitter").click(); });
        auto before = w.tray.balloons().size();
        w.fail(c.variant);
        EXPECT_EQ(w.main().windowState() == forms::WindowState::Minimized, c.minimised);
        EXPECT_EQ(w.tray.balloons().size() > before, c.balloon);
    }
}

TEST(ErrorDialog, Failure401ShowsNothingAndTheSilentGuardSkipsTheReport) {
    Reported w;
    // Set beforehand, so that false afterwards proves that the report cleared it and that no old
    // copy is taken for a new one.
    w.prog().core.report.bErreurCopiee = true;
    auto before = w.tray.balloons().size();
    w.fail(Variant::MainWindow, kErrShowWhileModal);
    EXPECT_FALSE(w.prog().core.report.bErreurCopiee);
    EXPECT_EQ(std::count(w.desktop.shownForms.begin(), w.desktop.shownForms.end(),
                         "frmMessageErreur (modal)"),
              0);
    EXPECT_EQ(w.tray.balloons().size(), before);
    // Only the dialog and the balloon are left out; the text of error 401 is still stored.
    EXPECT_NE(w.prog().core.report.sErreur.find("L'erreur 401"), std::string::npos);

    // The same failure with the silent guard, in a fresh world, so that an empty text can only
    // mean that nothing was reported.
    Reported quiet;
    quiet.fail(Variant::MainWindow, kErrShowWhileModal, true);
    EXPECT_EQ(quiet.prog().core.report.sErreur, "") << "nothing was reported at all";
}

TEST(ErrorDialog, EmptyHeaderKeepsThePreviousOneAndUnnumberedStepsShowTwoBlanks) {
    Reported w;
    auto& core = w.prog().core;
    // Called directly with step 0, which stands for a procedure without numbered steps. The first
    // call sets the header that the second, with an empty one, must keep.
    HandleError(core, w.main(), "FichierINI", "En-tête", 9, "x", 0);
    HandleError(core, w.main(), "FichierINI", "", 9, "y", 0);
    EXPECT_EQ(core.report.sEntete, "En-tête\r\n\r\n");
    // The line number is left blank for step 0, so the spaces on both sides of it meet before the
    // colon.
    EXPECT_NE(core.report.sErreur.find("(non spécifiée)  : y"), std::string::npos);
}
