// The Qt host against real widgets, without a display: the form models rendered offscreen, user
// input sent as Qt events, and the loop, desktop and tray services exercised on them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "forms/Form.h"
#include "qt/FormRenderer.h"
#include "qt/Pictures.h"
#include "qt/QtDesktop.h"
#include "qt/QtLoop.h"
#include "qt/QtTray.h"

namespace {

using namespace vt;
using forms::Control;
using forms::Form;
using forms::Kind;

// Works out the expected pixels apart from the renderer's own conversion: 1440 twips make an inch,
// rounded to the nearest pixel. At 96 dpi, 3650 twips give 243.33 and so 243.
int px(int twips, double dpi) {
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

// processEvents alone can leave objects handed to deleteLater alive, because Qt ties their
// deletion to the level of the event loop. Sending the DeferredDelete events explicitly makes sure
// such widgets are gone before a test looks.
void flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Qt reports the buttons held after the event, so a press includes its own button and a
    // release of a single button leaves none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, mods);
    QApplication::sendEvent(w, &e);
}

// A Qt button counts a click when press and release both land on it, so both are sent, at the
// centre. sendEvent delivers at once, and the handlers have run by the time this returns.
void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint at = w->rect().center();
    mouse(w, QEvent::MouseButtonPress, button, at);
    mouse(w, QEvent::MouseButtonRelease, button, at);
}

// Runs `act` on the first widget of type W that shows up while the caller is blocked in Qt.
template <class W>
void whenShown(std::function<W*()> find, std::function<void(W*)> act) {
    // A blocking call such as a message box runs its own event loop, which still serves timers, so
    // the helper must be armed before that call. find and act are copied into the connection
    // because this function returns long before they are used.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, find, act] {
        if (W* w = find()) {
            // Stopped before act runs: act may let events through again, and a live timer would
            // then run it a second time. deleteLater keeps the timer and its captures alive until
            // the callback has returned.
            poll->stop();
            poll->deleteLater();
            act(w);
        }
    });
    poll->start(5);
}

// Gives null while no modal widget is up or when it is of another type, which whenShown takes as a
// reason to go on polling.
QMessageBox* shownBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}
QMenu* shownMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Builds one form with a control of each kind the tests need. Nothing is rendered until shown() is
// called, so a test can still change the model first, as the centring test does.
class RendererTest : public ::testing::Test {
  protected:
    RendererTest() : form("frmTest") {
        // With centring off the window stays at the rectangle given below, which lets the geometry
        // test assert its position.
        form.centered = false;
        form.setRect({1500, 900, 5760, 3960});
        form.setCaption("Essai");
        form.add(Kind::Frame, "Frame1").move(120, 120, 5415, 1215);
        // The index 0 becomes part of the key: this label is looked up as "lbl(0)", not "lbl".
        form.add(Kind::Label, "lbl", 0)
            .move(120, 0, 1500, 210)
            .setCaption("Liste")
            .setContainer("Frame1");
        form.add(Kind::ListBox, "list").move(240, 360, 4935, 645).setSorted(true);
        form("list").setContainer("Frame1");
        form.add(Kind::Button, "cmdGo").move(240, 2880, 1215, 375).setCaption("Démarrer");
        form.add(Kind::CheckBox, "chk").move(4500, 3650, 975, 255).setCaption("OFF/quit");
        form.add(Kind::TextBox, "txt").move(2640, 1500, 1575, 315);
        form.add(Kind::Label, "lblStatut").move(120, 3300, 3735, 300).setCaption("Service arrêté");
    }
    // Runs before the members are destroyed, so events still queued for the widgets are delivered
    // while form and renderer exist.
    ~RendererTest() override { flush(); }

    // The widgets are created first and made visible through the model, as the program would do
    // it; the flush lets the show events arrive before the test acts.
    QWidget* shown() {
        QWidget* w = renderer.render(form);
        form.setVisible(true);
        flush();
        return w;
    }
    // A missing key and a widget of another class both give null, so the type named by the caller
    // must match what the renderer creates for that kind of control.
    template <class W>
    W* widget(const std::string& key) {
        return dynamic_cast<W*>(renderer.widgetFor(form, key));
    }

    Form form;  // outlives the renderer, which is destroyed first
    qt::FormRenderer renderer;
};

