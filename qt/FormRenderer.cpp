#include "qt/FormRenderer.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTabBar>
#include <QTextDocument>
#include <QTextOption>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

#include "qt/Pictures.h"
#include "qt/QtLoop.h"

namespace vt::qt {

using forms::Control;
using forms::Form;
using forms::Kind;
using forms::Prop;

namespace {

QScreen* primaryScreen() {
    return QGuiApplication::primaryScreen();
}
double dpiX() {
    return primaryScreen() ? primaryScreen()->logicalDotsPerInchX() : 96.0;
}
double dpiY() {
    return primaryScreen() ? primaryScreen()->logicalDotsPerInchY() : 96.0;
}

int round(double v) {
    return static_cast<int>(std::lround(v));
}

}  // namespace

int twipsToPixelsX(int twips) {
    return round(twips * dpiX() / 1440.0);
}
int twipsToPixelsY(int twips) {
    return round(twips * dpiY() / 1440.0);
}
int pixelsToTwipsX(int pixels) {
    return round(pixels * 1440.0 / dpiX());
}
int pixelsToTwipsY(int pixels) {
    return round(pixels * 1440.0 / dpiY());
}

QString toQt(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

std::string fromQt(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s.toStdString();
}

namespace {

// The original platform's system colour indexes, matched to the roles of this desktop's palette.
QColor systemColor(int index) {
    const QPalette pal = QApplication::palette();
    switch (index) {
        case 0: {  // scroll bar: the grey of a trough, between a button face and its shadow
            QColor a = pal.color(QPalette::Button), b = pal.color(QPalette::Mid);
            return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2,
                          (a.blue() + b.blue()) / 2);
        }
        case 1:
            return pal.color(QPalette::Dark);
        case 2:
        case 13:
            return pal.color(QPalette::Highlight);
        case 9:
        case 14:
            return pal.color(QPalette::HighlightedText);
        case 3:
        case 10:
        case 11:
        case 15:
            return pal.color(QPalette::Button);
        case 4:
            return pal.color(QPalette::Window);
        case 5:
            return pal.color(QPalette::Base);
        case 6:
        case 21:
            return pal.color(QPalette::Shadow);
        case 7:
            return pal.color(QPalette::WindowText);
        case 8:
            return pal.color(QPalette::Text);
        case 12:
            return pal.color(QPalette::Mid);
        case 16:
            return pal.color(QPalette::Dark);
        case 17:
        case 19:
            return pal.color(QPalette::Disabled, QPalette::WindowText);
        case 18:
            return pal.color(QPalette::ButtonText);
        case 20:
            return pal.color(QPalette::Light);
        case 22:
            return pal.color(QPalette::Midlight);
        case 23:
            return pal.color(QPalette::ToolTipText);
        case 24:
            return pal.color(QPalette::ToolTipBase);
        default:
            return {};
    }
}

}  // namespace

QColor toQColor(forms::Color color) {
    if (color == forms::kColorDefault) return {};
    if (color & forms::kSystemColor) return systemColor(static_cast<int>(color & 0xFF));
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QFont toQFont(const forms::Font& font) {
    QFont f;
    const QString name = QString::fromStdString(font.name);
    auto is = [&](const char* n) {
        return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
    };
    // The metric-compatible families first, so that captions fit where they were designed to.
    if (is("Arial")) {
        f.setFamilies({"Liberation Sans", "Arimo", "Arial"});
        f.setStyleHint(QFont::SansSerif);
    } else if (is("MS Sans Serif")) {
        // Its TrueType successor has Arial's metrics, which the lists and check boxes were laid
        // out for; the wider sans serif of a desktop cuts their captions.
        f.setFamilies({"Liberation Sans", "Arimo", "Arial",
                       QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
        f.setStyleHint(QFont::SansSerif);
    } else if (is("MS Shell Dlg") || name.isEmpty()) {
        f.setFamilies({QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
        f.setStyleHint(QFont::SansSerif);
    } else if (is("Times New Roman")) {
        f.setFamilies({"Liberation Serif", "Tinos", "Times New Roman"});
        f.setStyleHint(QFont::Serif);
    } else if (is("Courier New")) {
        f.setFamilies({"Liberation Mono", "Cousine", "Courier New"});
        f.setStyleHint(QFont::TypeWriter);
    } else {
        f.setFamilies({name});
    }
    f.setPointSizeF(font.size > 0 ? font.size : 8.25);
    f.setBold(font.bold);
    f.setUnderline(font.underline);
    return f;
}

int virtualKey(int qtKey, bool keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return (keypad ? 0x60 : 0x30) + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 0x41 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Delete:
            return 46;
        case Qt::Key_Minus:
            return keypad ? 109 : 189;
        case Qt::Key_Comma:
            return 188;
        case Qt::Key_Period:
            return keypad ? 110 : 190;
        default:
            return 0;
    }
}

namespace {

class Core;
struct FormState;

// A frame as the original desktop drew it: an etched line around its area, its title on the top
// line, nothing filled. A style's own group box fills its inside with a shade of its own, against
// which the opaque labels and check boxes placed in it would stand out as lighter bands.
class Frame : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm(font());
        const QRect box = rect().adjusted(0, fm.height() / 2, 0, 0);
        qDrawShadeRect(&p, box, palette(), true, 1, 0);
        if (title().isEmpty()) return;
        const int indent = fm.averageCharWidth();
        QRect text(indent, 0, fm.horizontalAdvance(title()) + indent, fm.height());
        p.fillRect(text, palette().brush(backgroundRole()));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, title());
    }
};

// The form's top-level window: reports what the user does to the window itself.
class Window : public QWidget {
  public:
    FormState* state = nullptr;  // null once the form was taken down

  protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};

// Mouse and key events of every control widget of one form.
class ControlEvents : public QObject {
  public:
    using QObject::QObject;
    FormState* state = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// Qt's own request to end the application (QGuiApplication::quit, the platform's termination)
// would close every window as if its close box had been pressed; the program hears it as the
// session ending instead. Qt goes on ending the application only when none of the program's
// windows is left up; otherwise the program ends itself when its close handling says so.
class QuitRequests : public QObject {
  public:
    explicit QuitRequests(std::function<bool()> windowsLeft)
        : windowsLeft_(std::move(windowsLeft)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != qApp || e->type() != QEvent::Quit) return false;
        return windowsLeft_();
    }

  private:
    std::function<bool()> windowsLeft_;
};

struct Target {
    Control* control = nullptr;
    QWidget* widget = nullptr;  // the control's own widget, which coordinates are relative to
    bool mouse = false;
    bool keys = false;
};

struct FormState {
    Core* core = nullptr;
    Form* form = nullptr;
    QPointer<Window> window;
    ControlEvents* events = nullptr;
    int subscription = 0;
    bool shownOnce = false;
    std::unordered_map<const Control*, QWidget*> widgets;
    std::unordered_map<const QObject*, Target> targets;
    const QObject* pressed = nullptr;  // where the left button went down, for a click
};

FormState* live(const QPointer<Window>& w) {
    return w ? w->state : nullptr;
}

bool isWindowless(Kind k) {
    return k == Kind::Label || k == Kind::Picture;
}

bool hasWidget(Kind k) {
    return k != Kind::Menu && k != Kind::MenuItem && k != Kind::Timer;
}

// Kinds whose click is a press and release of the left button over them; buttons, check boxes
// and lists have clicks of their own.
bool clicksByMouse(Kind k) {
    return k == Kind::Label || k == Kind::Picture || k == Kind::Frame || k == Kind::TextBox;
}

Qt::Alignment horizontal(forms::Align a) {
    switch (a) {
        case forms::Align::Center:
            return Qt::AlignHCenter;
        case forms::Align::Right:
            return Qt::AlignRight;
        default:
            return Qt::AlignLeft;
    }
}

forms::WindowState fromQtState(Qt::WindowStates s) {
    if (s & Qt::WindowMinimized) return forms::WindowState::Minimized;
    if (s & Qt::WindowMaximized) return forms::WindowState::Maximized;
    return forms::WindowState::Normal;
}

Qt::WindowState toQtState(forms::WindowState s) {
    switch (s) {
        case forms::WindowState::Minimized:
            return Qt::WindowMinimized;
        case forms::WindowState::Maximized:
            return Qt::WindowMaximized;
        default:
            return Qt::WindowNoState;
    }
}

int buttonCode(Qt::MouseButtons b) {
    return ((b & Qt::LeftButton) ? forms::kLeftButton : 0) |
           ((b & Qt::RightButton) ? forms::kRightButton : 0) |
           ((b & Qt::MiddleButton) ? forms::kMiddleButton : 0);
}

int shiftCode(Qt::KeyboardModifiers m) {
    return ((m & Qt::ShiftModifier) ? 1 : 0) | ((m & Qt::ControlModifier) ? 2 : 0) |
           ((m & Qt::AltModifier) ? 4 : 0);
}

forms::MouseArgs mouseArgs(const QMouseEvent* e, QPoint pos, bool moving) {
    return {buttonCode(moving ? e->buttons() : Qt::MouseButtons(e->button())),
            shiftCode(e->modifiers()), pixelsToTwipsX(pos.x()), pixelsToTwipsY(pos.y())};
}

QString tipText(const std::string& tip) {
    QString t = toQt(tip);
    // A tip that merely looks like markup must still show as the text it is.
    if (Qt::mightBeRichText(t)) t = "<p style='white-space:pre'>" + t.toHtmlEscaped() + "</p>";
    return t;
}

QPixmap keyed(const QPixmap& pm, forms::Color key) {
    if (pm.isNull() || key == forms::kColorDefault) return pm;
    QPixmap out = pm;
    out.setMask(pm.createMaskFromColor(toQColor(key), Qt::MaskInColor));
    return out;
}

class Core {
  public:
    Core();
    ~Core();

    FormState* find(const Form& form) const {
        for (auto& s : forms_)
            if (s->form == &form) return s.get();
        return nullptr;
    }
    FormState* findWindow(const QWidget* w) const {
        for (auto& s : forms_)
            if (s->window == w) return s.get();
        return nullptr;
    }
    QWidget* render(Form& form);
    QWidget* show(Form& form);
    void destroy(Form& form);
    // The program's own show activates the form; the window's activation that follows is
    // that same one.
    void activatedByProgram(const Form& form) {
        if (std::find(own_.begin(), own_.end(), &form) == own_.end()) own_.push_back(&form);
    }
    void windowActivated(FormState& s);

    void apply(FormState& s, Control* c, Prop p);
    void updateShape(FormState& s);

  private:
    QWidget* create(FormState& s, Control& c);
    void watch(FormState& s, QWidget* w, Control& c, QWidget* own, bool mouse, bool keys);
    void applyAll(FormState& s, Control& c, QWidget* w);
    void applyControl(FormState& s, Control& c, QWidget* w, Prop p);
    void applyWindow(FormState& s, Prop p);
    void applyWindowGeometry(FormState& s);
    void applyWindowState(FormState& s);
    void showWindow(FormState& s);
    void stack(FormState& s);
    // Asks every form to close as the session ends; true when a window of theirs is still up.
    bool sessionEnding();

    std::vector<std::unique_ptr<FormState>> forms_;
    const Form* active_ = nullptr;  // the program's window that was active last
    std::vector<const Form*> own_;  // their next activation is the program's, already raised
    QObject context_;
    QuitRequests quitRequests_{[this] { return sessionEnding(); }};
};

Core::Core() {
    // The program ends when its main window is unloaded, not when Qt sees no window left: a
    // message box closed while the main window lives in the notification area must not quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &context_,
                     [this](QSessionManager&) { sessionEnding(); });
    qApp->installEventFilter(&quitRequests_);
}

Core::~Core() {
    for (auto& s : forms_) {
        s->form->unsubscribe(s->subscription);
        if (s->window) {
            s->window->state = nullptr;
            s->events->state = nullptr;
            delete s->window.data();
        }
    }
}

bool Core::sessionEnding() {
    std::vector<Form*> snapshot;
    for (auto& s : forms_) snapshot.push_back(s->form);
    for (Form* f : snapshot) {
        // An earlier form's handling may have unloaded this one.
        if (!find(*f) || !f->onCloseRequest) continue;
        auto request = f->onCloseRequest;
        runHandler([&] { request(forms::kCloseAppWindows); });
    }
    return std::any_of(forms_.begin(), forms_.end(),
                       [](auto& s) { return s->window && s->window->isVisible(); });
}

QWidget* Core::render(Form& form) {
    if (auto* s = find(form)) return s->window;
    forms_.push_back(std::make_unique<FormState>());
    FormState& s = *forms_.back();
    s.core = this;
    s.form = &form;
    auto* w = new Window;
    w->state = &s;
    s.window = w;
    s.events = new ControlEvents(w);
    s.events->state = &s;
    w->setObjectName(QString::fromStdString(form.name()));
    w->setMouseTracking(true);

    Qt::WindowFlags flags = Qt::Window;
    if (form.border == forms::Border::FixedToolWindow ||
        (!form.showInTaskbar && form.border == forms::Border::None))
        flags = Qt::Tool;
    else if (!form.showInTaskbar)
        flags = Qt::Dialog;
    if (form.border == forms::Border::None) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint;
        if (form.minButton) flags |= Qt::WindowMinimizeButtonHint;
        if (form.maxButton) flags |= Qt::WindowMaximizeButtonHint;
    }
    if (form.topMost) flags |= Qt::WindowStaysOnTopHint;
    w->setWindowFlags(flags);
    if (form.transparentKey != forms::kColorDefault) {
        w->setAttribute(Qt::WA_TranslucentBackground);
        w->setAutoFillBackground(false);
        // A shaped tile is never the active window, and its tip must show all the same.
        w->setAttribute(Qt::WA_AlwaysShowToolTips);
    }
    if (form.opacity < 255) w->setWindowOpacity(std::max(0, form.opacity) / 255.0);
    w->setFont(toQFont(form.font()));

    for (auto& c : form.controls())
        if (hasWidget(c->kind())) s.widgets[c.get()] = create(s, *c);
    // Containers may come after their children in the form; place children once all exist.
    for (auto& [c, cw] : s.widgets) {
        if (c->container().empty()) continue;
        if (auto* parent = form.findKey(c->container()); parent && s.widgets.count(parent))
            cw->setParent(s.widgets[parent]);
    }
    for (auto& c : form.controls())
        if (auto it = s.widgets.find(c.get()); it != s.widgets.end()) applyAll(s, *c, it->second);
    stack(s);

    applyWindow(s, Prop::Caption);
    applyWindow(s, Prop::Icon);
    applyWindowGeometry(s);
    s.subscription =
        form.subscribe([this, st = &s](Form&, Control* c, Prop p) { apply(*st, c, p); });
    if (form.visible()) showWindow(s);
    return w;
}

QWidget* Core::show(Form& form) {
    render(form);
    form.setVisible(true);
    // The model may have said visible all along while the window was down (a modal re-show).
    FormState* s = find(form);
    if (!s) return nullptr;
    showWindow(*s);
    return s->window;
}

void Core::destroy(Form& form) {
    auto it = std::find_if(forms_.begin(), forms_.end(), [&](auto& s) { return s->form == &form; });
    if (it == forms_.end()) return;
    FormState& s = **it;
    if (active_ == &form) active_ = nullptr;
    std::erase(own_, &form);
    form.unsubscribe(s.subscription);
    if (Window* w = s.window) {
        w->state = nullptr;
        s.events->state = nullptr;
        w->hide();
        // It may be the window whose event handler is running right now.
        w->deleteLater();
    }
    forms_.erase(it);
}

void Core::watch(FormState& s, QWidget* w, Control& c, QWidget* own, bool mouse, bool keys) {
    s.targets[w] = Target{&c, own, mouse, keys};
    w->installEventFilter(s.events);
    if (mouse) {
        w->setMouseTracking(true);
        // What a control ignores is not the window's: the original controls never passed on.
        w->setAttribute(Qt::WA_NoMousePropagation);
    }
    QObject::connect(w, &QObject::destroyed, s.events, [events = s.events, w] {
        if (events->state) events->state->targets.erase(w);
    });
}

QWidget* Core::create(FormState& s, Control& c) {
    QWidget* parent = s.window;
    QPointer<Window> win = s.window;
    Control* cp = &c;
    QWidget* w = nullptr;
    switch (c.kind()) {
        case Kind::Label: {
            auto* l = new QLabel(parent);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(!c.autoSize);
            l->setAlignment(horizontal(c.alignment) | Qt::AlignTop);
            // The original labels are opaque: a frame's title label hides the frame's line.
            l->setAutoFillBackground(true);
            w = l;
            break;
        }
        case Kind::Picture: {
            auto* l = new QLabel(parent);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = l;
            break;
        }
        case Kind::Button: {
            auto* b = new QPushButton(parent);
            // Enter presses the button that has the focus, as on the original desktop.
            b->setAutoDefault(true);
            QObject::connect(b, &QPushButton::clicked, b, [win, cp] {
                if (!live(win)) return;
                auto fn = cp->onClick;
                runHandler(fn);
            });
            w = b;
            break;
        }
        case Kind::CheckBox: {
            auto* b = new QCheckBox(parent);
            b->setAutoFillBackground(true);
            // Filled with its back colour, which goes to the window role like a label's; a
            // button's own role would leave a coloured strip showing a grey box around it.
            b->setBackgroundRole(QPalette::Window);
            QObject::connect(b, &QCheckBox::clicked, b, [win, cp](bool checked) {
                if (!live(win)) return;
                runHandler([&] { cp->setValue(checked ? 1 : 0); });
                if (!live(win)) return;
                auto fn = cp->onClick;
                runHandler(fn);
            });
            w = b;
            break;
        }
        case Kind::TextBox: {
            if (c.multiLine) {
                auto* e = new QPlainTextEdit(parent);
                if (!c.border) e->setFrameShape(QFrame::NoFrame);
                // The original boxes had no scroll bars unless asked, and a thin margin: a
                // two-line hint must fit the height it was laid out in.
                e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                e->document()->setDocumentMargin(1);
                QTextOption option = e->document()->defaultTextOption();
                option.setAlignment(horizontal(c.alignment));
                e->document()->setDefaultTextOption(option);
                QObject::connect(e, &QPlainTextEdit::textChanged, e, [win, cp, e] {
                    // Also raised when the model's text is shown: only a difference is news.
                    if (!live(win)) return;
                    std::string text = fromQt(e->toPlainText());
                    if (text == cp->text() || toQt(cp->text()) == e->toPlainText()) return;
                    runHandler([&] { cp->setText(text); });
                    if (!live(win)) return;
                    auto fn = cp->onChange;
                    runHandler(fn);
                });
                w = e;
            } else {
                auto* e = new QLineEdit(parent);
                e->setFrame(c.border);
                e->setAlignment(horizontal(c.alignment) | Qt::AlignVCenter);
                QObject::connect(e, &QLineEdit::textEdited, e, [win, cp](const QString& t) {
                    if (!live(win)) return;
                    runHandler([&] { cp->setText(fromQt(t)); });
                    if (!live(win)) return;
                    auto fn = cp->onChange;
                    runHandler(fn);
                });
                w = e;
            }
            break;
        }
        case Kind::ListBox: {
            auto* l = new QListWidget(parent);
            l->setSelectionMode(QAbstractItemView::SingleSelection);
            l->setUniformItemSizes(true);
            QObject::connect(l, &QListWidget::currentRowChanged, l, [win, cp](int row) {
                // The model's own selection shown again is no choice of the user.
                if (!live(win) || row < 0 || row == cp->listIndex()) return;
                runHandler([&] { cp->setListIndex(row); });
            });
            w = l;
            break;
        }
        case Kind::ComboBox: {
            auto* b = new QComboBox(parent);
            if (!c.readOnly) {
                b->setEditable(true);
                // The program adds typed entries itself, and nothing completes what the user types.
                b->setInsertPolicy(QComboBox::NoInsert);
                b->setCompleter(nullptr);
                QObject::connect(b->lineEdit(), &QLineEdit::textEdited, b,
                                 [win, cp](const QString& t) {
                                     if (!live(win)) return;
                                     runHandler([&] { cp->setText(fromQt(t)); });
                                     if (!live(win)) return;
                                     auto fn = cp->onChange;
                                     runHandler(fn);
                                 });
            }
            QObject::connect(b, &QComboBox::activated, b, [win, cp, b](int index) {
                if (!live(win)) return;
                if (cp->locked()) {
                    b->setCurrentIndex(cp->listIndex());
                    return;
                }
                runHandler([&] {
                    cp->setText(fromQt(b->itemText(index)));
                    cp->setListIndex(index);
                });
            });
            w = b;
            break;
        }
        case Kind::Frame:
            w = new Frame(parent);
            break;
        case Kind::TabStrip: {
            auto* t = new QTabBar(parent);
            t->setDrawBase(true);
            w = t;
            break;
        }
        default:
            return nullptr;
    }
    w->setObjectName(QString::fromStdString(c.key()));

    // Scroll areas get the mouse in their viewport but the keys in themselves.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        watch(s, area->viewport(), c, w, true, false);
        watch(s, w, c, w, false, true);
    } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
        watch(s, w, c, w, true, true);
        watch(s, combo->lineEdit(), c, w, true, false);
    } else {
        watch(s, w, c, w, true, true);
    }
    return w;
}

