// Pictures of the program's windows on a real X display, for a person to look at: the program runs
// on the simulated computer in virtual time (a VPN that connects when asked, an internet box that
// answers), and its windows, menu, tray icon and tile on the real Qt host. screens.sh starts the
// display, the notification area and the compositor around it.
//
//   vt_screens OUT-FOLDER
//
// Writes the PNGs and screens.txt into OUT-FOLDER: each picture with the window's caption (there
// is no window manager to draw it), and what the fit check found: texts wider or taller than their
// control, controls cut by their container, controls over one another. Exit 1 when a window never
// showed, an unexpected message box came up or a picture could not be written.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/sim/SimAddressTables.h"
#include "platform/sim/SimDesktopUser.h"
#include "platform/sim/SimHttp.h"
#include "platform/sim/SimIcmp.h"
#include "platform/sim/SimLoop.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimRemoteAccess.h"
#include "platform/sim/SimRouteSwitch.h"
#include "platform/sim/SimServices.h"
#include "platform/sim/SimSystem.h"
#include "platform/sim/SimTrayIcons.h"
#include "qt/FormRenderer.h"
#include "qt/QtDesktop.h"
#include "qt/QtTray.h"
#include "supervisor/Program.h"
#include "supervisor/SupervisorTiming.h"
#include "support/Cp1252.h"
#include "support/ErrorReport.h"
#include "tests/harness/SimVpn.h"
#include "tests/harness/SimWorld.h"
#include "tests/screens/ScreensTiming.h"
#include "ui/FrmAbout.h"
#include "ui/FrmWidget.h"
#include "ui/WireWindows.h"

namespace {

using namespace vt;
using namespace vt::screens;

constexpr const char* kGateway = "192.168.1.1";
// Pattern squares behind the tile, and how much of the pattern shows around it.
constexpr int kPatternSquare = 8;
constexpr int kPatternMargin = 40;
// The desktop shown around the tray icon and its menu.
constexpr int kShotMargin = 12;

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

[[noreturn]] void fail(const QString& why) {
    out() << "screens: " << why << Qt::endl;
    std::exit(1);
}

// Lets the server map, Qt paint and the compositor repaint, in real time.
void settle(int ms = kSettleMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

QColor patternColor(int x, int y) {
    const bool odd = ((x / kPatternSquare) + (y / kPatternSquare)) % 2;
    return odd ? QColor(0x2F, 0x6F, 0xD0) : QColor(0xFF, 0xFF, 0xFF);
}

// The desktop's wallpaper behind the tile: squares of two far-apart colours, so that what shows
// through the tile's margin and its body can be told from the tile itself.
class Pattern : public QWidget {
  public:
    Pattern() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int y = 0; y < height(); y += kPatternSquare)
            for (int x = 0; x < width(); x += kPatternSquare)
                p.fillRect(x, y, kPatternSquare, kPatternSquare, patternColor(x, y));
    }
};