TEST_F(RendererTest, GeometryIsTwipsScaledByTheScreenDpi) {
    QWidget* window = shown();
    const double dx = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    const double dy = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    EXPECT_EQ(qt::twipsToPixelsX(1440), px(1440, dx));
    // Going to pixels and back returns the twips of the rounded pixel, not necessarily the 3000
    // put in, so the expected value is computed from the pixel count.
    EXPECT_EQ(qt::pixelsToTwipsX(qt::twipsToPixelsX(3000)),
              std::lround(px(3000, dx) * 1440.0 / dx));
    if (dx == 96.0) {
        EXPECT_EQ(qt::twipsToPixelsX(5415), 361);  // 15 twips a pixel
    }

    struct Case {
        const char* key;
        forms::Rect rect;
        const char* parent;
    } cases[] = {
        {"Frame1", {120, 120, 5415, 1215}, nullptr},
        {"lbl(0)", {120, 0, 1500, 210}, "Frame1"},
        {"list", {240, 360, 4935, 645}, "Frame1"},
        {"cmdGo", {240, 2880, 1215, 375}, nullptr},
    };
    for (const auto& c : cases) {
        QWidget* w = renderer.widgetFor(form, c.key);
        ASSERT_NE(w, nullptr) << c.key;
        // A child's geometry is relative to its parent widget, as the model's is to its container.
        // The list at 240, 360 is therefore compared without adding the offset of Frame1.
        EXPECT_EQ(w->geometry(), QRect(px(c.rect.left, dx), px(c.rect.top, dy),
                                       px(c.rect.width, dx), px(c.rect.height, dy)))
            << c.key;
        EXPECT_EQ(w->parentWidget(), c.parent ? renderer.widgetFor(form, c.parent) : window)
            << c.key;
    }
    EXPECT_EQ(window->size(), QSize(px(5760, dx), px(3960, dy)));
    EXPECT_EQ(window->pos(), QPoint(px(1500, dx), px(900, dy)));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed border does not resize";

    // A move after rendering must reach the existing widget without a second render.
    form("cmdGo").move(360, 2400, 975, 375);
    EXPECT_EQ(renderer.widgetFor(form, "cmdGo")->geometry(),
              QRect(px(360, dx), px(2400, dy), px(975, dx), px(375, dy)));
}