void Core::applyAll(FormState& s, Control& c, QWidget* w) {
    for (Prop p : {Prop::Font, Prop::Colors, Prop::Caption, Prop::Items, Prop::ListIndex,
                   Prop::Text, Prop::ToolTip, Prop::Value, Prop::Locked, Prop::Picture,
                   Prop::TabCaptions, Prop::Geometry, Prop::Enabled, Prop::Visible})
        applyControl(s, c, w, p);
}

void Core::apply(FormState& s, Control* c, Prop p) {
    if (!c) {
        applyWindow(s, p);
        return;
    }
    auto it = s.widgets.find(c);
    if (it != s.widgets.end()) applyControl(s, *c, it->second, p);
}

void Core::applyControl(FormState& s, Control& c, QWidget* w, Prop p) {
    auto fitLabel = [&] {
        if (c.kind() == Kind::Label && c.autoSize) w->adjustSize();
    };
    switch (p) {
        case Prop::Caption: {
            const QString t = toQt(c.caption());
            if (auto* l = qobject_cast<QLabel*>(w); l && c.kind() == Kind::Label)
                l->setText(t);
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                b->setText(t);
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                g->setTitle(t);
            fitLabel();
            break;
        }
        case Prop::Text: {
            const QString t = toQt(c.text());
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                if (e->text() != t) e->setText(t);
            } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
                if (e->toPlainText() != t) e->setPlainText(t);
            } else if (auto* b = qobject_cast<QComboBox*>(w); b && b->isEditable()) {
                // An empty text over a chosen entry is the model not having been told of it.
                if (b->currentText() != t && !(t.isEmpty() && b->currentIndex() >= 0))
                    b->setEditText(t);
            }
            break;
        }
        case Prop::ToolTip:
            w->setToolTip(tipText(c.toolTip()));
            break;
        case Prop::Visible:
            w->setVisible(c.visible());
            break;
        case Prop::Enabled:
            w->setEnabled(c.enabled());
            break;
        case Prop::Value:
            if (auto* b = qobject_cast<QCheckBox*>(w)) {
                if (c.value() == 2) b->setTristate(true);
                b->setCheckState(c.value() == 0   ? Qt::Unchecked
                                 : c.value() == 1 ? Qt::Checked
                                                  : Qt::PartiallyChecked);
            }
            break;
        case Prop::Items: {
            QStringList items;
            for (auto& i : c.items()) items << toQt(i);
            if (auto* l = qobject_cast<QListWidget*>(w)) {
                l->clear();
                l->addItems(items);
            } else if (auto* b = qobject_cast<QComboBox*>(w)) {
                b->clear();
                b->addItems(items);
            }
            applyControl(s, c, w, Prop::ListIndex);
            if (c.kind() == Kind::ComboBox && c.listIndex() < 0) applyControl(s, c, w, Prop::Text);
            break;
        }
        case Prop::ListIndex:
            if (auto* l = qobject_cast<QListWidget*>(w)) {
                if (c.listIndex() < 0) {
                    l->setCurrentRow(-1);
                    l->clearSelection();
                } else {
                    l->setCurrentRow(c.listIndex());
                    if (auto* item = l->item(c.listIndex())) l->scrollToItem(item);
                }
            } else if (auto* b = qobject_cast<QComboBox*>(w)) {
                b->setCurrentIndex(c.listIndex());
            }
            break;
        case Prop::Locked:
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->setReadOnly(c.readOnly || c.locked());
            else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
                e->setReadOnly(c.readOnly || c.locked());
            else if (auto* b = qobject_cast<QComboBox*>(w); b && b->lineEdit())
                b->lineEdit()->setReadOnly(c.locked());
            break;
        case Prop::Geometry: {
            const auto& r = c.rect();
            w->move(twipsToPixelsX(r.left), twipsToPixelsY(r.top));
            if (c.kind() == Kind::Label && c.autoSize) {
                fitLabel();
            } else if (c.kind() == Kind::Picture && (r.width <= 0 || r.height <= 0)) {
                w->adjustSize();
            } else {
                w->resize(std::max(0, twipsToPixelsX(r.width)),
                          std::max(0, twipsToPixelsY(r.height)));
            }
            break;
        }
        case Prop::Font:
            w->setFont(toQFont(c.font()));
            fitLabel();
            break;
        case Prop::Colors: {
            w->setPalette(QPalette());
            QPalette pal = w->palette();
            const QColor fore = toQColor(c.foreColor()), back = toQColor(c.backColor());
            auto both = [&](QPalette::ColorRole role, const QColor& color) {
                if (!color.isValid()) return;
                pal.setColor(QPalette::Active, role, color);
                pal.setColor(QPalette::Inactive, role, color);
                if (role != QPalette::WindowText && role != QPalette::Text &&
                    role != QPalette::ButtonText)
                    pal.setColor(QPalette::Disabled, role, color);
            };
            switch (c.kind()) {
                case Kind::Button:
                    both(QPalette::ButtonText, fore);
                    both(QPalette::Button, back);
                    break;
                case Kind::TextBox:
                case Kind::ListBox:
                case Kind::ComboBox:
                    both(QPalette::Text, fore);
                    both(QPalette::ButtonText, fore);
                    both(QPalette::Base, back);
                    break;
                default:
                    both(QPalette::WindowText, fore);
                    both(QPalette::Window, back);
                    break;
            }
            w->setPalette(pal);
            if (c.kind() == Kind::Frame || c.kind() == Kind::Picture)
                w->setAutoFillBackground(back.isValid());
            break;
        }
        case Prop::Picture:
            if (auto* l = qobject_cast<QLabel*>(w); l && c.kind() == Kind::Picture) {
                l->setPixmap(keyed(picture(c.picture()), s.form->transparentKey));
                if (c.rect().width <= 0 || c.rect().height <= 0) l->adjustSize();
            }
            break;
        case Prop::TabCaptions:
            if (auto* t = qobject_cast<QTabBar*>(w)) {
                while (t->count() > 0) t->removeTab(t->count() - 1);
                for (auto& caption : c.tabCaptions()) t->addTab(toQt(caption));
            }
            break;
        default:
            break;
    }
    if (p == Prop::Geometry || p == Prop::Visible || p == Prop::Picture) updateShape(s);
}

