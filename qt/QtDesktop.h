// The desktop services of the program's windows on Qt: message boxes, showing and taking down
// rendered forms, popup menus, the clipboard, the cursor and the desktop's opener.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "platform/Desktop.h"

class QEventLoop;

namespace vt::qt {

class FormRenderer;

class QtDesktop : public platform::Desktop {
  public:
    // Opens a document or an address; the desktop's own opener when none is given.
    using Opener = std::function<bool(const std::string& target)>;

    explicit QtDesktop(FormRenderer& renderer, Opener opener = {});
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;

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
    void setBusyPointer(bool busy) override;
    std::optional<std::string> openFileDialog(const std::string& title,
                                              const std::vector<FileFilter>& filters,
                                              const std::string& initialFolder) override;
    int screenWidthTwips() override;
    int screenHeightTwips() override;

    // A web address (a scheme, or a name starting with "www.") rather than a file path.
    static bool isWebAddress(const std::string& target);

  private:
    struct Modal {
        QEventLoop* loop = nullptr;
        int subscription = 0;
    };
    void endModal(forms::Form& form);

    FormRenderer& renderer_;
    Opener opener_;
    bool busy_ = false;
    std::unordered_map<const forms::Form*, Modal> modals_;
};

}  // namespace vt::qt