TEST_F(RendererTest, ModelChangesShowAsTheyHappen) {
    QWidget* window = shown();
    auto* button = widget<QPushButton>("cmdGo");
    auto* list = widget<QListWidget>("list");

    form.setCaption("VPN Tessavon 1.4.14");
    // Setters return the control and can be chained. The carriage return in the tooltip is
    // dropped, leaving a plain line feed for Qt.
    form("cmdGo").setCaption("Arrêter").setToolTip("Arrête\r\nla surveillance");
    EXPECT_EQ(window->windowTitle(), QString("VPN Tessavon 1.4.14"));
    EXPECT_EQ(button->text(), QString("Arrêter"));
    EXPECT_EQ(button->toolTip(), QString("Arrête\nla surveillance"));

    form("cmdGo").setEnabled(false);
    form("lblStatut").setVisible(false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(widget<QLabel>("lblStatut")->isVisible());
    form("lblStatut").setVisible(true);
    EXPECT_TRUE(widget<QLabel>("lblStatut")->isVisible());

    // The list is sorted, so rows differ from the order of adding: "Bureau" goes in second and
    // ends in row 0, while "wireguard" goes in first and ends in row 2.
    for (const char* item : {"wireguard", "Bureau", "maison"}) form("list").addItem(item);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QString("Bureau"));
    EXPECT_EQ(list->item(2)->text(), QString("wireguard"));
    form("list").setListIndex(1);
    EXPECT_EQ(list->currentRow(), 1);
    form("list").clearItems();
    EXPECT_EQ(list->count(), 0);

    form("chk").setValue(1);
    form("txt").setText("10.8.0.2");
    EXPECT_TRUE(widget<QCheckBox>("chk")->isChecked());
    EXPECT_EQ(widget<QLineEdit>("txt")->text(), QString("10.8.0.2"));

    // Hiding goes through the model too; the widget still exists afterwards and can be asked for
    // its visibility.
    form.setVisible(false);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(RendererTest, ClickOnTheButtonReachesOnClick) {
    shown();
    int clicks = 0;
    form("cmdGo").onClick = [&] { ++clicks; };
    click(widget<QPushButton>("cmdGo"));
    EXPECT_EQ(clicks, 1);
    form("cmdGo").setEnabled(false);
    // The events go straight to the widget, so it is the disabled state that must swallow them.
    click(widget<QPushButton>("cmdGo"));
    EXPECT_EQ(clicks, 1) << "a disabled button takes no click";
}

TEST_F(RendererTest, UserTickSetsTheValueBeforeTheClick) {
    shown();
    std::vector<int> seen;
    // The handler reads the model rather than the widget, so 1 then 0 shows that the new value was
    // stored before onClick ran.
    form("chk").onClick = [&] { seen.push_back(form("chk").value()); };
    click(widget<QCheckBox>("chk"));
    click(widget<QCheckBox>("chk"));
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
    EXPECT_EQ(form("chk").value(), 0);
}

TEST_F(RendererTest, ChosenRowIsTheModelsSelectionAndClicksOnce) {
    shown();
    for (const char* item : {"a", "b", "c"}) form("list").addItem(item);
    int clicks = 0;
    form("list").onClick = [&] { ++clicks; };
    widget<QListWidget>("list")->setCurrentRow(2);  // as a click on the row does
    EXPECT_EQ(form("list").listIndex(), 2);
    EXPECT_EQ(clicks, 1);
    // Setting the index from the program raises onClick once by itself. The widget's row changes
    // as a result, and if that were reported back as a user's choice, clicks would reach 3.
    form("list").setListIndex(0);
    EXPECT_EQ(widget<QListWidget>("list")->currentRow(), 0);
    EXPECT_EQ(clicks, 2) << "the model's own change is not echoed back as a second click";
}

TEST_F(RendererTest, MouseOverControlsArrivesInTwipsWithButtonAndShift) {
    shown();
    QWidget* label = renderer.widgetFor(form, "lblStatut");
    std::vector<forms::MouseArgs> down, up;
    int labelClicks = 0, formDowns = 0;
    form("lblStatut").onMouseDown = [&](const forms::MouseArgs& a) { down.push_back(a); };
    form("lblStatut").onMouseUp = [&](const forms::MouseArgs& a) { up.push_back(a); };
    form("lblStatut").onClick = [&] { ++labelClicks; };
    form.onMouseDown = [&](const forms::MouseArgs&) { ++formDowns; };

    // code is the expected button number (left 1, right 2, middle 4) and shift the expected
    // modifier bits (Shift 1, Control 2).
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        int code, shift;
    } cases[] = {{Qt::LeftButton, Qt::NoModifier, 1, 0},
                 {Qt::RightButton, Qt::ShiftModifier, 2, 1},
                 {Qt::MiddleButton, Qt::ControlModifier, 4, 2}};
    const QPoint at(10, 4);
    for (const auto& c : cases) {
        mouse(label, QEvent::MouseButtonPress, c.button, at, c.mods);
        mouse(label, QEvent::MouseButtonRelease, c.button, at, c.mods);
        // back() on an empty vector is undefined, so the test stops here if the press did not
        // arrive.
        ASSERT_FALSE(down.empty());
        EXPECT_EQ(down.back().button, c.code);
        EXPECT_EQ(down.back().shift, c.shift);
        // Positions are relative to the label and converted to twips: at 96 dpi, pixel 10 becomes
        // 150 and pixel 4 becomes 60.
        EXPECT_EQ(down.back().x, qt::pixelsToTwipsX(10));
        EXPECT_EQ(down.back().y, qt::pixelsToTwipsY(4));
        EXPECT_EQ(up.back().button, c.code);
    }
    EXPECT_EQ(labelClicks, 1) << "only the left button clicks a label";
    EXPECT_EQ(formDowns, 0) << "a press on a control is not the window's";
    // The point 2, 2 is clear of the controls, the nearest of which starts 120 twips in, or 8
    // pixels at 96 dpi, so this press belongs to the window itself.
    mouse(renderer.widgetFor(form), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(2, 2));
    EXPECT_EQ(formDowns, 1);
}

