/*
 * Builds the Qt widgets behind text boxes, lists and combo boxes and keeps each in step with its
 * model control in both directions. create makes the widget and connects the signals that carry
 * the user's edits and choices into the model; apply carries one changed model property into the
 * widget. Showing a model value can raise some of the same signals, so the handlers either listen
 * to signals Qt raises for the user alone or compare with the model first. The bindings have no
 * fields: what differs between controls lives in the model, the widget and the captured pointers.
 */
#include "qt/TextBindings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>

#include "qt/Conversions.h"
#include "qt/QtLoop.h"

namespace vt::qt {

using forms::Control;
using forms::Prop;

namespace {

// The text is written on the base, as in an edit field.
void applyTextColors(const Control& c, QWidget* w) {
    applyColors(c, w, {QPalette::Text, QPalette::ButtonText}, QPalette::Base);
}

// The order is kept, so a row of the widget and a listIndex of the model are the same number; the
// index handling of lists and combo boxes relies on it.
QStringList itemsOf(const Control& c) {
    QStringList items;
    for (auto& i : c.items()) items << toQt(i);
    return items;
}

class TextBoxBinding : public ControlBinding {
  public:
    // multiLine and border are read here once and settle which widget is made; apply finds out by
    // casting which of the two it was given.
    QWidget* create(Control& c, Window* window) const override {
        // The QPointer turns null when the window is destroyed, whereas the control is held by a
        // plain pointer. The window therefore has to be checked before the control is touched.
        QPointer<Window> win = window;
        Control* cp = &c;
        if (c.multiLine) {
            auto* e = new QPlainTextEdit(window);
            if (!c.border) e->setFrameShape(QFrame::NoFrame);
            // The original boxes had no scroll bars unless asked, and a thin margin: a
            // two-line hint must fit the height it was laid out in.
            e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            e->document()->setDocumentMargin(1);
            // defaultTextOption hands out a copy, so the alignment counts only once the option is
            // set back on the document.
            QTextOption option = e->document()->defaultTextOption();
            option.setAlignment(horizontal(c.alignment));
            e->document()->setDefaultTextOption(option);
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [win, cp, e] {
                // Also raised when the model's text is shown: only a difference is news.
                if (!live(win)) return;
                std::string text = fromQt(e->toPlainText());
                // Equality is tested on both sides of the conversion. Model bytes that differ from
                // the widget's but convert to the same QString are no edit, and the model keeps
                // them as they are.
                if (text == cp->text() || toQt(cp->text()) == e->toPlainText()) return;
                userChanged(
                    win, cp, [&] { cp->setText(text); }, &Control::onChange);
            });
            return e;
        }
        auto* e = new QLineEdit(window);
        e->setFrame(c.border);
        e->setAlignment(horizontal(c.alignment) | Qt::AlignVCenter);
        // textEdited is raised by the user's editing and not by setText, so this handler needs no
        // comparison with the model, unlike the multi-line one.
        QObject::connect(e, &QLineEdit::textEdited, e, [win, cp](const QString& t) {
            userChanged(
                win, cp, [&] { cp->setText(fromQt(t)); }, &Control::onChange);
        });
        return e;
    }
    void apply(Control& c, QWidget* w, Prop p) const override {
        // For a widget made by create one of these casts succeeds and the other gives null, hence
        // the paired tests below.
        auto* line = qobject_cast<QLineEdit*>(w);
        auto* plain = qobject_cast<QPlainTextEdit*>(w);
        switch (p) {
            case Prop::Text: {
                const QString t = toQt(c.text());
                // Equal text is not written again, because setting it would move the cursor.
                // Typing b between a and c puts "abc" in the model; if that change comes back here
                // it matches the widget, and the cursor stays after the b.
                if (line && line->text() != t) line->setText(t);
                if (plain && plain->toPlainText() != t) plain->setPlainText(t);
                break;
            }
            case Prop::Locked:
                // Either flag is enough. Read-only rather than disabled, so the text can still be
                // selected and copied.
                if (line) line->setReadOnly(c.readOnly || c.locked());
                if (plain) plain->setReadOnly(c.readOnly || c.locked());
                break;
            case Prop::Colors:
                applyTextColors(c, w);
                break;
            default:
                ControlBinding::apply(c, w, p);
                break;
        }
    }
};

class ListBoxBinding : public ControlBinding {
  public:
    QWidget* create(Control& c, Window* window) const override {
        auto* l = new QListWidget(window);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setUniformItemSizes(true);
        // Row -1 is what the list reports when clear empties it. Passing that on would wipe the
        // model's selection in the middle of a refill.
        QObject::connect(l, &QListWidget::currentRowChanged, l,
                         [win = QPointer<Window>(window), cp = &c](int row) {
                             // The model's own selection shown again is no choice of the user.
                             if (!live(win) || row < 0 || row == cp->listIndex()) return;
                             runHandler([&] { cp->setListIndex(row); });
                         });
        return l;
    }
    void apply(Control& c, QWidget* w, Prop p) const override {
        auto* l = static_cast<QListWidget*>(w);
        switch (p) {
            case Prop::Items:
                l->clear();
                l->addItems(itemsOf(c));
                // clear has dropped the selection, so it is taken from the model again, after the
                // new rows it refers to exist.
                apply(c, w, Prop::ListIndex);
                break;
            case Prop::ListIndex:
                if (c.listIndex() < 0) {
                    // Qt keeps the current row and the highlighted selection apart, so showing no
                    // choice means resetting both.
                    l->setCurrentRow(-1);
                    l->clearSelection();
                } else {
                    l->setCurrentRow(c.listIndex());
                    // item gives null for a row past the end, and then nothing is scrolled to.
                    if (auto* item = l->item(c.listIndex())) l->scrollToItem(item);
                }
                break;
            case Prop::Colors:
                applyTextColors(c, w);
                break;
            default:
                ControlBinding::apply(c, w, p);
                break;
        }
    }
};

class ComboBoxBinding : public ControlBinding {
  public:
    QWidget* create(Control& c, Window* window) const override {
        QPointer<Window> win = window;
        Control* cp = &c;
        auto* b = new QComboBox(window);
        // A readOnly combo stays a plain drop-down list: entries can be picked but not typed, and
        // lineEdit() is null for it.
        if (!c.readOnly) {
            b->setEditable(true);
            // The program adds typed entries itself, and nothing completes what the user types.
            b->setInsertPolicy(QComboBox::NoInsert);
            b->setCompleter(nullptr);
            QObject::connect(b->lineEdit(), &QLineEdit::textEdited, b, [win, cp](const QString& t) {
                userChanged(
                    win, cp, [&] { cp->setText(fromQt(t)); }, &Control::onChange);
            });
        }
        // activated is raised by the user's pick, not by setCurrentIndex, so entries shown by
        // apply do not come back through here.
        QObject::connect(b, &QComboBox::activated, b, [win, cp, b](int index) {
            if (!live(win)) return;
            if (cp->locked()) {
                // Qt has already switched to the picked entry by now, so a locked box is put back
                // to the model's.
                b->setCurrentIndex(cp->listIndex());
                return;
            }
            runHandler([&] {
                // The text goes in before the index, so whatever reacts to the new index already
                // finds the matching text.
                cp->setText(fromQt(b->itemText(index)));
                cp->setListIndex(index);
            });
        });
        return b;
    }
    void apply(Control& c, QWidget* w, Prop p) const override {
        auto* b = static_cast<QComboBox*>(w);
        switch (p) {
            case Prop::Text: {
                if (!b->isEditable()) break;
                // With entry 2 current and t empty the entry's text stays on show; with no entry
                // current an empty t does clear the field.
                const QString t = toQt(c.text());
                // An empty text over a chosen entry is the model not having been told of it.
                if (b->currentText() != t && !(t.isEmpty() && b->currentIndex() >= 0))
                    b->setEditText(t);
                break;
            }
            case Prop::Items:
                b->clear();
                b->addItems(itemsOf(c));
                // Qt makes the first entry added to an empty combo current, so the model's index
                // is applied even when it is -1. Only then is the typed text put back, which clear
                // had wiped; a chosen entry brings its own.
                apply(c, w, Prop::ListIndex);
                if (c.listIndex() < 0) apply(c, w, Prop::Text);
                break;
            case Prop::ListIndex:
                b->setCurrentIndex(c.listIndex());
                break;
            case Prop::Locked:
                // A plain drop-down has no line edit to lock; there the activated handler enforces
                // the lock by undoing the pick.
                if (b->lineEdit()) b->lineEdit()->setReadOnly(c.locked());
                break;
            case Prop::Colors:
                applyTextColors(c, w);
                break;
            default:
                ControlBinding::apply(c, w, p);
                break;
        }
    }
};

}  // namespace

// The instance is made on the first call and lives until the program ends, so callers may keep the
// reference.
const ControlBinding& textBoxBinding() {
    static const TextBoxBinding binding;
    return binding;
}
const ControlBinding& listBoxBinding() {
    static const ListBoxBinding binding;
    return binding;
}
const ControlBinding& comboBoxBinding() {
    static const ComboBoxBinding binding;
    return binding;
}

}  // namespace vt::qt
