// The desktop of the simulated computer: it records every box, window and menu the program shows
// and answers from the test's script.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Desktop.h"

namespace vt::sim {

class SimLoop;

struct ShownBox {
    std::string text;
    int style;
    std::string caption;
    int answer;
};

class SimDesktop : public platform::Desktop {
  public:
    explicit SimDesktop(SimLoop& loop) : loop_(loop) {}

    int messageBox(const std::string& text, int style, const std::string& caption) override;
    void showForm(forms::Form& form, bool modal) override;
    void destroyForm(forms::Form& form) override;
    void popupMenu(forms::Form& form, const std::string& menuName) override;
    void setForeground(forms::Form& form) override;
    void setFocus(forms::Form& form, const std::string& controlKey) override;
    void startSystemMove(forms::Form& form) override;
    bool clipboardClear() override;
    bool clipboardSetText(const std::string& text) override;
    bool openDocument(const std::string& target) override;
    bool setHandCursor() override;
    void setBusyPointer(bool busy) override { busyPointer = busy; }
    bool busyPointer = false;
    std::optional<std::string> openFileDialog(const std::string& title,
                                              const std::vector<FileFilter>& filters,
                                              const std::string& initialFolder) override;
    // The file the user picks in the next open-file dialog (nothing = Cancel).
    void pickNextFile(std::optional<std::string> path) { filePicks_.push_back(std::move(path)); }
    struct ShownFileDialog {
        std::string title;
        std::vector<FileFilter> filters;
        std::string initialFolder;
    };
    std::vector<ShownFileDialog> fileDialogs;
    int screenWidthTwips() override { return 1920 * 15; }
    int screenHeightTwips() override { return 1080 * 15; }

    // Control face.
    void answerNextMessageBox(int answer) { answers_.push_back(answer); }
    // Runs when the named form is shown modally, as the user acting in it.
    void whenShownModal(const std::string& formName, std::function<void(forms::Form&)> act) {
        modalActors_[formName] = std::move(act);
    }
    // The entry (control key) the user picks the next time the named menu pops up.
    void pickInNextMenu(const std::string& menuName, const std::string& entry) {
        menuPicks_[menuName].push_back(entry);
    }
    void failClipboard(bool fail) { clipboardFails_ = fail; }
    // The next popup menu fails to appear, as a desktop without a menu service would.
    void failNextPopup() { popupFails_ = true; }

    std::vector<ShownBox> boxes;
    std::vector<std::string> shownForms;  // "name" or "name (modal)"
    std::vector<std::string> destroyedForms;
    std::vector<std::string> abandoned;  // modal windows the script never closed
    std::vector<std::string> poppedMenus;
    std::vector<std::string> foregrounds;
    std::vector<std::string> focuses;  // "form.control"
    std::vector<std::string> opened;
    std::string clipboard;
    int handCursors = 0;
    int systemMoves = 0;

  private:
    void waitModal(forms::Form& form);

    SimLoop& loop_;
    forms::Form* active_ = nullptr;      // the window shown last and not yet gone
    std::vector<forms::Form*> openers_;  // of the modal windows up, null once gone
    std::deque<int> answers_;
    std::map<std::string, std::function<void(forms::Form&)>> modalActors_;
    std::map<std::string, std::deque<std::string>> menuPicks_;
    bool clipboardFails_ = false;
    bool popupFails_ = false;
    std::deque<std::optional<std::string>> filePicks_;
};

}  // namespace vt::sim