TEST_F(RendererTest, TypedTextAndKeyUpReachTheModel) {
    QWidget* window = shown();
    // Qt gives the focus to a widget only in an active window, so activation has to be processed
    // before setFocus can show in focusWidget().
    window->activateWindow();
    flush();
    auto* edit = widget<QLineEdit>("txt");
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit) << "offscreen windows take the focus";
    std::vector<int> keys;
    form("txt").onKeyUp = [&](int key, int) { keys.push_back(key); };
    // Text is entered by the presses and onKeyUp raised by the releases, so both are sent for each
    // key. Return is reported as 13 but adds nothing to a one-line field, which leaves "1.".
    for (auto [key, text] :
         {std::pair{Qt::Key_1, "1"}, {Qt::Key_Period, "."}, {Qt::Key_Return, "\r"}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }
    EXPECT_EQ(form("txt").text(), "1.");
    EXPECT_EQ(keys, (std::vector<int>{0x31, 190, 13}));
}

// The keypad flag matters because Qt uses one key value for both places: 5 gives 0x65 on the
// keypad, where the main row's digits start at 0x30, and the period gives 110 there instead of
// 190. A key without a code, such as É, gives 0.
TEST(VirtualKeys, AreTheOriginalPlatformsCodes) {
    struct Case {
        int qtKey;
        bool keypad;
        int vk;
    } cases[] = {
        {Qt::Key_0, false, 0x30},     {Qt::Key_9, false, 0x39},      {Qt::Key_5, true, 0x65},
        {Qt::Key_A, false, 0x41},     {Qt::Key_Z, false, 0x5A},      {Qt::Key_Return, false, 13},
        {Qt::Key_Enter, true, 13},    {Qt::Key_Backspace, false, 8}, {Qt::Key_Delete, false, 46},
        {Qt::Key_Period, false, 190}, {Qt::Key_Period, true, 110},   {Qt::Key_Eacute, false, 0}};
    for (const auto& c : cases) EXPECT_EQ(qt::virtualKey(c.qtKey, c.keypad), c.vk) << c.qtKey;
}

TEST_F(RendererTest, CloseBoxAsksTheProgramAndStaysOpen) {
    QWidget* window = shown();
    std::vector<int> reasons;
    form.onCloseRequest = [&](int reason) { reasons.push_back(reason); };
    // close() returns false because the close event was refused; the program is only told the
    // reason and decides for itself.
    EXPECT_FALSE(window->close());
    // Qt asked to end the application: heard as the session ending; while the program keeps
    // its window up, only its own exit ends the loop.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    // Tells the two endings apart: had quit() ended the loop, exec would have returned 0 well
    // before this sets 1.
    QTimer::singleShot(200, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 1);
    EXPECT_EQ(reasons, (std::vector<int>{forms::kCloseFromControlMenu, forms::kCloseAppWindows}));
    EXPECT_TRUE(window->isVisible());

    // The program's answer is to take the window down, from inside the close request itself.
    form.onCloseRequest = [&](int) { renderer.destroy(form); };
    // The handler takes the window down while its own close event is still being handled, so the
    // renderer has to cope with that order. The window pointer may be dangling afterwards; the
    // checks ask the renderer instead.
    window->close();
    EXPECT_FALSE(renderer.isRendered(form));
    EXPECT_EQ(renderer.widgetFor(form), nullptr);
}

TEST_F(RendererTest, UserMovesAndMinimisesAreWrittenBackOnce) {
    QWidget* window = shown();
    int geometryNews = 0, resizes = 0;
    // A null control means the news is about the form itself, so moves of its controls are not
    // counted.
    form.subscribe([&](Form&, Control* c, forms::Prop p) {
        if (!c && p == forms::Prop::Geometry) ++geometryNews;
    });
    form.onResize = [&] { ++resizes; };

    window->move(150, 90);
    flush();
    EXPECT_EQ(form.rect().left, qt::pixelsToTwipsX(150));
    EXPECT_EQ(form.rect().top, qt::pixelsToTwipsY(90));
    // Moving must not recompute the size from pixels: the width stays at the exact 5760 twips it
    // was given.
    EXPECT_EQ(form.rect().width, 5760);
    EXPECT_EQ(geometryNews, 1);

    window->showMinimized();
    flush();
    EXPECT_EQ(form.windowState(), forms::WindowState::Minimized);
    EXPECT_EQ(resizes, 1);
    // The model's change raises onResize once. The widget then reports the same new state, and
    // passing that on would make the count 3.
    form.setWindowState(forms::WindowState::Normal);
    flush();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(resizes, 2) << "the model's own change is not echoed back";
}

