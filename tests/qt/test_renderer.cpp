// The Qt host's renderer against real widgets, without a display: the form models rendered
// offscreen, user input sent as Qt events and reaching the models, and the pictures it draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <vector>

#include "forms/Form.h"
#include "qt/FormRenderer.h"
#include "qt/Pictures.h"
#include "tests/qt/QtEvents.h"

namespace {

using namespace vt;
using namespace vt::qttest;
using forms::Control;
using forms::Form;
using forms::Kind;

// Renders one sample form and checks both directions of the link between model and widgets:
// setters on the model change the widget, and user input sent to the widget comes back as model
// values and handlers. Tests first fill in the model, then call shown(), which renders it, makes
// it visible and processes events, and only then look up widgets by control key. Positions are
// given in twips in the model and in pixels on the widgets, so expectations are computed from the
// screen's DPI. Several tests count handler calls to show that a change does not bounce back from
// the other side.
class RendererTest : public ::testing::Test {
  protected:
    RendererTest() : form("frmTest") {
        // Without this the position set on the next line would give way to a centred one.
        form.centered = false;
        form.setRect({1500, 900, 5760, 3960});
        form.setCaption("Essai");
        form.add(Kind::Frame, "Frame1").move(120, 120, 5415, 1215);
        // An indexed control: its key for lookups is "lbl(0)", not "lbl".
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
    ~RendererTest() override { flush(); }

    QWidget* shown() {
        // Rendering comes first so that widgets exist to react to setVisible; the flush then
        // delivers the show and layout events before a test measures anything.
        QWidget* w = renderer.render(form);
        form.setVisible(true);
        flush();
        return w;
    }
    template <class W>
    W* widget(const std::string& key) {
        // Gives null both when the key has no widget and when the widget is of another class than
        // the one asked for.
        return dynamic_cast<W*>(renderer.widgetFor(form, key));
    }

    Form form;  // outlives the renderer, which is destroyed first
    qt::FormRenderer renderer;
};

TEST_F(RendererTest, GeometryIsTwipsScaledByTheScreenDpi) {
    QWidget* window = shown();
    const double dx = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    const double dy = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // 1440 twips are one inch, so the result is the DPI itself, for example 96 pixels at 96 DPI.
    EXPECT_EQ(qt::twipsToPixelsX(1440), px(1440, dx));
    // The way back starts from whole pixels, so in general it does not return the exact twips. At
    // 96 DPI, 3000 twips are 200 pixels and come back as 3000; at other densities the rounding may
    // show.
    EXPECT_EQ(qt::pixelsToTwipsX(qt::twipsToPixelsX(3000)),
              std::lround(px(3000, dx) * 1440.0 / dx));
    if (dx == 96.0) {
        EXPECT_EQ(qt::twipsToPixelsX(5415), 361);  // 15 twips a pixel
    }

    // Rectangles are relative to the container, as widget geometry is to its parent: "list" at
    // left 240 is 16 pixels into Frame1 at 96 DPI. A null parent stands for the window itself.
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
        // Each edge and size is converted by itself, horizontally with dx and vertically with dy,
        // as the two densities may differ.
        EXPECT_EQ(w->geometry(), QRect(px(c.rect.left, dx), px(c.rect.top, dy),
                                       px(c.rect.width, dx), px(c.rect.height, dy)))
            << c.key;
        EXPECT_EQ(w->parentWidget(), c.parent ? renderer.widgetFor(form, c.parent) : window)
            << c.key;
    }
    EXPECT_EQ(window->size(), QSize(px(5760, dx), px(3960, dy)));
    EXPECT_EQ(window->pos(), QPoint(px(1500, dx), px(900, dy)));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed border does not resize";

