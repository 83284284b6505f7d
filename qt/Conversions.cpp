/*
 * Translates between the form model's units and Qt's: twips and pixels, UTF-8 text with CR LF and
 * QString, colours, fonts, key codes, window states and mouse arguments. The functions keep no
 * state and read the screen and palette at each call, so results follow the desktop's current
 * settings. Bindings use them to show the model, and the event filter uses them to report the
 * user's input.
 */
#include "qt/Conversions.h"

#include <QApplication>
#include <QBitmap>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QTextDocument>

#include <cmath>

namespace vt::qt {

namespace {

QScreen* primaryScreen() {
    return QGuiApplication::primaryScreen();
}
double dpiX() {
    // With no screen connected, 96 dpi is assumed, so the conversions never divide by zero for
    // want of a screen.
    return primaryScreen() ? primaryScreen()->logicalDotsPerInchX() : 96.0;
}
double dpiY() {
    return primaryScreen() ? primaryScreen()->logicalDotsPerInchY() : 96.0;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int round(double v) {
    return static_cast<int>(std::lround(v));
}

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
            // An invalid colour, which applyColors leaves to the toolkit.
            return {};
    }
}

// Several held buttons add up as bits; buttons other than these three count as none.
int buttonCode(Qt::MouseButtons b) {
    return ((b & Qt::LeftButton) ? forms::kLeftButton : 0) |
           ((b & Qt::RightButton) ? forms::kRightButton : 0) |
           ((b & Qt::MiddleButton) ? forms::kMiddleButton : 0);
}

}  // namespace

// A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips: 100 twips are 6.67 pixels and give 7.
int twipsToPixelsX(int twips) {
    return round(twips * dpiX() / 1440.0);
}
int twipsToPixelsY(int twips) {
    return round(twips * dpiY() / 1440.0);
}
// Not an exact inverse: the 7 pixels made from 100 twips come back as 105, so a model value that
// goes through pixels may shift.
int pixelsToTwipsX(int pixels) {
    return round(pixels * 1440.0 / dpiX());
}
int pixelsToTwipsY(int pixels) {
    return round(pixels * 1440.0 / dpiY());
}

QString toQt(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The pairs must go first; with the lone CR replaced first, each CR LF would become two line
    // breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Expects line breaks as single LF, as toQt leaves them; a CR LF already in the text would come
// out as CR CR LF.
std::string fromQt(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s.toStdString();
}

QColor toQColor(forms::Color color) {
    if (color == forms::kColorDefault) return {};
    // With the system flag set, the low byte is an index and not a red value: index 5 gives the
    // palette's Base.
    if (color & forms::kSystemColor) return systemColor(static_cast<int>(color & 0xFF));
    // Red is in the lowest byte and blue in the third, the reverse of the usual RRGGBB: 0xFF8000
    // has red 0, green 128 and blue 255.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

// Names are compared without regard to case. Qt tries the families in order, so the later ones
// count only where the earlier are not installed.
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
        // A font without a name lands here as well and gets the desktop's general font.
        f.setFamilies({QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
        f.setStyleHint(QFont::SansSerif);
    } else if (is("Times New Roman")) {
        f.setFamilies({"Liberation Serif", "Tinos", "Times New Roman"});
        f.setStyleHint(QFont::Serif);
    } else if (is("Courier New")) {
        f.setFamilies({"Liberation Mono", "Cousine", "Courier New"});
        f.setStyleHint(QFont::TypeWriter);
    } else {
        // Any other name is passed on as it stands, and Qt finds a substitute if it is not
        // installed.
        f.setFamilies({name});
    }
    // A size of zero or less means none was given; Qt would refuse it.
    f.setPointSizeF(font.size > 0 ? font.size : 8.25);
    f.setBold(font.bold);
    f.setUnderline(font.underline);
    return f;
}

// Keys are matched by Qt's code, which for a letter is the same with or without Shift. Digits
// depend on the keypad flag: 5 gives 0x35 on the main keys and 0x65 on the keypad. The result 0
// means that the key has no code here, and the event filter then reports nothing.
int virtualKey(int qtKey, bool keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return (keypad ? 0x60 : 0x30) + (qtKey - Qt::Key_0);
    // These ranges rely on Qt numbering its keys in sequence: C gives 0x43 and F5 gives 0x74.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 0x41 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        case Qt::Key_Return:
        // Qt tells the keypad's Enter from Return; here both give 13, so handlers need one test
        // only.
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

// Gives the horizontal part only; a caller that wants a vertical alignment has to add it.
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
    // Tested first because Qt keeps the maximized flag on a window minimized from that state; such
    // a window counts as minimized.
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

// The bits add up: Shift with Alt gives 1 + 4 = 5.
int shiftCode(Qt::KeyboardModifiers m) {
    return ((m & Qt::ShiftModifier) ? 1 : 0) | ((m & Qt::ControlModifier) ? 2 : 0) |
           ((m & Qt::AltModifier) ? 4 : 0);
}

// A press or release names the one button that caused it. For a move Qt names none, so the buttons
// held down are reported instead. pos must already be in the control's widget and leaves here in
// twips.
forms::MouseArgs mouseArgs(const QMouseEvent* e, QPoint pos, bool moving) {
    return {buttonCode(moving ? e->buttons() : Qt::MouseButtons(e->button())),
            shiftCode(e->modifiers()), pixelsToTwipsX(pos.x()), pixelsToTwipsY(pos.y())};
}

// Escaped text inside a paragraph tag shows its angle brackets literally, and white-space:pre
// keeps line breaks and runs of spaces that HTML would merge.
QString tipText(const std::string& tip) {
    QString t = toQt(tip);
    // A tip that merely looks like markup must still show as the text it is.
    if (Qt::mightBeRichText(t)) t = "<p style='white-space:pre'>" + t.toHtmlEscaped() + "</p>";
    return t;
}

// Pixels of exactly the key colour become transparent, and near shades stay. A null picture or the
// default colour as key returns the picture unchanged.
QPixmap keyed(const QPixmap& pm, forms::Color key) {
    if (pm.isNull() || key == forms::kColorDefault) return pm;
    QPixmap out = pm;
    out.setMask(pm.createMaskFromColor(toQColor(key), Qt::MaskInColor));
    return out;
}

}  // namespace vt::qt