// The program on the simulated computer, its windows on the Qt host.
struct World {
    World() {
        for (const char* lang : {"Français.lng", "English.lng"})
            QFile::copy(QString::fromStdString(testkit::sourceLangDir() + "/" + lang),
                        QString::fromStdString(folder.file(lang)));
        folder.write("LangSetting.ini",
                     "[Language]\r\nCurrentLanguage=Fran\xE7"
                     "ais\r\n");
        folder.write("DurEravoduv", "#!/bin/sh\n");
        folder.write(
            "VPN Tessavon.ini",
            support::utf8ToCp1252(std::string("[Paramètres du VPN]\r\nAdresse IP=10.8.0.2\r\n") +
                                  "[Sécurisation du tunnel VPN]\r\n"
                                  "Adresse IP de la passerelle=" +
                                  kGateway +
                                  "\r\nActiver=0\r\n"
                                  "[Autodémarrage]\r\nDémarrer=0\r\n"
                                  "[Divers]\r\nLog de déconnexions=1\r\n"
                                  "[Paramètres des applications]\r\n"
                                  "Nombre d'applications=2\r\n"
                                  "Application1=/usr/bin/qbittorrent\r\n"
                                  "Application2=/usr/bin/transmission-gtk\r\n"
                                  "Checkbox0=1\r\nCheckbox1=1\r\n"));
        ras.addEntry("Tessavon Paris");
        ras.addEntry("Tessavon Amsterdam");
        icmp.hostAnswers(kGateway);
        tables.addAddress("192.168.1.10", 2);
        tables.addNeighbour(kGateway, {0x00, 0x24, 0xd4, 0x01, 0x02, 0x03}, 2);

        system = std::make_unique<sim::SimSystem>(loop, folder.file("DurEravoduv"));
        platform = std::make_unique<platform::Platform>(
            sim::simPlatform(loop, desktop, tray, *system, instance, services, vpn));
        program = std::make_unique<supervisor::Program>(*platform);
        ui::wireWindows(*program);
        // The same tile and about box the program would make, kept at hand for the pictures.
        widget = std::make_shared<ui::FrmWidget>(*program);
        about = std::make_shared<ui::FrmAbout>(*program);
        ui::wireWidget(*program, widget);
        ui::wireAbout(*program, about);
    }
    // The renderer must let go of every window before the forms go.
    ~World() {
        std::vector<forms::Form*> shown(program->core.loadedForms.begin(),
                                        program->core.loadedForms.end());
        shown.push_back(&widget->form());
        shown.push_back(&about->form());
        for (forms::Form* f : shown) renderer.destroy(*f);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    forms::Form& main() { return program->frmMain(); }

    testkit::TempFolder folder;
    sim::SimLoop loop;
    qt::FormRenderer renderer;
    // Links and documents open nowhere: the pictures are about the windows.
    qt::QtDesktop desktop{renderer, [](const std::string&) { return true; }};
    qt::QtTray tray;
    sim::SimServices services{loop, folder.file("home")};
    sim::SimRemoteAccess& ras = services.ras;
    sim::SimIcmp& icmp = services.icmp;
    sim::SimAddressTables& tables = services.tables;
    testkit::SimVpn vpn{ras, tables, icmp};
    sim::SimInstanceLock instance{std::make_shared<sim::SimSession>()};
    std::unique_ptr<sim::SimSystem> system;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<supervisor::Program> program;
    std::shared_ptr<ui::FrmWidget> widget;
    std::shared_ptr<ui::FrmAbout> about;
};

// What a person would notice in a window: a text that does not fit its control, a control cut by
// its container, two controls over one another.
class FitCheck {
  public:
    FitCheck(const qt::FormRenderer& renderer, QStringList& findings)
        : renderer_(renderer), findings_(findings) {}

    void check(const forms::Form& form) {
        QWidget* window = renderer_.widgetFor(form);
        if (!window) return;
        std::vector<std::pair<const forms::Control*, QWidget*>> shown;
        for (auto& c : form.controls()) {
            QWidget* w = renderer_.widgetFor(form, c->key());
            if (!w || !w->isVisibleTo(window) || !onScreen(window, w)) continue;
            shown.emplace_back(c.get(), w);
            text(form, *c, w);
            cut(form, *c, w);
        }
        overlaps(form, shown);
    }

  private:
    // Controls laid out beyond the window's visible width are out of view by design.
    static bool onScreen(QWidget* window, QWidget* w) {
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        return r.intersects(window->rect());
    }

    void report(const forms::Form& form, const forms::Control& c, const QString& what) {
        findings_ << QString("%1.%2: %3")
                         .arg(QString::fromStdString(form.name()), QString::fromStdString(c.key()),
                              what);
    }

    static int linesWidth(const QFontMetrics& fm, const QString& text) {
        int width = 0;
        for (const QString& line : text.split('\n'))
            width = std::max(width, fm.horizontalAdvance(line));
        return width;
    }

