// The tile as the Qt host shows it, without a display: a frameless tool window whose key-coloured
// margin is see-through, drawn at 200/255, dragged by the system and with its menu on the right
// button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/Absent.h"
#include "platform/sim/SimLoop.h"
#include "platform/sim/SimSystem.h"
#include "qt/FormRenderer.h"
#include "qt/QtDesktop.h"
#include "qt/QtLoop.h"
#include "qt/QtTray.h"
#include "supervisor/Program.h"
#include "tests/harness/SimWorld.h"
#include "ui/FrmWidget.h"
#include "ui/FrmWidgetLayout.h"

namespace {

using namespace vt;
namespace fs = std::filesystem;

// processEvents() alone leaves deleteLater() requests pending when no event loop runs around it,
// so those deletions are sent by hand.
void flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    // Qt reports in buttons() what is still down: the pressed button during a press, nothing once
    // it is released.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    // Delivered before the call returns, so a press that opens a blocking menu comes back only
    // when that menu has closed.
    QApplication::sendEvent(w, &e);
}

// Counts the system moves the program asks for; an offscreen window cannot really be moved.
class MovesDesktop : public qt::QtDesktop {
  public:
    using qt::QtDesktop::QtDesktop;
    void startSystemMove(forms::Form& form) override {
        ++moves;
        qt::QtDesktop::startSystemMove(form);
    }
    int moves = 0;
};

TEST(TileOnQt, MarginIsSeeThroughAndTheButtonsReachTheTile) {
    testkit::TempFolder folder;
    for (auto& e : fs::directory_iterator(testkit::sourceLangDir()))
        if (e.path().extension() == ".lng")
            fs::copy_file(e.path(), folder.path() / e.path().filename());
    // The literal is split after \xE7 (ç in Windows-1252) because a hex escape takes every hex
    // digit that follows, and the "a" of "ais" is one.
    folder.write("LangSetting.ini",
                 "[Language]\r\nCurrentLanguage=Fran\xE7"
                 "ais\r\n");
    folder.write("DurEravoduv", "");

    qt::QtLoop loop;
    qt::FormRenderer renderer;
    MovesDesktop desktop(renderer);
    qt::QtTray tray;
    sim::SimLoop unused;
    // SimSystem needs a SimLoop, but nothing here runs this one: the program lives on the QtLoop
    // given to the platform.
    sim::SimSystem system(unused, folder.file("DurEravoduv"));
    sim::SimInstanceLock lock(std::make_shared<sim::SimSession>());
    platform::AbsentServices absent(loop);
    platform::Platform platform{loop,
                                desktop,
                                tray,
                                system,
                                lock,
                                absent.ras,
                                absent.icmp,
                                absent.tables,
                                absent.routes,
                                absent.processes,
                                absent.trayIcons,
                                absent.http,
                                absent.desktopUser};
    supervisor::Program prog(platform);
    auto widget = std::make_shared<ui::FrmWidget>(prog);
    ui::wireWidget(prog, widget);
    forms::Form& tile = widget->form();

    prog.showWidget();
    prog.widgetChangeState(true);
    flush();
    QWidget* window = renderer.widgetFor(tile);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // The type is masked out and compared whole, since Qt::Tool shares bits with other window
    // types and a plain & would also be non-zero for an ordinary window.
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool) << "no task-bar button";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NEAR(window->windowOpacity(), 200 / 255.0, 0.01);
    EXPECT_TRUE(window->testAttribute(Qt::WA_AlwaysShowToolTips));
    // 750 twips are 50 pixels at 96 dpi (750 * 96 / 1440), which puts the clicks at 25,25 in the
    // tile's middle.
    const int side = qt::twipsToPixelsX(750);
    ASSERT_EQ(window->size(), QSize(side, side));

    // grab() paints the widget without the window's opacity, so the face is expected at alpha 255
    // although the window shows at 200/255.
    const QImage image = window->grab().toImage();
    for (QPoint corner : {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1)})
        EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    const QColor face = image.pixelColor(8, side / 2);
    EXPECT_EQ(face.alpha(), 255);
    EXPECT_LT(face.red(), 0x80) << "the connected face is dark";
    QWidget* surface = renderer.widgetFor(tile, forms::kTileSurface);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->toolTip(), QString("VPN connecté"));

    mouse(surface, QEvent::MouseButtonPress, Qt::LeftButton, {25, 25});
    mouse(surface, QEvent::MouseButtonRelease, Qt::LeftButton, {25, 25});
    EXPECT_EQ(desktop.moves, 1);

    QStringList entries;
    // The poll is started before the right click, because the menu blocks inside mouse(): only a
    // timer firing in the menu's own event loop can read it and close it.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [&entries, poll] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        // Stopped before the menu is touched, so that a later tick cannot act twice; deleteLater()
        // because the timer is still inside its own signal.
        poll->stop();
        poll->deleteLater();
        for (QAction* a : menu->actions()) entries << a->text();
        // Return triggers the active action, so the first entry is made active before the key is
        // sent.
        menu->setActiveAction(menu->actions().first());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    poll->start(5);
    mouse(surface, QEvent::MouseButtonPress, Qt::RightButton, {25, 25});
    mouse(surface, QEvent::MouseButtonRelease, Qt::RightButton, {25, 25});
    EXPECT_EQ(entries,
              (QStringList{"Fermer le widget", "Show interface", "Reset VPN", "Stop VPN", "Quit"}));
    EXPECT_FALSE(tile.loaded()) << "the first entry closed the tile";
    EXPECT_EQ(desktop.moves, 1) << "the right button never drags";
    // The form is already unloaded when the menu returns, but its Qt window is checked only after
    // queued events and deferred deletions have run.
    flush();
    EXPECT_FALSE(renderer.isRendered(tile));
}

}  // namespace
