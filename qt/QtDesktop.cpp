#include "qt/QtDesktop.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <utility>
#include <vector>

#include "forms/Form.h"
#include "qt/FormRenderer.h"
#include "qt/QtLoop.h"

namespace vt::qt {

using forms::Control;
using forms::Form;

QtDesktop::QtDesktop(FormRenderer& renderer, Opener opener)
    : renderer_(renderer), opener_(std::move(opener)) {}

int QtDesktop::messageBox(const std::string& text, int style, const std::string& caption) {
    // On the heap and watched: the window it belongs to may be taken down by a timer while the
    // box waits, and takes its children with it.
    QPointer<QMessageBox> box = new QMessageBox(QApplication::activeWindow());
    box->setWindowTitle(toQt(caption));
    box->setTextFormat(Qt::PlainText);
    box->setText(toQt(text));
    switch (style & 0x70) {
        case platform::kCritical:
            box->setIcon(QMessageBox::Critical);
            break;
        case platform::kQuestion:
            box->setIcon(QMessageBox::Question);
            break;
        case platform::kExclamation:
            box->setIcon(QMessageBox::Warning);
            break;
        case platform::kInformation:
            box->setIcon(QMessageBox::Information);
            break;
        default:
            box->setIcon(QMessageBox::NoIcon);
            break;
    }
    // Closing the box answers as its way out does: Cancel, No, or the lone OK.
    int dismissed = platform::kIdOk;
    switch (style & 0x0F) {
        case platform::kOkCancel:
            box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box->setEscapeButton(QMessageBox::Cancel);
            dismissed = platform::kIdCancel;
            break;
        case platform::kYesNo:
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box->setEscapeButton(QMessageBox::No);
            dismissed = platform::kIdNo;
            break;
        default:
            box->setStandardButtons(QMessageBox::Ok);
            box->setEscapeButton(QMessageBox::Ok);
            break;
    }
    box->exec();
    if (!box) return dismissed;
    const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
    delete box.data();
    switch (answer) {
        case QMessageBox::Ok:
            return platform::kIdOk;
        case QMessageBox::Cancel:
            return platform::kIdCancel;
        case QMessageBox::Yes:
            return platform::kIdYes;
        case QMessageBox::No:
            return platform::kIdNo;
        default:
            return dismissed;
    }
}

void QtDesktop::showForm(Form& form, bool modal) {
    if (modals_.count(&form)) return;  // already shown modally further down the stack
    QPointer<QWidget> before = QApplication::activeWindow();
    Form* opener = before ? renderer_.formOf(before) : nullptr;
    // A modal window opened while its opener is activating (an error report of that activation)
    // hands the opener back without activating it again, or the failure would repeat forever.
    const bool reactivate = opener && !opener->activating();
    // A first show, and every modal one, is activated by the program itself.
    if (modal || !form.visible()) renderer_.activatedByProgram(form);
    QWidget* w = renderer_.render(form);
    const Qt::WindowModality modality = modal ? Qt::ApplicationModal : Qt::NonModal;
    if (w->windowModality() != modality) {
        // Modality only takes hold when the window is mapped again.
        w->hide();
        w->setWindowModality(modality);
    }
    renderer_.show(form);
    if (!renderer_.isRendered(form)) return;
    w->raise();
    w->activateWindow();
    if (!modal) return;

    // The wait ends when the window is taken down, or when the form is unloaded without it.
    QEventLoop loop;
    Modal& m = modals_[&form];
    m.loop = &loop;
    m.subscription = form.subscribe([this](Form& f, forms::Control* c, forms::Prop p) {
        if (!c && p == forms::Prop::Loaded && !f.loaded()) endModal(f);
    });
    loop.exec(QEventLoop::AllEvents);
    if (auto it = modals_.find(&form); it != modals_.end() && it->second.loop == &loop)
        endModal(form);

    // The window that opened the modal one is the active one again, and runs its activation.
    if (before && before->isVisible() && before != w) {
        if (!reactivate && opener && renderer_.isRendered(*opener))
            renderer_.activatedByProgram(*opener);
        before->activateWindow();
    }
}

void QtDesktop::endModal(Form& form) {
    auto it = modals_.find(&form);
    if (it == modals_.end()) return;
    form.unsubscribe(it->second.subscription);
    it->second.loop->quit();
    modals_.erase(it);
}

void QtDesktop::destroyForm(Form& form) {
    endModal(form);
    renderer_.destroy(form);
}

void QtDesktop::popupMenu(Form& form, const std::string& menuName) {
    QMenu menu;
    std::vector<std::pair<QAction*, Control*>> entries;
    for (auto& c : form.controls()) {
        if (c->kind() != forms::Kind::MenuItem || c->container() != menuName || !c->visible())
            continue;
        if (c->separator()) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(toQt(c->caption()));
        a->setEnabled(c->enabled());
        entries.emplace_back(a, c.get());
    }
    if (entries.empty()) return;
    const bool rendered = renderer_.isRendered(form);
    // Like a native popup, the menu runs a nested loop in which timers and the tray go on.
    QAction* chosen = menu.exec(QCursor::pos());
    if (!chosen || (rendered && !renderer_.isRendered(form))) return;
    for (auto& [action, control] : entries) {
        if (action != chosen) continue;
        auto fn = control->onClick;
        runHandler(fn);
        return;
    }
}

void QtDesktop::setForeground(Form& form) {
    if (QWidget* w = renderer_.widgetFor(form)) {
        w->raise();
        w->activateWindow();
    }
}

void QtDesktop::setFocus(Form& form, const std::string& controlKey) {
    if (controlKey.empty()) {
        if (QWidget* w = renderer_.widgetFor(form)) {
            w->activateWindow();
            w->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (QWidget* w = renderer_.widgetFor(form, controlKey)) w->setFocus(Qt::OtherFocusReason);
}

void QtDesktop::startSystemMove(Form& form) {
    QWidget* w = renderer_.widgetFor(form);
    if (w && w->windowHandle()) w->windowHandle()->startSystemMove();
}

bool QtDesktop::clipboardClear() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->clear();
    return true;
}

bool QtDesktop::clipboardSetText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromStdString(text));
    return true;
}