// Windowless controls (labels, pictures) lie under the others, as they did on the original
// desktop; of two windowless ones the larger lies under the smaller, which is what a label
// used as a background strip means.
void Core::stack(FormState& s) {
    std::vector<Control*> windowless, windowed;
    for (auto& c : s.form->controls()) {
        if (!s.widgets.count(c.get())) continue;
        (isWindowless(c->kind()) ? windowless : windowed).push_back(c.get());
    }
    auto area = [](const Control* c) {
        return static_cast<long long>(c->rect().width) * c->rect().height;
    };
    std::stable_sort(windowless.begin(), windowless.end(),
                     [&](Control* a, Control* b) { return area(a) > area(b); });
    for (Control* c : windowless) s.widgets[c]->raise();
    for (Control* c : windowed) s.widgets[c]->raise();
}

// A window with a key colour shows only what is not that colour: its pictures without their
// key-coloured pixels, and its other visible controls.
void Core::updateShape(FormState& s) {
    if (s.form->transparentKey == forms::kColorDefault || !s.window) return;
    QRegion shape;
    for (auto& [c, w] : s.widgets) {
        if (!w->isVisibleTo(s.window)) continue;
        const QPoint origin = w->mapTo(s.window.data(), QPoint(0, 0));
        auto* l = qobject_cast<QLabel*>(w);
        if (c->kind() == Kind::Picture && l) {
            QPixmap pm = l->pixmap();
            if (pm.isNull()) continue;
            QBitmap mask = pm.mask();
            shape += mask.isNull() ? QRegion(QRect(origin, pm.size()))
                                   : QRegion(mask).translated(origin);
        } else if (c->kind() != Kind::Frame) {
            shape += QRect(origin, w->size());
        }
    }
    if (shape.isEmpty())
        s.window->clearMask();
    else
        s.window->setMask(shape);
}