TEST_F(RendererTest, CentredFormIsPlacedAtItsFirstShowAndTheModelKnowsWhere) {
    form.centered = true;
    form.setRect({0, 0, 3000, 1500});
    QWidget* window = shown();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint expected(screen.x() + (screen.width() - window->width()) / 2,
                          screen.y() + (screen.height() - window->height()) / 2);
    // Halving whole pixels and rounding through twips can shift the window slightly, hence the
    // tolerance of 2. The next check has none: the position written back to the model must convert
    // to exactly where the window is.
    EXPECT_LE((window->pos() - expected).manhattanLength(), 2);
    EXPECT_EQ(window->pos(),
              QPoint(qt::twipsToPixelsX(form.rect().left), qt::twipsToPixelsY(form.rect().top)));
}

TEST_F(RendererTest, KeyColouredPixelsOfATileWindowAreSeeThrough) {
    Form tile("frmWidget");
    // The tile takes the settings of a borderless widget window. Its 750 twips are 50 pixels at 96
    // dpi, the size of the tile picture, so 25, 25 below is its middle.
    tile.border = forms::Border::None;
    tile.showInTaskbar = false;
    tile.centered = false;
    tile.opacity = 200;
    tile.transparentKey = qt::kTileKeyColor;
    tile.setRect({0, 0, 750, 750});
    tile.add(Kind::Picture, "picRed").move(0, 0, 750, 750).setPicture(qt::kPictureTileDisconnected);
    QWidget* window = renderer.render(tile);
    tile.setVisible(true);
    flush();
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_NEAR(window->windowOpacity(), 200 / 255.0, 0.01);
    // Transparency is done with a window mask: pixels of the key colour are left out of the
    // region, while opacity applies to what remains.
    const QRegion shape = window->mask();
    EXPECT_FALSE(shape.contains(QPoint(0, 0))) << "the key-coloured corner";
    EXPECT_TRUE(shape.contains(QPoint(25, 25)));
    // tile is a local and dies before the fixture's renderer, so its window has to be removed
    // while the model still exists.
    renderer.destroy(tile);
}

// Each picture is sampled at one point inside the drawing, and comparing blue with red there tells
// the normal icon from the disconnected ones without fixing exact shades.
TEST(Pictures, IconsAndTilesAreDrawnInTheirColours) {
    struct Case {
        const char* id;
        int size;
        QPoint inside;
        bool blue;
    } cases[] = {{forms::kPictureIconNormal, 32, {8, 12}, true},
                 {forms::kPictureIconDisconnected, 32, {8, 12}, false},
                 {qt::kPictureTileDisconnected, 50, {8, 25}, false}};
    for (const auto& c : cases) {
        const QImage image = qt::picture(c.id).toImage();
        // Checked first, since the sample point must lie within the image for pixelColor to give a
        // valid colour.
        ASSERT_EQ(image.size(), QSize(c.size, c.size)) << c.id;
        const QColor inside = image.pixelColor(c.inside);
        EXPECT_EQ(inside.blue() > inside.red(), c.blue) << c.id;
    }
    EXPECT_EQ(qt::picture(qt::kPictureTileConnected).toImage().pixelColor(0, 0),
              QColor(76, 255, 0));
    // An unknown name gives an empty picture rather than an error.
    EXPECT_TRUE(qt::picture("no-such-picture").isNull());
    EXPECT_FALSE(qt::icon(forms::kPictureIconNormal).availableSizes().isEmpty());
}

// Runs the Qt loop in real time, so the tests below assert lower bounds or wide limits instead of
// exact tick counts. Both timers start disabled, and each test switches on what it needs.
class LoopTest : public ::testing::Test {
  protected:
    LoopTest() : form("frmTimers") {
        form.add(Kind::Timer, "timerA").setEnabled(false);
        form.add(Kind::Timer, "timerB").setEnabled(false);
        loop.bind(form);
    }
    ~LoopTest() override {
        // The loop is unbound while the form is still there; the flush then clears events left
        // over from the timers.
        loop.unbind(form);
        flush();
    }
    Form form;
    qt::QtLoop loop;
};

