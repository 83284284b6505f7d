// The conversions between the form model and Qt: units, texts, colours, fonts, keys, the mouse and
// the window states.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include <string>

#include "forms/Form.h"

class QMouseEvent;

namespace vt::qt {

// Twips are 1/1440 inch: at 96 dots per inch 15 make a pixel, and the screen's logical
// resolution scales that.
int twipsToPixelsX(int twips);
int twipsToPixelsY(int twips);
int pixelsToTwipsX(int pixels);
int pixelsToTwipsY(int pixels);

// The model's texts are UTF-8 with CR LF line breaks.
QString toQt(const std::string& text);
std::string fromQt(const QString& text);

// A form colour (0x00BBGGRR or a system colour); an invalid QColor for kColorDefault.
QColor toQColor(forms::Color color);
// The model's font names are those of the original windows; they become fonts of this desktop.
QFont toQFont(const forms::Font& font);
// The key code a key-up handler receives (the original platform's virtual key), 0 when the
// program never asks about the key.
int virtualKey(int qtKey, bool keypad);

Qt::Alignment horizontal(forms::Align a);
forms::WindowState fromQtState(Qt::WindowStates s);
Qt::WindowState toQtState(forms::WindowState s);
// The shift code of a key or mouse handler: 1 shift, 2 control, 4 alt.
int shiftCode(Qt::KeyboardModifiers m);
// A press or release names its own button, a move the buttons held; pos is in pixels.
forms::MouseArgs mouseArgs(const QMouseEvent* e, QPoint pos, bool moving);
QString tipText(const std::string& tip);
// The picture without the pixels of the key colour.
QPixmap keyed(const QPixmap& pm, forms::Color key);

}  // namespace vt::qt