void Core::applyWindow(FormState& s, Prop p) {
    Window* w = s.window;
    if (!w) return;
    switch (p) {
        case Prop::Caption:
            w->setWindowTitle(toQt(s.form->caption()));
            break;
        case Prop::Icon:
            w->setWindowIcon(icon(s.form->icon()));
            break;
        case Prop::Geometry:
            applyWindowGeometry(s);
            break;
        case Prop::WindowState:
            applyWindowState(s);
            break;
        case Prop::Visible:
            if (s.form->visible())
                showWindow(s);
            else
                w->hide();
            break;
        default:
            break;
    }
}

void Core::applyWindowGeometry(FormState& s) {
    Window* w = s.window;
    const auto& r = s.form->rect();
    if (r.width > 0 && r.height > 0) {
        const QSize size(twipsToPixelsX(r.width), twipsToPixelsY(r.height));
        if (s.form->border == forms::Border::Sizable) {
            w->setMinimumSize(0, 0);
            w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            w->resize(size);
        } else {
            w->setFixedSize(size);
        }
    }
    // A centred window is placed when it first shows.
    if (s.shownOnce || !s.form->centered) w->move(twipsToPixelsX(r.left), twipsToPixelsY(r.top));
    updateShape(s);
}

void Core::applyWindowState(FormState& s) {
    Window* w = s.window;
    const Qt::WindowState target = toQtState(s.form->windowState());
    if (fromQtState(w->windowState()) == s.form->windowState()) return;
    if (!w->isVisible()) {
        w->setWindowState(target);
        return;
    }
    switch (target) {
        case Qt::WindowMinimized:
            w->showMinimized();
            break;
        case Qt::WindowMaximized:
            w->showMaximized();
            break;
        default:
            w->showNormal();
            break;
    }
}