    void text(const forms::Form& form, const forms::Control& c, QWidget* w) {
        const QFontMetrics fm(w->font());
        auto tooNarrow = [&](int need, int have, const QString& what) {
            if (need > have)
                report(form, c, QString("%1 needs %2 px, has %3").arg(what).arg(need).arg(have));
        };
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            const QRect box = l->contentsRect();
            const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect need =
                fm.boundingRect(QRect(box.x(), box.y(), box.width(), 100000), flags, l->text());
            tooNarrow(need.width(), box.width(), "text width");
            tooNarrow(need.height(), box.height(), "text height");
        } else if (auto* b = qobject_cast<QPushButton*>(w); b && !b->text().isEmpty()) {
            const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
            tooNarrow(linesWidth(fm, b->text()) + margin, b->width(), "caption width");
            tooNarrow(fm.height(), b->height(), "caption height");
        } else if (auto* b = qobject_cast<QCheckBox*>(w); b && !b->text().isEmpty()) {
            const int box = b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                            b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
            tooNarrow(box + fm.horizontalAdvance(b->text()), b->width(), "caption width");
            tooNarrow(fm.height(), b->height(), "caption height");
        } else if (auto* b = qobject_cast<QComboBox*>(w); b && !b->currentText().isEmpty()) {
            QStyleOptionComboBox opt;
            opt.initFrom(b);
            opt.editable = b->isEditable();
            const QRect field = b->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                           QStyle::SC_ComboBoxEditField, b);
            tooNarrow(fm.horizontalAdvance(b->currentText()), field.width(), "chosen entry width");
            tooNarrow(fm.height(), field.height(), "chosen entry height");
        } else if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->text().isEmpty()) {
            tooNarrow(fm.horizontalAdvance(e->text()), e->contentsRect().width() - 4, "text width");
        } else if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && !e->toPlainText().isEmpty()) {
            const int margin = static_cast<int>(e->document()->documentMargin());
            const QRect box = e->viewport()->rect().adjusted(margin, margin, -margin, -margin);
            const QRect need = fm.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap,
                                               e->toPlainText().trimmed());
            tooNarrow(need.height(), box.height(), "text height");
        } else if (auto* l = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < l->count(); ++i)
                tooNarrow(fm.horizontalAdvance(l->item(i)->text()), l->viewport()->width(),
                          "entry \"" + l->item(i)->text() + "\" width");
        }
    }

    void cut(const forms::Form& form, const forms::Control& c, QWidget* w) {
        QWidget* parent = w->parentWidget();
        if (!parent) return;
        auto* l = qobject_cast<QLabel*>(w);
        // A text-less label is a strip of colour: where it runs past the window is its design.
        if (l && l->text().isEmpty()) return;
        // A label may reach past its container as long as its text does not.
        const QRect r = l ? textArea(l) : w->geometry();
        if (!parent->rect().contains(r))
            report(form, c,
                   QString("cut by %1: %2,%3 %4x%5 in %6x%7")
                       .arg(parent->objectName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(parent->width())
                       .arg(parent->height()));
    }

    // Where a label's text is drawn, in its parent's coordinates: what the label's own box cuts
    // off is reported as a text that does not fit, and covers nothing.
    static QRect textArea(QLabel* l) {
        const QFontMetrics fm(l->font());
        const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
        return fm.boundingRect(l->contentsRect(), flags, l->text())
            .intersected(l->rect())
            .translated(l->pos());
    }

    void overlaps(const forms::Form& form,
                  const std::vector<std::pair<const forms::Control*, QWidget*>>& shown) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                auto [a, wa] = shown[i];
                auto [b, wb] = shown[j];
                if (wa->parentWidget() != wb->parentWidget()) continue;
                if (qobject_cast<QGroupBox*>(wa) || qobject_cast<QGroupBox*>(wb)) continue;
                auto* la = qobject_cast<QLabel*>(wa);
                auto* lb = qobject_cast<QLabel*>(wb);
                const bool textA = la && !la->text().isEmpty(), textB = lb && !lb->text().isEmpty();
                // A text-less label or a picture lies under the others by design.
                if ((la && !textA) || (lb && !textB)) continue;
                const QRect ra = textA ? textArea(la) : wa->geometry();
                const QRect rb = textB ? textArea(lb) : wb->geometry();
                if (ra.intersects(rb))
                    report(form, *a,
                           QString("over %1 (%2 px by %3 px)")
                               .arg(QString::fromStdString(b->key()))
                               .arg(ra.intersected(rb).width())
                               .arg(ra.intersected(rb).height()));
            }
        }
    }

    const qt::FormRenderer& renderer_;
    QStringList& findings_;
};

