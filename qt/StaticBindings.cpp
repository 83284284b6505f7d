/*
 * Turns labels, pictures, frames and tab strips of the form model into Qt widgets and copies model
 * changes onto them. Rendering first creates the widget for a control, then sends it one property
 * at a time, and later changes come through the same path. The properties handled here are those
 * where these kinds need their own treatment; the rest go to the base binding. The bindings keep
 * no state: everything lasting is in the control or its widget, so one shared object serves every
 * control of a kind.
 */
#include "qt/StaticBindings.h"

#include <qdrawutil.h>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QTabBar>

#include "qt/Conversions.h"
#include "qt/Pictures.h"

namespace vt::qt {

using forms::Control;
using forms::Prop;

namespace {

// A frame as the original desktop drew it: an etched line around its area, its title on the top
// line, nothing filled. A style's own group box fills its inside with a shade of its own, against
// which the opaque labels and check boxes placed in it would stand out as lighter bands.
class Frame : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    // The etched line starts half a text height down so that it meets the middle of the title:
    // with a font 16 pixels high, the box begins at y 8.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm(font());
        const QRect box = rect().adjusted(0, fm.height() / 2, 0, 0);
        qDrawShadeRect(&p, box, palette(), true, 1, 0);
        if (title().isEmpty()) return;
        const int indent = fm.averageCharWidth();
        // One average character of extra width, shared by centring, leaves a gap on both sides:
        // with 6-pixel characters, a title 40 wide gets 46, so 3 pixels each side.
        QRect text(indent, 0, fm.horizontalAdvance(title()) + indent, fm.height());
        // Painted after the line and before the text, since it wipes out the stretch of line
        // behind the title.
        p.fillRect(text, palette().brush(backgroundRole()));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, title());
    }
};

class LabelBinding : public ControlBinding {
  public:
    QWidget* create(Control& c, Window* window) const override {
        auto* l = new QLabel(window);
        // Markup characters in a caption are shown as typed.
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(!c.autoSize);
        l->setAlignment(horizontal(c.alignment) | Qt::AlignTop);
        // The original labels are opaque: a frame's title label hides the frame's line.
        l->setAutoFillBackground(true);
        return l;
    }
    void apply(Control& c, QWidget* w, Prop p) const override {
        // Unchecked: the widget must be one that this binding's create made.
        auto* l = static_cast<QLabel*>(w);
        switch (p) {
            case Prop::Caption:
                l->setText(toQt(c.caption()));
                fit(c, l);
                break;
            case Prop::Geometry:
                // A self-sizing label takes only its position from the model; the width and height
                // there are ignored.
                moveTo(c, l);
                if (c.autoSize)
                    fit(c, l);
                else
                    resizeTo(c, l);
                break;
            case Prop::Font:
                // The base goes first, so that the label is measured with the new font.
                ControlBinding::apply(c, w, p);
                fit(c, l);
                break;
            default:
                ControlBinding::apply(c, w, p);
                break;
        }
    }

  private:
    // A label that sizes itself takes the size of its caption.
    static void fit(const Control& c, QLabel* l) {
        if (c.autoSize) l->adjustSize();
    }
};

class PictureBinding : public ControlBinding {
  public:
    QWidget* create(Control&, Window* window) const override {
        auto* l = new QLabel(window);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    void apply(Control& c, QWidget* w, Prop p) const override {
        auto* l = static_cast<QLabel*>(w);
        switch (p) {
            case Prop::Geometry:
                moveTo(c, l);
                // One missing dimension is enough: a control of 0 by 32 takes the full size of its
                // pixmap.
                if (unsized(c))
                    l->adjustSize();
                else
                    resizeTo(c, l);
                break;
            case Prop::Colors:
                // Without a valid colour the label stays unfilled, and what lies behind shows
                // around the picture.
                l->setAutoFillBackground(
                    applyColors(c, l, {QPalette::WindowText}, QPalette::Window).isValid());
                break;
            case Prop::Picture:
                l->setPixmap(keyed(picture(c.picture()), c.form().transparentKey));
                // A new picture can arrive without a geometry change, so the size is renewed here
                // too.
                if (unsized(c)) l->adjustSize();
                break;
            default:
                ControlBinding::apply(c, w, p);
                break;
        }
    }

  private:
    // A picture without a size of its own takes its picture's.
    static bool unsized(const Control& c) { return c.rect().width <= 0 || c.rect().height <= 0; }
};

class FrameBinding : public ControlBinding {
  public:
    QWidget* create(Control&, Window* window) const override { return new Frame(window); }
    void apply(Control& c, QWidget* w, Prop p) const override {
        switch (p) {
            case Prop::Caption:
                static_cast<Frame*>(w)->setTitle(toQt(c.caption()));
                break;
            case Prop::Colors:
                w->setAutoFillBackground(
                    applyColors(c, w, {QPalette::WindowText}, QPalette::Window).isValid());
                break;
            default:
                ControlBinding::apply(c, w, p);
                break;
        }
    }
};

class TabStripBinding : public ControlBinding {
  public:
    QWidget* create(Control&, Window* window) const override {
        auto* t = new QTabBar(window);
        t->setDrawBase(true);
        return t;
    }
    void apply(Control& c, QWidget* w, Prop p) const override {
        if (p != Prop::TabCaptions) {
            ControlBinding::apply(c, w, p);
            return;
        }
        // The strip is rebuilt rather than patched, so the first new tab ends up current whichever
        // was before.
        auto* t = static_cast<QTabBar*>(w);
        while (t->count() > 0) t->removeTab(t->count() - 1);
        for (auto& caption : c.tabCaptions()) t->addTab(toQt(caption));
    }
};

}  // namespace

// Built at the first call and kept until the program exits, so callers may hold the reference but
// never own it.
const ControlBinding& labelBinding() {
    static const LabelBinding binding;
    return binding;
}
const ControlBinding& pictureBinding() {
    static const PictureBinding binding;
    return binding;
}
const ControlBinding& frameBinding() {
    static const FrameBinding binding;
    return binding;
}
const ControlBinding& tabStripBinding() {
    static const TabStripBinding binding;
    return binding;
}

}  // namespace vt::qt