void Core::showWindow(FormState& s) {
    Window* w = s.window;
    if (!s.shownOnce) {
        s.shownOnce = true;
        if (s.form->centered) {
            // The position goes into the model, which places the window like any other move.
            const QRect screen = primaryScreen() ? primaryScreen()->availableGeometry() : QRect();
            const QSize size = w->size();
            const auto& r = s.form->rect();
            s.form->setRect({pixelsToTwipsX(screen.x() + (screen.width() - size.width()) / 2),
                             pixelsToTwipsY(screen.y() + (screen.height() - size.height()) / 2),
                             r.width, r.height});
            w->move(twipsToPixelsX(s.form->rect().left), twipsToPixelsY(s.form->rect().top));
        }
    }
    if (w->isVisible()) return;
    w->setWindowState(toQtState(s.form->windowState()));
    w->show();
    updateShape(s);
}

void Window::closeEvent(QCloseEvent* e) {
    if (!state) {
        e->accept();
        return;
    }
    // The program decides, through its own close handling, whether the window really goes.
    e->ignore();
    auto request = state->form->onCloseRequest;
    if (request) runHandler([&] { request(forms::kCloseFromControlMenu); });
}

void Core::windowActivated(FormState& s) {
    // Only a move from another of the program's windows activates the form: coming back from
    // another program, a message box or a menu does not.
    Form* form = s.form;
    const bool own = std::erase(own_, form) > 0;
    if (active_ == form || own) {
        active_ = form;
        return;
    }
    active_ = form;
    if (!form->loaded()) return;
    runHandler([form] { form->activate(); });
}