bool QtDesktop::isWebAddress(const std::string& target) {
    const QString t = QString::fromStdString(target).trimmed();
    if (t.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) return true;
    if (t.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) return true;
    const qsizetype scheme = t.indexOf(QLatin1String("://"));
    // "C:\..." is a drive letter, not a scheme; real schemes are longer than one letter.
    return scheme > 1;
}

bool QtDesktop::openDocument(const std::string& target) {
    if (opener_) return opener_(target);
    const QString t = QString::fromStdString(target).trimmed();
    const QUrl url = isWebAddress(target) ? QUrl::fromUserInput(t) : QUrl::fromLocalFile(t);
    return QDesktopServices::openUrl(url);
}

std::optional<std::string> QtDesktop::openFileDialog(const std::string& title,
                                                     const std::vector<FileFilter>& filters,
                                                     const std::string& initialFolder) {
    QStringList nameFilters;
    for (auto& f : filters)
        nameFilters << toQt(f.description) + " (" + toQt(f.pattern).replace(';', ' ') + ")";
    QFileDialog dialog(QApplication::activeWindow(), toQt(title), toQt(initialFolder));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fromQt(dialog.selectedFiles().first());
}

void QtDesktop::setBusyPointer(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

bool QtDesktop::setHandCursor() {
    // The cursor belongs to the control under the pointer, which the program asks about on
    // every move over it.
    if (QWidget* w = QApplication::widgetAt(QCursor::pos())) w->setCursor(Qt::PointingHandCursor);
    return true;
}

int QtDesktop::screenWidthTwips() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? pixelsToTwipsX(screen->geometry().width()) : 0;
}

int QtDesktop::screenHeightTwips() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? pixelsToTwipsY(screen->geometry().height()) : 0;
}

}  // namespace vt::qt