TEST_F(LoopTest, TimersTickOnlyWhileEnabledWithAnInterval) {
    // Ticking needs both conditions: an enabled timer with interval 0 stays still, as does a
    // disabled one with an interval of 10.
    struct Case {
        bool enabled;
        int interval;
        bool ticking;
    } cases[] = {{true, 10, true}, {false, 10, false}, {true, 0, false}};
    for (const auto& c : cases) {
        form("timerA").setInterval(c.interval).setEnabled(c.enabled);
        EXPECT_EQ(loop.isTicking(form("timerA")), c.ticking) << c.enabled << " " << c.interval;
    }
}

TEST_F(LoopTest, AWaitUntilEndsWithThePostedWorkThatFulfilsItAndOtherwiseAtItsTime) {
    bool reported = false;
    std::thread worker([&] {
        // The delay makes it likely that the UI thread is already waiting when the work is posted,
        // so the wait has to be woken by it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop.post([&] { reported = true; });
    });
    const auto t0 = loop.nowMs();
    // The condition is set by work that this very wait runs, so the plain bool is written and read
    // on the UI thread and needs no lock.
    loop.waitWithEventsUntil(5000, [&] { return reported; });
    const auto took = loop.nowMs() - t0;
    worker.join();
    EXPECT_TRUE(reported);
    EXPECT_LT(took, 1000) << "ended by the report, not by its time";
    const auto t1 = loop.nowMs();
    // A condition that stays false must not cut the wait short: the full 100 ms have to pass.
    loop.waitWithEventsUntil(100, [] { return false; });
    EXPECT_GE(loop.nowMs() - t1, 100);
}

TEST_F(LoopTest, NestedWaitInsideATickLetsAnotherTimerTick) {
    int a = 0, b = 0, bDuringA = -1;
    form("timerA").onTimer = [&] {
        // Only the first tick waits; later ones just count. timerB's ticks during that wait are
        // the difference between b after and before it.
        if (++a > 1) return;
        const int before = b;
        loop.waitWithEvents(120);
        bDuringA = b - before;
    };
    form("timerB").onTimer = [&] { ++b; };
    form("timerA").setInterval(20).setEnabled(true);
    form("timerB").setInterval(5).setEnabled(true);
    // timerA's first tick comes at about 20 ms and holds until about 140, which leaves time for
    // another within 250. In its 120 ms timerB could tick some 24 times at 5 ms; asking for 3
    // allows for a busy machine.
    loop.waitWithEvents(250);
    EXPECT_GE(a, 2);
    EXPECT_GE(bDuringA, 3) << "timerB went on ticking inside timerA's wait";

    form("timerA").setEnabled(false);
    const int stopped = a;
    // At an interval of 20 ms, 80 ms would have brought several more ticks had disabling not
    // stopped the timer.
    loop.waitWithEvents(80);
    EXPECT_EQ(a, stopped);
    EXPECT_FALSE(loop.isTicking(form("timerA")));
}

TEST_F(LoopTest, EnablingAnEnabledTimerRestartsItsCount) {
    int ticks = 0;
    form("timerA").onTimer = [&] { ++ticks; };
    form("timerA").setInterval(300).setEnabled(true);
    loop.waitWithEvents(200);
    form("timerA").setEnabled(true);
    loop.waitWithEvents(200);  // 400 ms after the first start, 200 after the restart
    EXPECT_EQ(ticks, 0);
    // The restart at 200 moves the tick from 300 to 500. At 400 there is none yet, and by 650 it
    // must have come.
    loop.waitWithEvents(250);
    EXPECT_GE(ticks, 1);
}

TEST_F(LoopTest, PostFromAnotherThreadRunsOnTheUiThread) {
    QThread* ranOn = nullptr;
    std::thread worker([&] { loop.post([&] { ranOn = QThread::currentThread(); }); });
    // Joining first proves that the work was queued and not run by the worker, and it also makes
    // reading ranOn here free of a race.
    worker.join();
    EXPECT_EQ(ranOn, nullptr) << "nothing runs before the loop processes events";
    loop.processEvents();
    EXPECT_EQ(ranOn, qApp->thread());
    const auto t0 = loop.nowMs();
    loop.sleep(20);
    EXPECT_GE(loop.nowMs() - t0, 20);
}