void Window::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && state && isActiveWindow()) {
        state->core->windowActivated(*state);
        return;
    }
    if (e->type() != QEvent::WindowStateChange || !state) return;
    const forms::WindowState now = fromQtState(windowState());
    if (now == state->form->windowState()) return;
    Form* form = state->form;
    runHandler([&] { form->setWindowState(now); });
}

void Window::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (!state || !isVisible() || isMinimized()) return;
    const auto r = state->form->rect();
    const QPoint p = pos();
    if (p == QPoint(twipsToPixelsX(r.left), twipsToPixelsY(r.top))) return;
    Form* form = state->form;
    runHandler([&] {
        form->setRect({pixelsToTwipsX(p.x()), pixelsToTwipsY(p.y()), r.width, r.height});
    });
}

void Window::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!state) return;
    state->core->updateShape(*state);
    if (state->form->border != forms::Border::Sizable || !isVisible() || isMinimized()) return;
    const auto r = state->form->rect();
    if (size() == QSize(twipsToPixelsX(r.width), twipsToPixelsY(r.height))) return;
    Form* form = state->form;
    const QSize sz = size();
    runHandler([&] {
        form->setRect({r.left, r.top, pixelsToTwipsX(sz.width()), pixelsToTwipsY(sz.height())});
    });
}