class Shots {
  public:
    Shots(World& world, const QString& folder) : world_(world), folder_(folder) {
        QDir().mkpath(folder_);
        // A message box means the scripted way through the windows went wrong, and it would
        // block the run: it is pictured and the run ends.
        auto* watch = new QTimer(qApp);
        QObject::connect(watch, &QTimer::timeout, watch, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            const QString text = box->text().replace('\n', ' ');
            save("unexpected.png", box->grab(), "unexpected message box: " + text);
            fail("unexpected message box: " + text);
        });
        watch->start(kShownPollMs * 5);
    }

    void save(const QString& name, const QPixmap& picture, const QString& what) {
        if (picture.isNull() || !picture.save(folder_ + "/" + name))
            fail("could not write " + name);
        lines_ << QString("%1 (%2x%3): %4")
                      .arg(name)
                      .arg(picture.width())
                      .arg(picture.height())
                      .arg(what);
        out() << "screens: " << lines_.back() << Qt::endl;
        writeNotes();
    }

    // A picture of a rendered window and what the fit check finds in it.
    void window(const QString& name, forms::Form& form, const QString& what) {
        QWidget* w = world_.renderer.widgetFor(form);
        if (!w || !w->isVisible()) fail(QString::fromStdString(form.name()) + " is not on screen");
        settle();
        save(name, w->grab(),
             QString("%1, caption \"%2\"").arg(what, QString::fromStdString(form.caption())));
        QStringList findings;
        FitCheck(world_.renderer, findings).check(form);
        for (auto& f : findings) lines_ << "  fit: " + f;
        if (findings.isEmpty()) lines_ << "  fit: nothing found";
        fits_ += static_cast<int>(findings.size());
        writeNotes();
    }

    // The screen as the compositor shows it.
    void screen(const QString& name, const QRect& area, const QString& what) {
        settle();
        save(name,
             QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                          area.height()),
             what);
    }

    void note(const QString& line) {
        lines_ << "  " + line;
        out() << "screens:   " << line << Qt::endl;
        writeNotes();
    }

    // Runs act once the program's window formName is up as the modal window; open() is what
    // brings it up, and returns when act has closed it.
    void modal(const std::string& formName, const std::function<void()>& open,
               const std::function<void(forms::Form&)>& act) {
        bool done = false;
        QElapsedTimer waited;
        waited.start();
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            forms::Form* f = world_.renderer.formOf(QApplication::activeModalWidget());
            if (!f || f->name() != formName) {
                if (waited.elapsed() > kGiveUpMs)
                    fail(QString::fromStdString(formName) + " never showed");
                return;
            }
            poll->stop();
            poll->deleteLater();
            done = true;
            // The window's activation waits in the program's loop.
            world_.loop.processEvents();
            act(*f);
        });
        poll->start(kShownPollMs);
        open();
        if (!done) fail(QString::fromStdString(formName) + " did not show modally");
    }

    void popup(const std::function<void()>& open, const std::function<void(QMenu&)>& act) {
        bool done = false;
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            poll->stop();
            poll->deleteLater();
            done = true;
            act(*menu);
        });
        poll->start(kShownPollMs);
        open();
        if (!done) fail("the menu did not pop up");
    }

    int finish() {
        out() << "screens: " << fits_ << " fit findings; see " << folder_ << "/screens.txt"
              << Qt::endl;
        return 0;
    }

  private:
    // Written after every picture, so that a run that fails still tells how far it came.
    void writeNotes() {
        QFile file(folder_ + "/screens.txt");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail("could not write screens.txt");
        QTextStream s(&file);
        for (auto& l : lines_) s << l << "\n";
    }

    World& world_;
    QString folder_;
    QStringList lines_;
    int fits_ = 0;
};

// The tile over the pattern: its margin must show the pattern as it is, its body must let the
// pattern show a little (200 of 255).
void tileShot(Shots& shots, World& w, Pattern& pattern, const QString& name, const QString& what) {
    QWidget* tile = w.renderer.widgetFor(w.widget->form());
    if (!tile || !tile->isVisible()) fail("the tile is not on screen");
    const QRect t = tile->geometry();
    pattern.setGeometry(
        t.adjusted(-kPatternMargin, -kPatternMargin, kPatternMargin, kPatternMargin));
    pattern.show();
    settle();
    tile->raise();
    shots.screen(name, pattern.geometry(), what);

    const QImage image =
        QGuiApplication::primaryScreen()
            ->grabWindow(0, pattern.x(), pattern.y(), pattern.width(), pattern.height())
            .toImage();
    const QPoint o(kPatternMargin, kPatternMargin);
    bool margin = true;
    for (QPoint corner : {QPoint(0, 0), QPoint(t.width() - 1, 0), QPoint(0, t.height() - 1),
                          QPoint(t.width() - 1, t.height() - 1)}) {
        const QPoint p = o + corner;
        margin = margin && image.pixelColor(p).rgb() == patternColor(p.x(), p.y()).rgb();
    }
    // Along a row of the tile's body above its padlock the face is one colour; the squares
    // beneath make it vary only when the body lets them through.
    int lo = 255, hi = 0;
    for (int x = 14; x < t.width() - 14; ++x) {
        const int v = qGray(image.pixel(o + QPoint(x, 7)));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    shots.note(QString("tile margin shows the pattern unchanged: %1").arg(margin ? "yes" : "NO"));
    shots.note(QString("tile body lets the pattern through (grey %1 to %2 along one row): %3")
                   .arg(lo)
                   .arg(hi)
                   .arg(hi - lo >= 10 ? "yes" : "NO"));
}

// What the pictures depend on besides the program: the screen and the fonts the names became.
QString setting() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QString line = QString(
                       "screen %1x%2 at %3 dpi, style %4, no window manager (the pictures "
                       "show the windows' insides, their captions are named)")
                       .arg(screen->geometry().width())
                       .arg(screen->geometry().height())
                       .arg(screen->logicalDotsPerInchX())
                       .arg(QApplication::style()->name());
    for (const char* name : {"Arial", "MS Sans Serif", "Times New Roman"})
        line += QString("; %1 shows as %2").arg(name, QFontInfo(qt::toQFont({name})).family());
    return line;
}