// Once QCoreApplication::exit has run, every nested QEventLoop::exec returns at once. A wait
// must still last its time, and let the posted report in that its caller loops for, or that
// caller spins the processor for ever.
TEST_F(LoopTest, AWaitAfterTheApplicationBeganToExitStillWaitsAndLetsPostedWorkIn) {
    std::int64_t waited = -1;
    bool posted = false;
    // Runs inside exec, so exit() takes effect while the loop is live and the wait that follows
    // starts with the application already ending.
    QTimer::singleShot(0, [&] {
        QCoreApplication::exit(0);
        loop.post([&] { posted = true; });
        const auto t0 = loop.nowMs();
        loop.waitWithEvents(200);
        waited = loop.nowMs() - t0;
    });
    QCoreApplication::exec();  // returns once the call above has returned
    EXPECT_GE(waited, 200);
    EXPECT_TRUE(posted);
}

// desktop works through renderer, so renderer is declared first and outlives it. The tests create
// their forms as locals and take the windows down themselves.
class DesktopTest : public ::testing::Test {
  protected:
    ~DesktopTest() override { flush(); }
    qt::FormRenderer renderer;
    qt::QtDesktop desktop{renderer};
};

// Closing the box without pressing a button still gives an answer: Cancel where there is such a
// button, No for a Yes/No box.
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
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QString title;
        // Armed before messageBox because that call blocks. The locals captured by reference stay
        // valid, since the call returns only after the callback has ended the box.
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
    // The box is meant to belong to this window, so the test makes sure the window is active
    // before opening it.
    ASSERT_EQ(QApplication::activeWindow(), renderer.widgetFor(form));
    QPointer<QMessageBox> seen;
    whenShown<QMessageBox>(shownBox, [&](QMessageBox* box) {
        seen = box;
        desktop.destroyForm(form);  // a timer unloading the window behind the box
        // A fallback that keeps the test from hanging if the box outlives its window. With box as
        // context, Qt drops the timer when the box is deleted, so the pointer is not used after
        // that.
        QTimer::singleShot(200, box, [box] { box->close(); });
    });
    EXPECT_EQ(desktop.messageBox("Texte", platform::kOkCancel, "VPN Tessavon"),
              platform::kIdCancel);
    // QPointer turns null when its object is deleted, so this can be asked even though the box is
    // gone.
    EXPECT_TRUE(seen.isNull()) << "the box went with its window";
}