void Window::mousePressEvent(QMouseEvent* e) {
    QWidget::mousePressEvent(e);
    if (!state || !state->form->onMouseDown) return;
    auto fn = state->form->onMouseDown;
    const auto args = mouseArgs(e, e->position().toPoint(), false);
    runHandler([&] { fn(args); });
}

void Window::mouseMoveEvent(QMouseEvent* e) {
    QWidget::mouseMoveEvent(e);
    if (!state || !state->form->onMouseMove) return;
    auto fn = state->form->onMouseMove;
    const auto args = mouseArgs(e, e->position().toPoint(), true);
    runHandler([&] { fn(args); });
}

bool ControlEvents::eventFilter(QObject* watched, QEvent* e) {
    if (!state) return false;
    const QEvent::Type type = e->type();
    const bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (!isMouse && type != QEvent::KeyRelease) return false;
    auto it = state->targets.find(watched);
    if (it == state->targets.end()) return false;
    const Target t = it->second;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isEnabled() || !t.control->enabled()) return false;
    QPointer<Window> win = state->window;
    FormState* st = state;
    Control* c = t.control;

    if (isMouse) {
        if (!t.mouse) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint pos =
            w == t.widget ? me->position().toPoint() : w->mapTo(t.widget, me->position().toPoint());
        switch (type) {
            case QEvent::MouseButtonPress: {
                if (me->button() == Qt::LeftButton) st->pressed = watched;
                auto fn = c->onMouseDown;
                const auto args = mouseArgs(me, pos, false);
                if (fn) runHandler([&] { fn(args); });
                break;
            }
            case QEvent::MouseButtonRelease: {
                const bool click = me->button() == Qt::LeftButton && st->pressed == watched &&
                                   w->rect().contains(me->position().toPoint()) &&
                                   clicksByMouse(c->kind());
                if (me->button() == Qt::LeftButton) st->pressed = nullptr;
                auto fn = c->onMouseUp;
                const auto args = mouseArgs(me, pos, false);
                if (fn) runHandler([&] { fn(args); });
                if (click && live(win)) {
                    auto onClick = c->onClick;
                    runHandler(onClick);
                }
                break;
            }
            case QEvent::MouseButtonDblClick: {
                if (me->button() != Qt::LeftButton) break;
                auto fn = c->onDblClick;
                runHandler(fn);
                break;
            }
            default: {
                auto fn = c->onMouseMove;
                const auto args = mouseArgs(me, pos, true);
                if (fn) runHandler([&] { fn(args); });
                break;
            }
        }
        return false;
    }

    // Keys travel up to the parents of the focus widget; only the focus widget's control is meant.
    if (!t.keys || watched != QApplication::focusWidget()) return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    if (ke->isAutoRepeat()) return false;
    const int vk = virtualKey(ke->key(), ke->modifiers() & Qt::KeypadModifier);
    auto fn = c->onKeyUp;
    if (!vk || !fn) return false;
    const int shift = shiftCode(ke->modifiers());
    runHandler([&] { fn(vk, shift); });
    return false;
}

}  // namespace