    // A move after rendering has to reach the existing widget without another render.
    form("cmdGo").move(360, 2400, 975, 375);
    EXPECT_EQ(renderer.widgetFor(form, "cmdGo")->geometry(),
              QRect(px(360, dx), px(2400, dy), px(975, dx), px(375, dy)));
}

TEST_F(RendererTest, ModelChangesShowAsTheyHappen) {
    QWidget* window = shown();
    auto* button = widget<QPushButton>("cmdGo");
    auto* list = widget<QListWidget>("list");

    form.setCaption("VPN Tessavon 1.4.14");
    form("cmdGo").setCaption("Arrêter").setToolTip("Arrête\r\nla surveillance");
    EXPECT_EQ(window->windowTitle(), QString("VPN Tessavon 1.4.14"));
    EXPECT_EQ(button->text(), QString("Arrêter"));
    // The model's CR LF becomes a single LF in the tooltip.
    EXPECT_EQ(button->toolTip(), QString("Arrête\nla surveillance"));

    form("cmdGo").setEnabled(false);
    form("lblStatut").setVisible(false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(widget<QLabel>("lblStatut")->isVisible());
    form("lblStatut").setVisible(true);
    EXPECT_TRUE(widget<QLabel>("lblStatut")->isVisible());

    // The list is sorted, so rows do not follow the order of adding: "Bureau" is added second but
    // lands in row 0, and "wireguard", added first, ends in row 2.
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

    form.setVisible(false);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(RendererTest, ClickOnTheButtonReachesOnClick) {
    shown();
    int clicks = 0;
    form("cmdGo").onClick = [&] { ++clicks; };
    click(widget<QPushButton>("cmdGo"));
    EXPECT_EQ(clicks, 1);
    // Disabled through the model; the next click goes to the same widget and must leave the count
    // at 1.
    form("cmdGo").setEnabled(false);
    click(widget<QPushButton>("cmdGo"));
    EXPECT_EQ(clicks, 1) << "a disabled button takes no click";
}

TEST_F(RendererTest, UserTickSetsTheValueBeforeTheClick) {
    shown();
    std::vector<int> seen;
    // Reads the model from inside the handler. The box starts unticked, so two clicks must give 1
    // and 0; if the handler ran before the value was stored, it would see 0 and 1.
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
    // Changing the selection in the model counts as one click of its own, bringing the total from
    // 1 to 2. The row change this causes in the widget must not raise a third.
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

    // Buttons are coded 1 for left, 2 for right and 4 for middle; the shift value is 1 for Shift
    // and 2 for Control.
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        int code, shift;
    } cases[] = {{Qt::LeftButton, Qt::NoModifier, 1, 0},
                 {Qt::RightButton, Qt::ShiftModifier, 2, 1},
                 {Qt::MiddleButton, Qt::ControlModifier, 4, 2}};
    // At 96 DPI this point is 150 by 60 twips, relative to the label rather than to the window.
    const QPoint at(10, 4);
    for (const auto& c : cases) {
        mouse(label, QEvent::MouseButtonPress, c.button, at, c.mods);
        mouse(label, QEvent::MouseButtonRelease, c.button, at, c.mods);
        // Stops here if no press arrived, because back() on an empty vector is undefined.
        ASSERT_FALSE(down.empty());
        EXPECT_EQ(down.back().button, c.code);
        EXPECT_EQ(down.back().shift, c.shift);
        EXPECT_EQ(down.back().x, qt::pixelsToTwipsX(10));
        EXPECT_EQ(down.back().y, qt::pixelsToTwipsY(4));
        EXPECT_EQ(up.back().button, c.code);
    }
    EXPECT_EQ(labelClicks, 1) << "only the left button clicks a label";
    EXPECT_EQ(formDowns, 0) << "a press on a control is not the window's";
    // Sent to the window widget itself, so this one is the form's press and formDowns goes from 0
    // to 1.
    mouse(renderer.widgetFor(form), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(2, 2));
    EXPECT_EQ(formDowns, 1);
}

TEST_F(RendererTest, TypedTextAndKeyUpReachTheModel) {
    QWidget* window = shown();
    // The window has to be active before a child can hold the focus, hence the order: activate,
    // flush, then setFocus.
    window->activateWindow();
    flush();
    auto* edit = widget<QLineEdit>("txt");
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit) << "offscreen windows take the focus";
    std::vector<int> keys;
    form("txt").onKeyUp = [&](int key, int) { keys.push_back(key); };
    // The first pair names its type so that the braced ones after it can follow. Return carries
    // the text "\r", which must not end up in the field.
    for (auto [key, text] :
         {std::pair{Qt::Key_1, "1"}, {Qt::Key_Period, "."}, {Qt::Key_Return, "\r"}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }
    EXPECT_EQ(form("txt").text(), "1.");
    // The handler receives virtual key codes, not Qt's: 0x31 for the digit 1, 190 for the period
    // and 13 for Return.
    EXPECT_EQ(keys, (std::vector<int>{0x31, 190, 13}));
}

// The keypad flag tells apart keys that share a Qt code: a period is 190 on the main keyboard and
// 110 on the keypad. A key without a code in the table, such as Key_Eacute, gives 0.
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
    // Close returns false because the request is passed to the program and the window is kept.
    EXPECT_FALSE(window->close());
    // Qt asked to end the application: heard as the session ending; while the program keeps
    // its window up, only its own exit ends the loop.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    // Ends the loop with 1, a value that quit() would not give, so the next check shows which of
    // the two stopped it.
    QTimer::singleShot(200, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 1);
    // The order tells the sources apart: first the window's own close, then the application's
    // quit.
    EXPECT_EQ(reasons, (std::vector<int>{forms::kCloseFromControlMenu, forms::kCloseAppWindows}));
    EXPECT_TRUE(window->isVisible());

    // The program's answer is to take the window down, from inside the close request itself.
    form.onCloseRequest = [&](int) { renderer.destroy(form); };
    // After this call the window pointer must not be used, as the handler has destroyed the form;
    // the checks below therefore ask the renderer.
    window->close();
    EXPECT_FALSE(renderer.isRendered(form));
    EXPECT_EQ(renderer.widgetFor(form), nullptr);
}

TEST_F(RendererTest, UserMovesAndMinimisesAreWrittenBackOnce) {
    QWidget* window = shown();
    int geometryNews = 0, resizes = 0;
    form.subscribe([&](Form&, Control* c, forms::Prop p) {
        // A null control means that the news concerns the form itself, so moves of its controls
        // are not counted.
        if (!c && p == forms::Prop::Geometry) ++geometryNews;
    });
    form.onResize = [&] { ++resizes; };

    // At 96 DPI the model should then read 2250 by 1350 twips. The width must stay 5760 exactly,
    // and the change of left and top together is one piece of news.
    window->move(150, 90);
    flush();
    EXPECT_EQ(form.rect().left, qt::pixelsToTwipsX(150));
    EXPECT_EQ(form.rect().top, qt::pixelsToTwipsY(90));
    EXPECT_EQ(form.rect().width, 5760);
    EXPECT_EQ(geometryNews, 1);

    window->showMinimized();
    flush();
    EXPECT_EQ(form.windowState(), forms::WindowState::Minimized);
    EXPECT_EQ(resizes, 1);
    // The model's own change raises onResize once, from 1 to 2; the state event that follows from
    // the window must add nothing.
    form.setWindowState(forms::WindowState::Normal);
    flush();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(resizes, 2) << "the model's own change is not echoed back";
}

TEST_F(RendererTest, CentredFormIsPlacedAtItsFirstShowAndTheModelKnowsWhere) {
    form.centered = true;
    // The origin given here is to be replaced: the position is worked out at the first show and
    // written into the model.
    form.setRect({0, 0, 3000, 1500});
    QWidget* window = shown();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint expected(screen.x() + (screen.width() - window->width()) / 2,
                          screen.y() + (screen.height() - window->height()) / 2);
    // Allows two pixels in total, since halving the free space and converting to twips and back
    // both round.
    EXPECT_LE((window->pos() - expected).manhattanLength(), 2);
    EXPECT_EQ(window->pos(),
              QPoint(qt::twipsToPixelsX(form.rect().left), qt::twipsToPixelsY(form.rect().top)));
}

TEST_F(RendererTest, KeyColouredPixelsOfATileWindowAreSeeThrough) {
    // A form of its own, because the border, opacity and key colour are set before it is rendered.
    Form tile("frmWidget");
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
    // Opacity runs from 0 to 255 in the model and from 0 to 1 in Qt, so 200 becomes about 0.784;
    // the tolerance covers coarser storage by the platform.
    EXPECT_NEAR(window->windowOpacity(), 200 / 255.0, 0.01);
    // The see-through pixels are left out of the window's mask, so the region contains the visible
    // ones.
    const QRegion shape = window->mask();
    EXPECT_FALSE(shape.contains(QPoint(0, 0))) << "the key-coloured corner";
    // 750 twips are 50 pixels at 96 DPI, which puts this point in the middle of the tile.
    EXPECT_TRUE(shape.contains(QPoint(25, 25)));
    // The tile is a local and would be gone before the fixture's renderer, so it is taken out
    // here.
    renderer.destroy(tile);
}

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
        ASSERT_EQ(image.size(), QSize(c.size, c.size)) << c.id;
        const QColor inside = image.pixelColor(c.inside);
        // Compares two channels instead of an exact colour, so shading does not matter; equal
        // amounts of blue and red count as not blue.
        EXPECT_EQ(inside.blue() > inside.red(), c.blue) << c.id;
    }
    EXPECT_EQ(qt::picture(qt::kPictureTileConnected).toImage().pixelColor(0, 0),
              QColor(76, 255, 0));
    // An unknown name yields a null picture, not a placeholder.
    EXPECT_TRUE(qt::picture("no-such-picture").isNull());
    EXPECT_FALSE(qt::icon(forms::kPictureIconNormal).availableSizes().isEmpty());
}

}  // namespace