TEST_F(DesktopTest, ModalShowWaitsWhileTimersTickUntilTheFormGoes) {
    // A modal show ends in two ways: the window is destroyed, or the form is merely marked as not
    // loaded.
    for (bool destroyed : {true, false}) {
        Form dialog("frmConfig");
        dialog.setRect({0, 0, 3000, 2000});
        dialog.setLoaded(true);
        dialog.add(Kind::Timer, "timer");
        qt::QtLoop loop;
        loop.bind(dialog);
        int ticks = 0;
        bool modalWhileShown = false;
        dialog("timer").onTimer = [&] {
            modalWhileShown = renderer.widgetFor(dialog)->isModal();
            // The first two ticks come while showForm is blocked, which shows that timers run
            // during a modal show. The third switches the timer off before ending the dialog, so
            // the count stays at 3.
            if (++ticks < 3) return;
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
        // Unloading ends the wait but leaves the window rendered. The destroyForm below therefore
        // removes it in that case, and in the other is a repeat call for a form already gone.
        EXPECT_EQ(renderer.isRendered(dialog), !destroyed);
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
    // Showing a window makes Qt activate it, but that is not passed on as onActivate: the program
    // raises its own activation at a show.
    EXPECT_EQ(configActivations + updateActivations, 0) << "a show is the program's activation";

    // update was shown last and holds the activation, so this is a real move between two of the
    // program's windows and counts once.
    renderer.widgetFor(config)->activateWindow();
    flush();
    EXPECT_EQ(configActivations, 1);
    whenShown<QMessageBox>(shownBox, [](QMessageBox* box) { box->close(); });
    desktop.messageBox("Texte", platform::kOkOnly, "VPN Tessavon");
    flush();
    EXPECT_EQ(configActivations, 1) << "back from a message box is no activation";

    renderer.widgetFor(update)->activateWindow();  // the update window's check starts again
    flush();
    EXPECT_EQ(updateActivations, 1);
    renderer.widgetFor(config)->activateWindow();
    flush();
    // config was left for update and entered again, which makes its second activation; the message
    // box in between added none.
    EXPECT_EQ(configActivations, 2);
    desktop.destroyForm(update);
    desktop.destroyForm(config);
}

// Both cases end with one activation. Opened by a click, the count goes from 0 to 1 when the
// report closes. Opened from the activation, it is already 1, and the return must not add another,
// or a handler that always reports would reopen its report without end.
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
            // report is a local captured by reference. That holds because showForm blocks until
            // this timer destroys the form, so the lambda has run before report goes out of scope.
            QTimer::singleShot(30, [&] { desktop.destroyForm(report); });
            desktop.showForm(report, true);
        };
        config.onActivate = [&] {
            ++activations;
            // The handler opens the report for the first activation only, so an unwanted second
            // one shows as a count of 2 rather than as endless windows.
            if (fromActivation && activations == 1) openModal();
        };
        desktop.showForm(config, false);
        flush();
        if (fromActivation)
            config.activate();  // the program's activation at the show, failing into a report
        else
            openModal();
        // Activation may be passed on through queued events that queue others in turn, so several
        // rounds give an unwanted one time to appear.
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
    form.add(Kind::Menu, "mnuPopup").setVisible(false);
    const char* entries[][2] = {{"mnuUn", "Un"},         {"mnuSep", "-"},
                                {"mnuDeux", "Deux"},     {"mnuTrois", "Trois"},
                                {"mnuQuatre", "Quatre"}, {"mnuAutre", "Autre"}};
    for (auto& e : entries)
        form.add(Kind::MenuItem, e[0]).setCaption(e[1]).setContainer("mnuPopup");
    // This container's name merely begins with "mnuPopup", so the entry must stay out of the menu:
    // containers are matched by their full name.
    form("mnuAutre").setContainer("mnuPopupTrucs");
    form("mnuDeux").setVisible(false);
    form("mnuTrois").setEnabled(false);
    bool menuGoneWhenClicked = false;
    // Checks the order: the popup has to be gone before onClick runs, so that the handler can open
    // windows of its own.
    form("mnuQuatre").onClick = [&] { menuGoneWhenClicked = shownMenu() == nullptr; };

    QStringList shown;
    whenShown<QMenu>(shownMenu, [&](QMenu* menu) {
        for (QAction* a : menu->actions())
            shown << (a->isSeparator() ? "-" : a->text() + (a->isEnabled() ? "" : " (off)"));
        // The hidden entry is left out of the actions altogether, so the last one is "Quatre".
        // Return then chooses it as a user would from the keyboard.
        menu->setActiveAction(menu->actions().last());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    // Blocks until the menu has closed and the chosen entry's handler has run, so the results can
    // be checked straight away.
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
    // The opener passed in takes the place of the real one, so the test records the target without
    // starting a browser, and its return value becomes that of openDocument.
    qt::QtDesktop withOpener(renderer, [&](const std::string& t) {
        opened = t;
        return true;
    });
    EXPECT_TRUE(withOpener.openDocument("https://example.org"));
    EXPECT_EQ(opened, "https://example.org");
}

// Where a desktop does have a tray the calls could succeed, so the test is skipped there.
// Otherwise each call reports false and no icon object is left behind.
TEST(Tray, WithoutANotificationAreaAddFailsAndNothingBreaks) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
    qt::QtTray tray;
    Form main("frmMain");
    const std::string tip = "VPN Tessavon\r\nService arrêté";
    EXPECT_FALSE(tray.addIcon(forms::kPictureIconNormal, tip));
    EXPECT_FALSE(tray.updateIcon(forms::kPictureIconNormal, tip));
    EXPECT_FALSE(tray.removeIcon());
    EXPECT_EQ(tray.trayIcon(), nullptr);
    // main was not rendered, so there is no window to work on; the call just has to return.
    tray.hideTaskbarButton(main);
}

}  // namespace