struct FormRenderer::Impl {
    Core core;
};

FormRenderer::FormRenderer() : d_(std::make_unique<Impl>()) {}
FormRenderer::~FormRenderer() = default;

QWidget* FormRenderer::render(forms::Form& form) {
    return d_->core.render(form);
}
QWidget* FormRenderer::show(forms::Form& form) {
    return d_->core.show(form);
}
void FormRenderer::destroy(forms::Form& form) {
    d_->core.destroy(form);
}
void FormRenderer::activatedByProgram(const forms::Form& form) {
    d_->core.activatedByProgram(form);
}
bool FormRenderer::isRendered(const forms::Form& form) const {
    return d_->core.find(form);
}

QWidget* FormRenderer::widgetFor(const forms::Form& form) const {
    auto* s = d_->core.find(form);
    return s ? s->window.data() : nullptr;
}

QWidget* FormRenderer::widgetFor(const forms::Form& form, const std::string& controlKey) const {
    auto* s = d_->core.find(form);
    auto* c = s ? form.findKey(controlKey) : nullptr;
    if (!c) return nullptr;
    auto it = s->widgets.find(c);
    return it == s->widgets.end() ? nullptr : it->second;
}

forms::Form* FormRenderer::formOf(const QWidget* window) const {
    auto* s = d_->core.findWindow(window);
    return s ? s->form : nullptr;
}

}  // namespace vt::qt