int run(const QString& folder) {
    World w;
    Shots shots(w, folder);
    shots.note(setting());
    try {
        w.program->Main();
    } catch (const sim::ProcessExit& e) {
        fail(QString("the program ended at its start, code %1").arg(e.code));
    }
    if (!w.program->running()) fail("the program did not start");
    shots.window("main-stopped.png", w.main(), "main window, supervision stopped");

    shots.modal(
        "frmConfig", [&] { w.main()("cmdConfigurer").click(); },
        [&](forms::Form& f) {
            shots.window("config-fr.png", f, "configuration dialog in French");
            auto choose = [&](const std::string& language) {
                auto& lang = f("ComboLang");
                const auto& items = lang.items();
                auto it = std::find(items.begin(), items.end(), language);
                if (it == items.end()) fail(QString::fromStdString("no language " + language));
                lang.setListIndex(static_cast<int>(it - items.begin()));
                lang.click();
            };
            choose("English");
            shots.window("config-en.png", f, "configuration dialog in English");
            choose("Français");
            f("cmdFermer").click();
        });

    shots.modal(
        "frmAbout", [&] { w.main()("cmdAbout").click(); },
        [&](forms::Form& f) {
            shots.window("about.png", f, "about box");
            f("cmdQuit").click();
        });

    shots.modal(
        "frmMessageErreur",
        [&] {
            support::Guarded(w.program->core, w.main(), "timerPing_Timer",
                             {support::Variant::ReportOnly}, [](support::Step& step) {
                                 step(10);
                                 step(20);
                                 throw support::Failure(13, "Type mismatch");
                             });
        },
        [&](forms::Form& f) {
            w.loop.run(kUserPauseMs);
            shots.window("error-report.png", f, "error report");
            f("cmdQuitter").click();
        });

    w.main()("cmdDemarrer").click();
    for (int i = 0;
         i < kMaxPausesToConnect && (w.main()("timerPing").interval() != supervisor::kPingWatchMs ||
                                     w.program->sup.bRechercheAdresse);
         ++i)
        w.loop.run(kUserPauseMs);
    if (!w.vpn.tunnelIsUp()) fail("the VPN did not connect");
    shots.window("main-connected.png", w.main(), "main window, VPN connected and watched");

    QSystemTrayIcon* icon = w.tray.trayIcon();
    if (!icon || !icon->isVisible()) fail("no icon in the notification area: is trayer running?");
    const QRect iconArea = icon->geometry();
    // A click low on the icon: the menu opens under it and leaves it in view.
    QCursor::setPos(iconArea.center().x(), iconArea.bottom());
    settle();
    shots.popup([&] { emit icon->activated(QSystemTrayIcon::Context); },
                [&](QMenu& menu) {
                    settle();
                    const QRect screen = QGuiApplication::primaryScreen()->geometry();
                    QRect area = menu.geometry().united(iconArea);
                    area.setTop(screen.top());
                    area.setRight(screen.right());
                    area.adjust(-kShotMargin, 0, 0, kShotMargin);
                    shots.screen("tray-menu.png", area & screen,
                                 "the notification-area icon's menu, VPN connected");
                    menu.close();
                });
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomLeft());

    Pattern pattern;
    w.main()("mnuPopupWidget").click();
    w.loop.run(kUserPauseMs);
    tileShot(shots, w, pattern, "tile-dark.png", "status tile, VPN connected, over a pattern");
    w.main()("cmdArreter").click();
    w.loop.run(kUserPauseMs);
    if (w.vpn.tunnelIsUp()) fail("the VPN did not stop");
    tileShot(shots, w, pattern, "tile-red.png", "status tile, VPN stopped, over a pattern");
    return shots.finish();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) fail("usage: vt_screens OUT-FOLDER");
    QTimer::singleShot(kRunLimitMs, [] { fail("the run took too long"); });
    return run(QString::fromLocal8Bit(argv[1]));
}
