// The Qt host's desktop services on real widgets: message boxes, modal windows, activation,
// popup menus and the opener; and the tray where there is no notification area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <vector>

#include "forms/Form.h"
#include "qt/FormRenderer.h"
#include "qt/QtDesktop.h"
#include "qt/QtLoop.h"
#include "qt/QtTray.h"
#include "tests/qt/QtEvents.h"

namespace {

using namespace vt;
using namespace vt::qttest;
using forms::Control;
using forms::Form;
using forms::Kind;

// Exercises the desktop services on real offscreen or on-screen widgets by building form models,
// showing them through the desktop object and checking what comes back. A message box, a modal
// show and a popup menu hold up the caller in an event loop of their own, so whatever ends them (a
// shown-widget callback, a timer) has to be set up before the call. The fixture's renderer is the
// one the desktop draws with, which is why tests can ask it for the widgets behind a form. Tests
// that show a local form take it down before it leaves scope.
class DesktopTest : public ::testing::Test {
  protected:
    // The destructor's body runs before the members go, so events still queued are handled while
    // the renderer and the desktop exist.
    ~DesktopTest() override { flush(); }
    qt::FormRenderer renderer;
    // Built from the renderer, so it has to stay declared after it: members are constructed in
    // order and destroyed in reverse.
    qt::QtDesktop desktop{renderer};
};

// A style is one button set combined with one icon. Closing the box without a button gives the
// refusing answer of its set: kIdCancel for OK/Cancel, kIdNo for Yes/No.
TEST_F(DesktopTest, MessageBoxAnswersAndIcons) {
    struct Case {
        int style;
        QMessageBox::StandardButton press;  // NoButton: the box is closed
        QMessageBox::Icon icon;
        int answer;
    } cases[] = {
        {platform::kOkOnly | platform::kCritical, QMessageBox::Ok, QMessageBox::Critical,
         platform::kIdOk},
        {platform::kOkCancel | platform::kQuestion, QMessageBox::Cancel, QMessageBox::Question,
         platform::kIdCancel},
        {platform::kOkCancel | platform::kQuestion, QMessageBox::NoButton, QMessageBox::Question,
         platform::kIdCancel},
        {platform::kYesNo | platform::kExclamation, QMessageBox::Yes, QMessageBox::Warning,
         platform::kIdYes},
        {platform::kYesNo | platform::kInformation, QMessageBox::NoButton, QMessageBox::Information,
         platform::kIdNo},
    };
    for (const auto& c : cases) {
        // Starts as NoIcon, which no case expects, so a callback that did not run shows up as a
        // mismatch.
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QString title;
        // Registered before messageBox, which does not return until the box is answered. The
        // captured locals stay valid because the callback runs inside that call.
        whenShown<QMessageBox>(shownBox, [&](QMessageBox* box) {
            shownIcon = box->icon();
            title = box->windowTitle();
            if (c.press == QMessageBox::NoButton)
                box->close();
            else
                box->button(c.press)->click();
        });
        EXPECT_EQ(desktop.messageBox("Texte\r\nsuite", c.style, "VPN Tessavon"), c.answer)
            << c.style;
        EXPECT_EQ(shownIcon, c.icon) << c.style;
        EXPECT_EQ(title, QString("VPN Tessavon"));
    }
}

TEST_F(DesktopTest, MessageBoxSurvivesTheWindowItBelongsToBeingTakenDown) {
    Form form("frmConfig");
    form.setRect({0, 0, 3000, 2000});
    desktop.showForm(form, false);
    flush();
    // The test is about a box whose owner disappears, so the form must really be the active window
    // before the box opens.
    ASSERT_EQ(QApplication::activeWindow(), renderer.widgetFor(form));
    // A QPointer turns null by itself when its object is deleted, which lets the last check ask
    // about the box without touching freed memory.
    QPointer<QMessageBox> seen;
    whenShown<QMessageBox>(shownBox, [&](QMessageBox* box) {
        seen = box;
        desktop.destroyForm(form);  // a timer unloading the window behind the box
        // Keeps the test from hanging: a box that outlives its window is closed after 200 ms. With
        // the box as context object, the timer does nothing once the box has been deleted.
        QTimer::singleShot(200, box, [box] { box->close(); });
    });
    EXPECT_EQ(desktop.messageBox("Texte", platform::kOkCancel, "VPN Tessavon"),
              platform::kIdCancel);
    EXPECT_TRUE(seen.isNull()) << "the box went with its window";
}

// A modal show has two ways to end, tried in turn: the form is destroyed, or it is merely marked
// as not loaded. In both, the form's own timer has to keep ticking while showForm blocks, since
// that timer is what ends the wait.
TEST_F(DesktopTest, ModalShowWaitsWhileTimersTickUntilTheFormGoes) {
    for (bool destroyed : {true, false}) {
        Form dialog("frmConfig");
        dialog.setRect({0, 0, 3000, 2000});
        // Set before the show, because the second pass ends the modal wait by turning this flag
        // off.
        dialog.setLoaded(true);
        dialog.add(Kind::Timer, "timer");
        qt::QtLoop loop;
        loop.bind(dialog);
        int ticks = 0;
        bool modalWhileShown = false;
        dialog("timer").onTimer = [&] {
            modalWhileShown = renderer.widgetFor(dialog)->isModal();
            // Ticks 1 and 2 only look at the window; tick 3 goes on to end the show.
            if (++ticks < 3) return;
            // Stopped before the form is taken down, so the count stays at exactly 3.
            dialog("timer").setEnabled(false);
            if (destroyed)
                desktop.destroyForm(dialog);
            else
                dialog.setLoaded(false);
        };
        dialog("timer").setInterval(10).setEnabled(true);
        desktop.showForm(dialog, true);
        EXPECT_EQ(ticks, 3) << destroyed;
        EXPECT_TRUE(modalWhileShown) << destroyed;
        // Destroying removes the widgets; unloading ends the wait but leaves the form rendered.
        EXPECT_EQ(renderer.isRendered(dialog), !destroyed);
        // On the first pass the form is already destroyed, so this also requires that a second
        // destroy is accepted.
        desktop.destroyForm(dialog);
        loop.unbind(dialog);
    }
}

TEST_F(DesktopTest, ActivationFollowsTheMovesBetweenTheProgramsWindows) {
    Form config("frmConfig"), update("frmCheckUpdate");
    int configActivations = 0, updateActivations = 0;
    for (Form* f : {&config, &update}) {
        f->setRect({0, 0, 3000, 2000});
        f->setLoaded(true);
    }
    config.onActivate = [&] { ++configActivations; };
    update.onActivate = [&] { ++updateActivations; };
    desktop.showForm(config, false);
    desktop.showForm(update, false);
    flush();
    EXPECT_EQ(configActivations + updateActivations, 0) << "a show is the program's activation";

    renderer.widgetFor(config)->activateWindow();
    flush();
    EXPECT_EQ(configActivations, 1);
    // Has to be in place before the box opens, or nothing would close it and messageBox would not
    // return.
    whenShown<QMessageBox>(shownBox, [](QMessageBox* box) { box->close(); });
    desktop.messageBox("Texte", platform::kOkOnly, "VPN Tessavon");
    flush();
    EXPECT_EQ(configActivations, 1) << "back from a message box is no activation";

    renderer.widgetFor(update)->activateWindow();  // the update window's check starts again
    flush();
    EXPECT_EQ(updateActivations, 1);
    renderer.widgetFor(config)->activateWindow();
    flush();
    EXPECT_EQ(configActivations, 2);
    // Both forms are locals, while the desktop and renderer belong to the fixture and outlive
    // them, so their windows go first.
    desktop.destroyForm(update);
    desktop.destroyForm(config);
}

// Both passes must count one activation. After a click, the report opens with the count at 0 and
// its going activates the opener: 1. When the activation itself opened the report, the count is
// already 1 and the return must not add another, or a failing activation would repeat itself.
TEST_F(DesktopTest, AModalWindowGoingActivatesItsOpenerUnlessItCameFromThatActivation) {
    for (bool fromActivation : {false, true}) {
        SCOPED_TRACE(fromActivation ? "opened by the activation" : "opened by a click");
        Form config("frmConfig");
        config.setRect({0, 0, 3000, 2000});
        config.setLoaded(true);
        int activations = 0;
        auto openModal = [&] {
            Form report("frmMessageErreur");
            report.setRect({0, 0, 2000, 1000});
            report.setLoaded(true);
            // Queued before the blocking show. It refers to the local report, which stays alive
            // because showForm returns only after this has destroyed it.
            QTimer::singleShot(30, [&] { desktop.destroyForm(report); });
            desktop.showForm(report, true);
        };
        config.onActivate = [&] {
            ++activations;
            // Limited to the first activation, so an unwanted second one is counted rather than
            // opening another report.
            if (fromActivation && activations == 1) openModal();
        };
        desktop.showForm(config, false);
        flush();
        if (fromActivation)
            config.activate();  // the program's activation at the show, failing into a report
        else
            openModal();
        // Several rounds give a late activation the chance to arrive and spoil the count.
        for (int i = 0; i < 10; ++i) flush();
        EXPECT_EQ(QApplication::activeWindow(), renderer.widgetFor(config));
        EXPECT_EQ(activations, 1);
        desktop.destroyForm(config);
        flush();
    }
}

TEST_F(DesktopTest, PopupMenuShowsItsVisibleEntriesAndClicksTheChosenOneAfterwards) {
    Form form("frmMain");
    renderer.render(form);
    // The menu itself is hidden, yet popupMenu must still show it; visibility matters for the
    // entries.
    form.add(Kind::Menu, "mnuPopup").setVisible(false);
    const char* entries[][2] = {{"mnuUn", "Un"},         {"mnuSep", "-"},
                                {"mnuDeux", "Deux"},     {"mnuTrois", "Trois"},
                                {"mnuQuatre", "Quatre"}, {"mnuAutre", "Autre"}};
    for (auto& e : entries)
        form.add(Kind::MenuItem, e[0]).setCaption(e[1]).setContainer("mnuPopup");
    // The container's name starts with "mnuPopup", so matching by prefix instead of the whole name
    // would let this entry in.
    form("mnuAutre").setContainer("mnuPopupTrucs");
    form("mnuDeux").setVisible(false);
    form("mnuTrois").setEnabled(false);
    bool menuGoneWhenClicked = false;
    form("mnuQuatre").onClick = [&] { menuGoneWhenClicked = shownMenu() == nullptr; };

    QStringList shown;
    whenShown<QMenu>(shownMenu, [&](QMenu* menu) {
        for (QAction* a : menu->actions())
            shown << (a->isSeparator() ? "-" : a->text() + (a->isEnabled() ? "" : " (off)"));
        // The last action is expected to be "Quatre": of six entries, one is hidden and one
        // belongs to another container. Return then chooses the active action.
        menu->setActiveAction(menu->actions().last());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    desktop.popupMenu(form, "mnuPopup");
    EXPECT_EQ(shown, (QStringList{"Un", "-", "Trois (off)", "Quatre"}));
    EXPECT_TRUE(menuGoneWhenClicked);
    renderer.destroy(form);
}

TEST_F(DesktopTest, WebAddressesAreToldFromPaths) {
    struct Case {
        const char* target;
        bool web;
    } cases[] = {{"https://example.org/p/formulaire.html", true},
                 {"www.example.org", true},
                 {"/opt/vpn/Lisez-moi.rtf", false},
                 {"C:\\Programmes\\Lisez-moi.rtf", false}};
    for (const auto& c : cases) EXPECT_EQ(qt::QtDesktop::isWebAddress(c.target), c.web) << c.target;
    std::string opened;
    // The opener given here records the address instead of starting a browser, and its true is
    // what openDocument must hand back.
    qt::QtDesktop withOpener(renderer, [&](const std::string& t) {
        opened = t;
        return true;
    });
    EXPECT_TRUE(withOpener.openDocument("https://example.org"));
    EXPECT_EQ(opened, "https://example.org");
}

TEST(Tray, WithoutANotificationAreaAddFailsAndNothingBreaks) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
    qt::QtTray tray;
    Form main("frmMain");
    const std::string tip = "VPN Tessavon\r\nService arrêté";
    EXPECT_FALSE(tray.addIcon(forms::kPictureIconNormal, tip));
    EXPECT_FALSE(tray.updateIcon(forms::kPictureIconNormal, tip));
    EXPECT_FALSE(tray.removeIcon());
    EXPECT_EQ(tray.trayIcon(), nullptr);
    EXPECT_FALSE(tray.iconShown());
    // The form was not rendered, so there is no window behind it; the call just has to return.
    tray.hideTaskbarButton(main);
}

}  // namespace
